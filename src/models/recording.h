#pragma once

#include <QString>

namespace kelvor {

// The recording of a past session, as the Sessions screen lists it; every field is display text.
struct Recording {
    QString title;
    QString target;
    QString duration;
    QString size;
    QString date;

    friend bool operator==(const Recording&, const Recording&) = default;
};

}  // namespace kelvor
