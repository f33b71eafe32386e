/*
 * Builds the texts that carry a Desk ID, saves the QR picture and words the messages about it. A
 * download starts in saveQrCode(), which checks the ID and forms the path, and goes on to
 * writeQrPicture(). downloadMessage() then reads the outcome from two fields: an empty path means
 * the ID was refused, and a path without the saved flag means that writing failed.
 */
#include "screens/sections/connect/device_qr.h"

#include "theme/palette.h"
#include "widgets/qr_symbol.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace kelvor::device_qr {

namespace {
constexpr int kDownloadDurationMs = 3000;

// Expects the compact form: "123456789" passes, while "123 456 789" fails with its 11 characters.
// The explicit range admits ASCII digits only, whereas QChar::isDigit() would also accept digits
// of other scripts.
bool namesAFile(const QString& deskId) {
    return deskId.size() == 9 && std::all_of(deskId.cbegin(), deskId.cend(),
                                             [](QChar digit) { return digit >= u'0' && digit <= u'9'; });
}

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
    if (!namesAFile(deskId)) {
        return {};
    }
    const QDir folder(downloadsFolder);
    SavedQrCode result{.saved = false, .path = folder.filePath(downloadFileName(deskId))};
    // mkpath(".") creates the folder itself and succeeds when it already exists. If it fails, no
    // picture is encoded, and the path stays in the result for the warning to name.
    result.saved = folder.mkpath(QStringLiteral(".")) &&
                   writeQrPicture(QrSymbol::encode(dialogPayload(deskId)), result.path);
    return result;
}

bool writeQrPicture(const QrSymbol& symbol, const QString& path) {
    if (symbol.isEmpty()) {
        return false;
    }
    const QImage image = symbol.toImage(kDownloadModulePixels, kDownloadQuietZoneModules);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that commit() moves into place, so a failure while
    // opening or encoding leaves an earlier picture as it was.
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

TransientMessage downloadMessage(const SavedQrCode& result) {
    // Tested before the saved flag, because a refused ID leaves that false too and needs its own
    // wording.
    if (result.path.isEmpty()) {
        return {.text = QStringLiteral("Could not save the QR code: this desk's ID is not 9 digits"),
                .background = palette::connectingOrange,
                .floating = true};
    }
    if (!result.saved) {
        return {
            .text = QStringLiteral("Could not save the QR code to ") + QDir::toNativeSeparators(result.path),
            .background = palette::connectingOrange,
            .floating = true};
    }
    // The home folder is named as people write it, "~/Downloads/..."; any other place in full.
    const QString inHome = QDir(QDir::homePath()).relativeFilePath(result.path);
    // With a home of /home/me, the file /home/me/Downloads/a.png is shown as ~/Downloads/a.png.
    // For /srv/a.png the relative path is ../../srv/a.png, so the full path is shown. The absolute
    // case covers a file on another Windows drive, which has no relative path from home.
    const QString shown = inHome.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(inHome)
                              ? QDir::toNativeSeparators(result.path)
                              : QStringLiteral("~/") + inHome;
    return {.text = QStringLiteral("QR Code saved to ") + shown,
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
