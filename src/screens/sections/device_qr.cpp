/*
 * Derives texts, links and file names from a formatted Desk ID, writes its QR symbol to disk and
 * words the messages about the outcome. The derived strings all go through compactId(), so they
 * agree on the ID's form. A download runs in two steps: saveQrCode() returns the outcome with the
 * path, and downloadMessage() turns that into a confirmation or a warning.
 */
#include "screens/sections/device_qr.h"

#include "protocol/desk_id.h"
#include "theme/palette.h"
#include "widgets/qr_symbol.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace kelvor::device_qr {

namespace {
constexpr int kDownloadDurationMs = 3000;

QString payloadStart(const QString& formattedDeskId) {
    return QStringLiteral("kelvor://desk/connect?id=") + compactId(formattedDeskId) +
           QStringLiteral("&device=macOS-Desk");
}
}  // namespace

QString compactId(const QString& formattedDeskId) {
    return QString::fromStdString(protocol::DeskId(formattedDeskId.toStdString()).compact());
}

QString cardPayload(const QString& formattedDeskId) {
    return payloadStart(formattedDeskId);
}

QString dialogPayload(const QString& formattedDeskId) {
    return payloadStart(formattedDeskId) + QStringLiteral("&name=Office-Mac");
}

QString webLinkBase() {
    // The macro must expand to a string literal, because QStringLiteral builds the text at compile
    // time.
    return QStringLiteral(KELVOR_WEB_LINK_BASE);
}

QString connectionLink(const QString& formattedDeskId, const QString& base) {
    // The base must not end in a slash, or the link would contain two in a row.
    return base + QStringLiteral("/connect?id=") + compactId(formattedDeskId);
}

QString downloadFileName(const QString& formattedDeskId) {
    return QStringLiteral("Kelvor-Desk-") + compactId(formattedDeskId) + QStringLiteral(".png");
}

QString defaultDownloadsFolder() {
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
#else
    // The folder the confirmation names, "~/Downloads", whatever the desktop's settings say.
    return QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
#endif
}

SavedQrCode saveQrCode(const QString& formattedDeskId, const QString& downloadsFolder) {
    const QDir folder(downloadsFolder);
    // The path is set before anything can fail, so the warning can name it.
    SavedQrCode result{.saved = false, .path = folder.filePath(downloadFileName(formattedDeskId))};
    // Creates the folder itself with any missing parents, and also succeeds when it already
    // exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        return result;
    }
    const QImage image = QrSymbol::encode(dialogPayload(formattedDeskId))
                             .toImage(kDownloadModulePixels, kDownloadQuietZoneModules);
    QSaveFile file(result.path);
    // The steps run in order and stop at the first failure. QSaveFile writes to a temporary file
    // until commit(), so a failed PNG write leaves an earlier picture untouched.
    result.saved = file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
    return result;
}

TransientMessage downloadMessage(const QString& formattedDeskId, const SavedQrCode& result) {
    if (!result.saved) {
        return {
            .text = QStringLiteral("Could not save the QR code to ") + QDir::toNativeSeparators(result.path),
            .background = palette::connectingOrange,
            .floating = true};
    }
    return {.text = QStringLiteral("QR Code saved to ~/Downloads/") + downloadFileName(formattedDeskId),
            .durationMs = kDownloadDurationMs,
            .floating = true,
            .iconName = QStringLiteral("check_circle"),
            .iconColour = palette::onlineGreen,
            .borderColour = palette::onlineGreen};
}

TransientMessage shareMessage(const QString& formattedDeskId) {
    // Only words the message; putting the link on the clipboard is up to the caller.
    return {.text = QStringLiteral("Connection link copied: ") + connectionLink(formattedDeskId),
            .background = palette::primaryBlue,
            .floating = true};
}

}  // namespace kelvor::device_qr
