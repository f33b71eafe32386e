#include "protocol/call_errors.h"

namespace kelvor::protocol {

namespace {

std::string deskSentence(std::string_view deskId, std::string_view rest) {
    std::string text = "Desk ";
    text += deskId;
    text += rest;
    return text;
}

}  // namespace

std::string deskNotOnline(std::string_view deskId) {
    return deskSentence(deskId, " is not online.");
}

std::string deskBusy(std::string_view deskId) {
    return deskSentence(deskId, " is busy.");
}

std::string deskReceivingTooManyCalls(std::string_view deskId) {
    return deskSentence(deskId, " is receiving too many calls. Try again later.");
}

std::string noAnswerFromDesk(std::string_view deskId) {
    std::string text = "No answer from desk ";
    text += deskId;
    text += '.';
    return text;
}

}  // namespace kelvor::protocol
