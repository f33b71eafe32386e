#pragma once

#include "widgets/transient_message.h"

#include <QString>

#include <array>

namespace kelvor {

// A recent QR code offered by the import dialog: fixed demonstration data.
struct QrPreset {
    QString title;
    // What goes into the target field.
    QString id;
    // When it was last used.
    QString when;
    QString iconName;
};

// The presets in the order shown.
const std::array<QrPreset, 3>& qrPresets();

// What an import puts into the target field (replacing its text) and the message that confirms it.
struct QrImport {
    QString targetId;
    TransientMessage message;
};

// The image tile: loads the fixed demonstration ID; it reads no file.
QrImport importFromImage();
QrImport importFromPreset(const QrPreset& preset);

}  // namespace kelvor
