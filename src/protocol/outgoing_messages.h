#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kelvor::protocol {

// The four messages a desk sends. Members keep the order written here, which is the order on the
// wire; every value is a JSON string.

// {"type":"call-request","targetDeskId":...,"callerDeskId":...,"callerName":...,"protocol":...}
// The target address loses its spaces, so "824 631 908" calls 824631908.
nlohmann::ordered_json callRequestMessage(std::string_view targetAddress, std::string_view callerDeskId,
                                          std::string_view callerName, std::string_view protocol);
// {"type":"call-accepted","sessionId":...}
nlohmann::ordered_json callAcceptedMessage(std::string_view sessionId);
// {"type":"call-rejected","sessionId":...,"reason":"Declined by remote user"}
nlohmann::ordered_json callRejectedMessage(std::string_view sessionId);
// {"type":"hangup","sessionId":...}
nlohmann::ordered_json hangupMessage(std::string_view sessionId);

// Compact JSON text, members in insertion order. Throws nlohmann::json::type_error for text that
// is not valid UTF-8.
std::string toWireText(const nlohmann::ordered_json& message);

std::string encodeCallRequest(std::string_view targetAddress, std::string_view callerDeskId,
                              std::string_view callerName, std::string_view protocol);
std::string encodeCallAccepted(std::string_view sessionId);
std::string encodeCallRejected(std::string_view sessionId);
std::string encodeHangup(std::string_view sessionId);

}  // namespace kelvor::protocol
