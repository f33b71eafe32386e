#pragma once

#include "theme/palette.h"

#include <QColor>
#include <QString>

namespace kelvor {

// One short message at the bottom of the window. Every field has a default, so designated
// initialisers name only what differs: {.text = ..., .background = palette::onlineGreen}.
struct TransientMessage {
    static constexpr int kDefaultDurationMs = 4000;

    QString text{};
    QColor background = palette::raisedPanel;
    // Zero or less means the default.
    int durationMs = kDefaultDurationMs;
    // Inset from the window's edges with rounded corners, rather than a full-width bar.
    bool floating = false;
    // Empty: no leading icon.
    QString iconName{};
    // Invalid: the text colour.
    QColor iconColour{};
    // Invalid: no border.
    QColor borderColour{};
    // Invalid: white or black, whichever reads better on the background.
    QColor textColour{};

    QColor effectiveTextColour() const {
        if (textColour.isValid()) {
            return textColour;
        }
        // Perceived brightness: bright grounds (green, orange) get black text, dark ones white.
        const double luminance =
            0.2126 * background.redF() + 0.7152 * background.greenF() + 0.0722 * background.blueF();
        return luminance > 0.5 && background.alphaF() > 0.5 ? palette::black : palette::white;
    }
};

}  // namespace kelvor
