/*
 * Turns the raw host and port text into stored values and words the message that repeats them.
 */
#include "screens/sections/signal_server_form.h"

namespace kelvor {

SignalServerForm SignalServerForm::fromFields(const QString& hostText, const QString& portText) {
    SignalServerForm form;
    form.host = hostText.trimmed();
    bool parsed = false;
    const int port = portText.trimmed().toInt(&parsed, 10);
    // toInt gives 0 on failure, so the flag decides: "0" stays 0, while "80a" becomes 4001.
    form.port = parsed ? port : kFallbackPort;
    return form;
}

QString SignalServerForm::confirmation() const {
    return QStringLiteral("Signaling server updated to ") + host + QLatin1Char(':') + QString::number(port) +
           QStringLiteral(" (Reconnecting...)");
}

}  // namespace kelvor
