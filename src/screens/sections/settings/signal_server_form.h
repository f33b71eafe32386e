#pragma once

#include <QString>

#include <optional>

namespace kelvor {

// What "Save & Reconnect" makes of the two fields of the Settings screen.
struct SignalServerForm {
    static constexpr int kFallbackPort = 4001;
    static constexpr int kLowestPort = 1;
    static constexpr int kHighestPort = 65535;

    QString host;  // trimmed
    int port = kFallbackPort;

    // The host trimmed; the port trimmed and read as a whole number with an optional sign, or
    // 4001 when it is not one (blank, letters, or too large to hold).
    static SignalServerForm fromFields(const QString& hostText, const QString& portText);

    // What to correct before anything may be stored, naming the field; none when both will do.
    std::optional<QString> refusal() const;
    // The confirmation shown once the reconnect has been started.
    QString confirmation() const;
    // Shown instead of the confirmation when the identity file at `path` did not take the values.
    QString unsavedNotice(const QString& path) const;

private:
    QString address() const;
};

}  // namespace kelvor
