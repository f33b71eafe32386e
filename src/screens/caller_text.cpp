/*
 * Copies a text one whole code point at a time, so characters stored as surrogate pairs are judged
 * whole, and drops those isHiddenFormatting() names.
 */
#include "screens/caller_text.h"

#include "protocol/display_text.h"

#include <QList>
#include <QStringView>

namespace kelvor {

QString callerText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const uint value : QStringView(text).toUcs4()) {
        const auto codePoint = static_cast<char32_t>(value);
        if (!protocol::isHiddenFormatting(codePoint)) {
            shown.append(QString::fromUcs4(&codePoint, 1));
        }
    }
    return shown;
}

}  // namespace kelvor
