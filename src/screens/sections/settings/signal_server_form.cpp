/*
 * Turns the typed host and port into usable values and words the messages about them. fromFields()
 * does not reject anything itself, so refusal() has to be asked before the values are stored.
 */
#include "screens/sections/settings/signal_server_form.h"

namespace kelvor {

SignalServerForm SignalServerForm::fromFields(const QString& hostText, const QString& portText) {
    SignalServerForm form;
    form.host = hostText.trimmed();
    bool parsed = false;
    const int port = portText.trimmed().toInt(&parsed, 10);
    // "abc" becomes 4001, whereas "70000" parses and is kept, so that refusal() can reject it.
    form.port = parsed ? port : kFallbackPort;
    return form;
}

std::optional<QString> SignalServerForm::refusal() const {
    // Checked first, so with both fields wrong only the host is named.
    if (host.isEmpty()) {
        return QStringLiteral("Enter a signaling server host.");
    }
    if (port < kLowestPort || port > kHighestPort) {
        return QStringLiteral("Enter a port from 1 to 65535.");
    }
    return std::nullopt;
}

QString SignalServerForm::address() const {
    return host + QLatin1Char(':') + QString::number(port);
}

QString SignalServerForm::confirmation() const {
    return QStringLiteral("Signaling server updated to ") + address() + QStringLiteral(" (Reconnecting...)");
}

QString SignalServerForm::unsavedNotice(const QString& path) const {
    return QStringLiteral("Signaling server set to ") + address() +
           QStringLiteral(" until Kelvor Atrium closes. It could not be saved to ") + path + QLatin1Char('.');
}

}  // namespace kelvor
