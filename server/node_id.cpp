#include "node_id.h"

#include <algorithm>

namespace kelvor::signal {

namespace {

bool isNodeIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ':' || c == '-';
}

}  // namespace

bool isNodeId(std::string_view text) {
    return !text.empty() && text.size() <= kMaxNodeIdLength &&
           std::all_of(text.begin(), text.end(), isNodeIdCharacter);
}

}  // namespace kelvor::signal
