#include "screens/sections/connect/device_qr.h"

#include "theme/palette.h"
#include "widgets/qr_symbol.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace kelvor::device_qr {

namespace {
constexpr int kDownloadDurationMs = 3000;

QString payloadStart(const QString& deskId) {
    return QStringLiteral("kelvor://desk/connect?id=") + deskId + QStringLiteral("&device=macOS-Desk");
}
}  // namespace

QString cardPayload(const QString& deskId) {
    return payloadStart(deskId);
}

QString dialogPayload(const QString& deskId) {
    return payloadStart(deskId) + QStringLiteral("&name=Office-Mac");
}

QString webLinkBase() {
    return QStringLiteral(KELVOR_WEB_LINK_BASE);
}

QString connectionLink(const QString& deskId, const QString& base) {
    return base + QStringLiteral("/connect?id=") + deskId;
}

QString downloadFileName(const QString& deskId) {
    return QStringLiteral("Kelvor-Desk-") + deskId + QStringLiteral(".png");
}

QString defaultDownloadsFolder() {
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
#else
    // The folder the confirmation names, "~/Downloads", whatever the desktop's settings say.
    return QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
#endif
}

SavedQrCode saveQrCode(const QString& deskId, const QString& downloadsFolder) {
    const QDir folder(downloadsFolder);
    SavedQrCode result{.saved = false, .path = folder.filePath(downloadFileName(deskId))};
    if (!folder.mkpath(QStringLiteral("."))) {
        return result;
    }
    const QImage image =
        QrSymbol::encode(dialogPayload(deskId)).toImage(kDownloadModulePixels, kDownloadQuietZoneModules);
    QSaveFile file(result.path);
    result.saved = file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
    return result;
}

TransientMessage downloadMessage(const QString& deskId, const SavedQrCode& result) {
    if (!result.saved) {
        return {
            .text = QStringLiteral("Could not save the QR code to ") + QDir::toNativeSeparators(result.path),
            .background = palette::connectingOrange,
            .floating = true};
    }
    return {.text = QStringLiteral("QR Code saved to ~/Downloads/") + downloadFileName(deskId),
            .durationMs = kDownloadDurationMs,
            .floating = true,
            .iconName = QStringLiteral("check_circle"),
            .iconColour = palette::onlineGreen,
            .borderColour = palette::onlineGreen};
}

TransientMessage shareMessage(const QString& deskId) {
    return {.text = QStringLiteral("Connection link copied: ") + connectionLink(deskId),
            .background = palette::primaryBlue,
            .floating = true};
}

}  // namespace kelvor::device_qr
