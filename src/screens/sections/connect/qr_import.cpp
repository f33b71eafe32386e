/*
 * Provides the list of recent presets, taken from the demo machines, and pairs a chosen ID with
 * the coloured message that confirms it.
 */
#include "screens/sections/connect/qr_import.h"

#include "models/demo_machines.h"
#include "theme/palette.h"

namespace kelvor {

namespace {
constexpr int kPresetMessageMs = 2000;
}  // namespace

const std::array<QrPreset, 3>& qrPresets() {
    const DemoMachine& office = demo_machines::officePc();
    const DemoMachine& ubuntu = demo_machines::ubuntuServer();
    const DemoMachine& devPc = demo_machines::devPc();
    // Filled on the first call only. Later calls return the same array, so references to it and
    // its presets stay valid while the program runs.
    static const std::array<QrPreset, 3> presets{{
        {office.nameWith(office.system), office.ip, QStringLiteral("Today"), QStringLiteral("window")},
        {ubuntu.nameWith(ubuntu.role), ubuntu.ip, QStringLiteral("Yesterday"), QStringLiteral("computer")},
        {devPc.nameWith(devPc.role), devPc.ip, QStringLiteral("3 days ago"), QStringLiteral("window")},
    }};
    return presets;
}

QrImport importFromImage() {
    const QString id = QStringLiteral("824 631 908");
    // Sets no duration, so the message keeps the default of TransientMessage, while a preset's
    // message asks for 2000 ms.
    return {id,
            {.text = QStringLiteral("Decoded QR Code: Target ID \"") + id + QStringLiteral("\" loaded!"),
             .background = palette::onlineGreen}};
}

QrImport importFromPreset(const QrPreset& preset) {
    // The same ID goes into the target field and into the message, so the user reads exactly what
    // was filled in.
    return {preset.id,
            {.text = QStringLiteral("Imported QR for \"") + preset.title + QStringLiteral("\" (ID: ") +
                     preset.id + QStringLiteral(")"),
             .background = palette::primaryBlue,
             .durationMs = kPresetMessageMs}};
}

}  // namespace kelvor
