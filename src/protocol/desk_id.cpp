#include "protocol/desk_id.h"

namespace kelvor::protocol {

std::string DeskId::compact() const {
    std::string compact = m_text;
    std::erase(compact, ' ');
    return compact;
}

std::string DeskId::grouped() const {
    const std::string compact = this->compact();
    if (compact.size() != 9) {
        return m_text;
    }
    return compact.substr(0, 3) + ' ' + compact.substr(3, 3) + ' ' + compact.substr(6);
}

}  // namespace kelvor::protocol
