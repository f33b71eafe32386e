#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace kelvor::protocol {

// The messages a desk receives, after the defaults for missing members are filled in.

// "registered": both values in their text form (a string as its characters, anything else as
// compact JSON, a missing member as null).
struct Registered {
    std::string deskId;
    std::string totalOnline;
};

// "incoming-call"
struct IncomingCall {
    std::string sessionId;
    std::string callerDeskId;
    std::string callerName;
    std::string protocol;
};

// "calling"
struct CallingStatus {
    std::string sessionId;
    std::string targetDeskId;
    std::string targetName;
};

// "call-accepted": the whole object; its readers look up what they need.
struct CallAccepted {
    nlohmann::ordered_json message;
};

// "call-rejected"
struct CallRejected {
    std::string reason;
};

// "call-error"
struct CallError {
    std::string message;
};

// "peer-left" or "hangup"; the session id may be empty.
struct CallEnded {
    std::string sessionId;
};

// Negotiation and input messages, unknown types and objects without a type: valid, no action.
struct Ignored {};

// A frame that must be dropped and logged.
struct DecodeError {
    std::string description;
};

using DecodedMessage = std::variant<Registered, IncomingCall, CallingStatus, CallAccepted, CallRejected,
                                    CallError, CallEnded, Ignored, DecodeError>;

}  // namespace kelvor::protocol
