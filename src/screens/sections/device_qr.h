#pragma once

#include "widgets/transient_message.h"

#include <QString>

namespace kelvor::device_qr {

// Everything below is worked out from the formatted Desk ID each time it is needed.

// Every space removed; nothing else changes.
QString compactId(const QString& formattedDeskId);
// Drawn in the own-ID card.
QString cardPayload(const QString& formattedDeskId);
// Drawn in the device QR dialog; differs from the card's, so the two symbols differ.
QString dialogPayload(const QString& formattedDeskId);
// The public connection page's scheme and host, set when the program is built.
QString webLinkBase();
QString connectionLink(const QString& formattedDeskId, const QString& base = webLinkBase());
QString downloadFileName(const QString& formattedDeskId);

// Where "Download" writes: the user's Downloads folder.
QString defaultDownloadsFolder();

// Smallest picture that still scans well from a screen or paper.
inline constexpr int kDownloadModulePixels = 8;
inline constexpr int kDownloadQuietZoneModules = 4;

struct SavedQrCode {
    bool saved = false;
    // Full path of the file, written or not.
    QString path;
};
// Writes the dialog's symbol as a PNG into the folder (made when missing), replacing an earlier
// file whole or not at all.
SavedQrCode saveQrCode(const QString& formattedDeskId, const QString& downloadsFolder);

// The confirmation of "Download QR" and "Download", or the warning when nothing was written.
TransientMessage downloadMessage(const QString& formattedDeskId, const SavedQrCode& result);
// The confirmation of "Share".
TransientMessage shareMessage(const QString& formattedDeskId);

}  // namespace kelvor::device_qr
