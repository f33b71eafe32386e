/*
 * Counts the open connections in total and by source key, so that admit() can refuse one over a
 * limit; release() must be called only for connections that were admitted.
 */
#include "admission.h"

#include "source_key.h"

namespace kelvor::signal {

Admission::Admission(std::size_t maxConnections, std::size_t maxPerAddress)
    : m_maxConnections(maxConnections), m_maxPerAddress(maxPerAddress) {}

std::optional<std::string_view> Admission::admit(const Address& address) {
    if (m_count >= m_maxConnections) {
        return "server full";
    }
    // Looked up after the total check, so a full server adds no entry.
    std::size_t& fromAddress = m_perAddress[sourceKey(address)];
    if (m_maxPerAddress != 0 && fromAddress >= m_maxPerAddress) {
        return "too many from this address";
    }
    ++fromAddress;
    ++m_count;
    return std::nullopt;
}

void Admission::release(const Address& address) {
    const auto entry = m_perAddress.find(sourceKey(address));
    if (entry == m_perAddress.end()) {
        return;
    }
    --m_count;
    if (--entry->second == 0) {
        m_perAddress.erase(entry);
    }
}

}  // namespace kelvor::signal
