#pragma once

#include <QString>

namespace kelvor {

// What "Save & Reconnect" makes of the two fields of the Settings screen.
struct SignalServerForm {
    static constexpr int kFallbackPort = 4001;

    QString host;  // trimmed
    int port = kFallbackPort;

    // The host trimmed; the port trimmed and read as a whole number with an optional sign, or
    // 4001 when it is not one (blank, letters, or too large to hold). No range test.
    static SignalServerForm fromFields(const QString& hostText, const QString& portText);

    // The confirmation shown once the reconnect has been started.
    QString confirmation() const;
};

}  // namespace kelvor
