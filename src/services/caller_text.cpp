/*
 * Cleans text from another desk one code point at a time, then trims it; callerName() falls back
 * to the default only after that cleaning, so a name of nothing but hidden characters gets it too.
 */
#include "services/caller_text.h"

#include "protocol/display_text.h"
#include "protocol/messages.h"

#include <QChar>
#include <QList>
#include <QStringView>

namespace kelvor {

namespace {

bool isCombiningMark(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString callerText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    int marksInARow = 0;
    for (const uint value : QStringView(text).toUcs4()) {
        const auto codePoint = static_cast<char32_t>(value);
        // Skipped before the count is touched, so a hidden character can't split a run: three
        // marks, a hidden one and three more count as six, and the last two are dropped.
        if (protocol::isHiddenCharacter(codePoint)) {
            continue;
        }
        marksInARow = isCombiningMark(codePoint) ? marksInARow + 1 : 0;
        if (marksInARow <= kMaxCombiningMarks) {
            shown.append(QString::fromUcs4(&codePoint, 1));
        }
    }
    return shown.trimmed();
}

QString callerName(const QString& name) {
    const QString shown = callerText(name);
    return shown.isEmpty() ? QString::fromUtf8(protocol::kDefaultDeviceName.data(),
                                               static_cast<qsizetype>(protocol::kDefaultDeviceName.size()))
                           : shown;
}

}  // namespace kelvor
