#pragma once

#include "widgets/transient_message.h"

#include <QString>

namespace kelvor {
class QrSymbol;
}  // namespace kelvor

namespace kelvor::device_qr {

// Everything below takes this desk's compact Desk ID (compactDeskId), which is what a code, a
// link or a file name carries.

// Drawn in the own-ID card.
QString cardPayload(const QString& deskId);
// Drawn in the device QR dialog; differs from the card's, so the two symbols differ.
QString dialogPayload(const QString& deskId);
// The public connection page's scheme and host, set when the program is built.
QString webLinkBase();
QString connectionLink(const QString& deskId, const QString& base = webLinkBase());
QString downloadFileName(const QString& deskId);

// Where "Download" writes: the user's Downloads folder.
QString defaultDownloadsFolder();

// Smallest picture that still scans well from a screen or paper.
inline constexpr int kDownloadModulePixels = 8;
inline constexpr int kDownloadQuietZoneModules = 4;

struct SavedQrCode {
    bool saved = false;
    // Full path of the file, written or not; empty when the Desk ID could not name one.
    QString path;
};
// Writes the dialog's symbol as a PNG into the folder (made when missing), replacing an earlier
// file whole or not at all. Only a Desk ID of nine digits 0-9 names the file: for any other,
// which a damaged identity file may hold ("/", "..", a drive letter), nothing is written.
SavedQrCode saveQrCode(const QString& deskId, const QString& downloadsFolder);
// Writes the symbol as a PNG at the path; false, writing nothing, when the symbol is empty.
bool writeQrPicture(const QrSymbol& symbol, const QString& path);

// The confirmation of "Download QR" and "Download", naming the file written (a folder in the
// home folder as "~/..."), or the warning when nothing was written.
TransientMessage downloadMessage(const SavedQrCode& result);
// The confirmation of "Share".
TransientMessage shareMessage(const QString& deskId);

}  // namespace kelvor::device_qr
