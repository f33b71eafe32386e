#include "desk_ownership.h"

namespace kelvor::signal {

bool MemoryBindings::find(const std::string& deskId, std::optional<DeskBinding>& binding) {
    const auto found = m_bindings.find(deskId);
    binding = found == m_bindings.end() ? std::nullopt : std::optional(found->second);
    return true;
}

void MemoryBindings::save(const DeskBinding& binding) {
    m_bindings.insert_or_assign(binding.deskId, binding);
}

void MemoryBindings::releaseUnseenSince(WallTime cutoff) {
    std::erase_if(m_bindings, [&](const auto& entry) { return entry.second.lastSeen < cutoff; });
}

DeskOwnership::DeskOwnership(Bindings& bindings, std::chrono::days releaseAfter)
    : m_bindings(bindings), m_releaseAfter(releaseAfter) {}

DeskOwnership::Claim DeskOwnership::claim(const std::string& deskId, std::string_view publicKey, WallTime now,
                                          const NewBindingCheck& mayBindNew) {
    std::optional<DeskBinding> existing;
    if (const auto held = m_held.find(deskId); held != m_held.end()) {
        existing = held->second;
    } else if (!m_bindings.find(deskId, existing)) {
        // Taken for free, the ID could go to another key while its owner's row is unreadable.
        return Claim::Unstorable;
    }
    if (existing && existing->publicKey == publicKey) {
        existing->lastSeen = now;
        m_bindings.save(*existing);
        m_held.insert_or_assign(deskId, std::move(*existing));
        return Claim::Owner;
    }
    if (existing && now - existing->lastSeen < m_releaseAfter) {
        return Claim::Refused;
    }
    // Released, or about to be: the old owner may still come back in time.
    if (existing && m_releasesHeld) {
        return Claim::Held;
    }
    if (m_bindings.isFailing()) {
        return Claim::Unstorable;
    }
    if (mayBindNew && !mayBindNew()) {
        return Claim::OverBudget;
    }
    DeskBinding binding{deskId, std::string(publicKey), now, now};
    m_bindings.save(binding);
    m_held.insert_or_assign(deskId, std::move(binding));
    return Claim::Bound;
}

void DeskOwnership::leave(const std::string& deskId, WallTime now) {
    const auto held = m_held.find(deskId);
    if (held == m_held.end()) {
        return;
    }
    held->second.lastSeen = now;
    m_bindings.save(held->second);
    m_held.erase(held);
}

void DeskOwnership::stampHeld(WallTime now) {
    for (auto& [deskId, binding] : m_held) {
        binding.lastSeen = now;
        m_bindings.save(binding);
    }
}

void DeskOwnership::leaveAll(WallTime now) {
    stampHeld(now);
    m_held.clear();
}

void DeskOwnership::releaseUnseen(WallTime now) {
    if (!m_releasesHeld) {
        m_bindings.releaseUnseenSince(now - m_releaseAfter);
    }
}

const DeskBinding* DeskOwnership::held(const std::string& deskId) const {
    const auto held = m_held.find(deskId);
    return held == m_held.end() ? nullptr : &held->second;
}

}  // namespace kelvor::signal
