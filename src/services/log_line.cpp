/*
 * Quotes outside text one code point at a time and writes finished lines to standard output.
 * loggedText decodes its input, lets escaped turn each code point into a piece and appends pieces
 * while they fit. writeLogLine escapes nothing, so outside text has to go through loggedText
 * before it joins a line.
 */
#include "services/log_line.h"

#include "protocol/display_text.h"

#include <QList>

#include <cstdio>

namespace kelvor {

namespace {

QString hex(char32_t codePoint, int digits) {
    return QStringLiteral("%1").arg(static_cast<uint>(codePoint), digits, 16, QLatin1Char('0')).toUpper();
}

QString escaped(char32_t codePoint) {
    switch (codePoint) {
        case U'\\':
            return QStringLiteral("\\\\");
        case U'\r':
            return QStringLiteral("\\r");
        case U'\n':
            return QStringLiteral("\\n");
        case U'\t':
            return QStringLiteral("\\t");
        default:
            break;
    }
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) {
        return QStringLiteral("\\x") + hex(codePoint, 2);
    }
    if (protocol::isHiddenCharacter(codePoint)) {
        return codePoint <= 0xFFFF ? QStringLiteral("\\u") + hex(codePoint, 4)
                                   : QStringLiteral("\\U") + hex(codePoint, 8);
    }
    return QString::fromUcs4(&codePoint, 1);
}

}  // namespace

void writeLogLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString loggedText(QStringView text, qsizetype maxChars) {
    QString logged;
    for (const uint value : text.toUcs4()) {
        const QString piece = escaped(static_cast<char32_t>(value));
        // Sizes count UTF-16 units, and a piece goes in whole or not at all: with maxChars 4, abc
        // and a line feed would need five, so abc and the ellipsis come back.
        if (logged.size() + piece.size() > maxChars) {
            return logged + QChar(0x2026);
        }
        logged += piece;
    }
    return logged;
}

}  // namespace kelvor
