/*
 * Keeps one binding per Desk ID and settles a claim by comparing the key first and the age of the
 * binding second. claim and touch stamp lastSeen with the time the caller passes and report the
 * result through onChange; bindings given to the constructor are not reported.
 */
#include "desk_ownership.h"

namespace kelvor::signal {

DeskOwnership::DeskOwnership(std::chrono::days releaseAfter, std::vector<DeskBinding> bindings,
                             ChangeHandler onChange)
    : m_releaseAfter(releaseAfter), m_onChange(std::move(onChange)) {
    m_bindings.reserve(bindings.size());
    for (DeskBinding& binding : bindings) {
        // Copied first, since the binding itself is moved in the next statement. If an ID occurs
        // twice, the later binding wins.
        std::string deskId = binding.deskId;
        m_bindings.insert_or_assign(std::move(deskId), std::move(binding));
    }
}

DeskOwnership::Claim DeskOwnership::claim(const std::string& deskId, std::string_view publicKey,
                                          WallTime now) {
    const auto existing = m_bindings.find(deskId);
    if (existing != m_bindings.end() && existing->second.publicKey == publicKey) {
        existing->second.lastSeen = now;
        changed(existing->second);
        return Claim::Owner;
    }
    // With 180 days, another key is refused at 179 days unseen and takes the ID over at exactly
    // 180.
    if (existing != m_bindings.end() && now - existing->second.lastSeen < m_releaseAfter) {
        return Claim::Refused;
    }
    DeskBinding& binding = m_bindings[deskId];
    // A released binding is replaced whole, so firstSeen starts again with the new key.
    binding = DeskBinding{deskId, std::string(publicKey), now, now};
    changed(binding);
    return Claim::Bound;
}

void DeskOwnership::touch(const std::string& deskId, WallTime now) {
    const auto existing = m_bindings.find(deskId);
    if (existing == m_bindings.end()) {
        return;
    }
    existing->second.lastSeen = now;
    changed(existing->second);
}

const DeskBinding* DeskOwnership::find(const std::string& deskId) const {
    const auto existing = m_bindings.find(deskId);
    return existing == m_bindings.end() ? nullptr : &existing->second;
}

void DeskOwnership::changed(const DeskBinding& binding) const {
    if (m_onChange) {
        m_onChange(binding);
    }
}

}  // namespace kelvor::signal
