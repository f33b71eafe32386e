#pragma once

#include <QString>

namespace kelvor {

// One running remote session of the Sessions screen's demonstration content. Every field is the
// text as displayed; `id` finds the session when it is disconnected and `ip` is where "Switch to
// Window" dials, neither shown. `fps` is kept though no screen shows it.
struct ActiveSession {
    QString id;
    QString target;
    QString protocol;
    QString ip;
    QString duration;
    QString fps;
    QString latency;
    QString encrypted;

    friend bool operator==(const ActiveSession&, const ActiveSession&) = default;
};

}  // namespace kelvor
