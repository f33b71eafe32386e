#include "protocol/desk_id.h"

#include <algorithm>
#include <vector>

namespace kelvor::protocol {

namespace {

// Where each character of UTF-8 text begins: a byte that is not a continuation byte.
std::vector<std::size_t> characterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    return starts;
}

}  // namespace

std::string DeskId::compact() const {
    std::string compact = m_text;
    std::erase(compact, ' ');
    return compact;
}

bool DeskId::isValid() const {
    if (m_text.empty() || m_text.size() > kMaxDeskIdLength) {
        return false;
    }
    for (const char character : m_text) {
        const bool allowed = (character >= '0' && character <= '9') ||
                             (character >= 'a' && character <= 'z') ||
                             (character >= 'A' && character <= 'Z') || character == '-' || character == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool DeskId::isDrawnForm() const {
    if (m_text.size() != 9 || m_text.front() == '0') {
        return false;
    }
    return std::all_of(m_text.begin(), m_text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string DeskId::grouped() const {
    const std::string compact = this->compact();
    // Nine characters, not nine bytes: an ID typed with other scripts groups like one of digits.
    const std::vector<std::size_t> starts = characterStarts(compact);
    if (starts.size() != 9) {
        return m_text;
    }
    return compact.substr(0, starts[3]) + ' ' + compact.substr(starts[3], starts[6] - starts[3]) + ' ' +
           compact.substr(starts[6]);
}

}  // namespace kelvor::protocol
