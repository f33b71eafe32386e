/*
 * Builds each outgoing message as an ordered JSON object and, in the encode functions, turns it
 * straight into wire text. Members appear in the order they are assigned, so moving an assignment
 * changes the frame. An exception from serialising passes through the encode functions to their
 * caller.
 */
#include "protocol/outgoing_messages.h"

#include "protocol/connection_address.h"

namespace kelvor::protocol {

namespace {

// Common start of the three messages about an existing session. An empty session id is still
// written, as "sessionId":"".
nlohmann::ordered_json sessionMessage(std::string_view type, std::string_view sessionId) {
    nlohmann::ordered_json message;
    message["type"] = type;
    message["sessionId"] = sessionId;
    return message;
}

}  // namespace

nlohmann::ordered_json callRequestMessage(std::string_view targetAddress, std::string_view callerDeskId,
                                          std::string_view callerName, std::string_view protocol) {
    nlohmann::ordered_json message;
    message["type"] = "call-request";
    // Both IDs are compacted here, so callers may pass them as displayed; the name and protocol go
    // out unchanged.
    message["targetDeskId"] = compactDeskId(targetAddress);
    message["callerDeskId"] = compactDeskId(callerDeskId);
    message["callerName"] = callerName;
    message["protocol"] = protocol;
    return message;
}

nlohmann::ordered_json callAcceptedMessage(std::string_view sessionId) {
    return sessionMessage("call-accepted", sessionId);
}

nlohmann::ordered_json callRejectedMessage(std::string_view sessionId) {
    nlohmann::ordered_json message = sessionMessage("call-rejected", sessionId);
    // Added last, so it follows the session id. The decoder falls back to this same text when a
    // rejection has no reason.
    message["reason"] = "Declined by remote user";
    return message;
}

nlohmann::ordered_json hangupMessage(std::string_view sessionId) {
    return sessionMessage("hangup", sessionId);
}

std::string toWireText(const nlohmann::ordered_json& message) {
    return message.dump();
}

std::string encodeCallRequest(std::string_view targetAddress, std::string_view callerDeskId,
                              std::string_view callerName, std::string_view protocol) {
    return toWireText(callRequestMessage(targetAddress, callerDeskId, callerName, protocol));
}

std::string encodeCallAccepted(std::string_view sessionId) {
    return toWireText(callAcceptedMessage(sessionId));
}

std::string encodeCallRejected(std::string_view sessionId) {
    return toWireText(callRejectedMessage(sessionId));
}

std::string encodeHangup(std::string_view sessionId) {
    return toWireText(hangupMessage(sessionId));
}

}  // namespace kelvor::protocol
