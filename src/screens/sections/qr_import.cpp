/*
 * Offers a fixed list of presets and turns a choice into a QrImport, which pairs a device id with
 * the message to announce. Both import functions return new values and change no state, so the
 * caller applies the id and shows the message.
 */
#include "screens/sections/qr_import.h"

#include "theme/palette.h"

namespace kelvor {

namespace {
constexpr int kPresetMessageMs = 2000;
}  // namespace

const std::array<QrPreset, 3>& qrPresets() {
    static const std::array<QrPreset, 3> presets{{
        {QStringLiteral("Office-PC (Windows 11)"), QStringLiteral("192.168.1.10"), QStringLiteral("Today"),
         QStringLiteral("desktop_windows")},
        {QStringLiteral("Ubuntu-Server (Production)"), QStringLiteral("10.0.0.15"),
         QStringLiteral("Yesterday"), QStringLiteral("computer")},
        {QStringLiteral("Dev-PC (Development)"), QStringLiteral("192.168.1.25"), QStringLiteral("3 days ago"),
         QStringLiteral("desktop_windows")},
    }};
    return presets;
}

// Takes no input and gives the same id on each call. durationMs is not set here, so the message
// keeps that field's default.
QrImport importFromImage() {
    const QString id = QStringLiteral("824 631 908");
    return {id,
            {.text = QStringLiteral("Decoded QR Code: Target ID \"") + id + QStringLiteral("\" loaded!"),
             .background = palette::onlineGreen}};
}

QrImport importFromPreset(const QrPreset& preset) {
    return {preset.id,
            {.text = QStringLiteral("Imported QR for \"") + preset.title + QStringLiteral("\" (ID: ") +
                     preset.id + QStringLiteral(")"),
             .background = palette::primaryBlue,
             .durationMs = kPresetMessageMs}};
}

}  // namespace kelvor
