/*
 * Runs a table of strings through callerText and callerName and compares both results with what
 * each row expects. The two agree as long as something visible is left; when nothing is,
 * callerText gives an empty string and callerName a fixed placeholder. Small helpers build the
 * inputs that are awkward to write as literals.
 */
#include "services/caller_text.h"

#include <QTest>

namespace {

// Takes whole code points, so those above U+FFFF become surrogate pairs: U+E0100 fills two QChars.
// Such rows fail if the filter looks at single QChars.
QString codePoints(std::initializer_list<char32_t> points) {
    return QString::fromUcs4(std::data(points), static_cast<qsizetype>(points.size()));
}

// "e" and marks on it, as many as asked.
QString withMarks(int count, char32_t mark = 0x301) {
    // withMarks(4) is five QChars long, the letter and four marks.
    return QStringLiteral("e") + QString::fromUcs4(&mark, 1).repeated(count);
}

}  // namespace

class TestCallerText : public QObject {
    Q_OBJECT

private slots:
    // What another desk sends as its name (or its ID, or a kind of access), and what this desk
    // shows of it. Around each character "Bob" and "PC" show whether it alone was taken out.
    void showsWhatCanBeSeen_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");

        // For rows where something visible remains, so text and name are expected to be the same.
        const auto row = [](const char* name, const QString& sent, const QString& shown) {
            QTest::newRow(name) << sent << shown << shown;
        };
        row("plain", "Office-PC", "Office-PC");
        row("letters of other scripts", QStringLiteral("B\u00F6b \u4E2D PC \u0E01\u0E34\u0E48"),
            QStringLiteral("B\u00F6b \u4E2D PC \u0E01\u0E34\u0E48"));
        row("override in a file name", QStringLiteral("Bob\u202Etxt.exe"), "Bobtxt.exe");
        row("zero width and isolates", QStringLiteral("Bob\u200B\u2066PC\u2069"), "BobPC");
        row("combining grapheme joiner U+034F", QStringLiteral("Bob\u034FPC"), "BobPC");
        row("Hangul fillers U+115F, U+1160, U+3164, U+FFA0", QStringLiteral("Bob\u115F\u1160\u3164\uFFA0PC"),
            "BobPC");
        row("blank Braille pattern U+2800", QStringLiteral("Bob\u2800PC"), "BobPC");
        row("variation selectors U+FE0F, U+E0100", codePoints({'B', 'o', 'b', 0xFE0F, 0xE0100, 'P', 'C'}),
            "BobPC");
        row("Khmer inherent vowels, Mongolian selectors U+17B4, U+180B, U+180F",
            QStringLiteral("Bob\u17B4\u180B\u180FPC"), "BobPC");
        row("tags U+E0041, U+E007F", codePoints({'B', 'o', 'b', 0xE0041, 0xE007F, 'P', 'C'}), "BobPC");
        row("noncharacters U+FDD0, U+FFFE, U+1FFFF, U+10FFFF",
            codePoints({'B', 'o', 'b', 0xFDD0, 0xFFFE, 0x1FFFF, 0x10FFFF, 'P', 'C'}), "BobPC");
        // Neighbours of the ranges are letters, marks and signs that must stay.
        row("neighbours stay: U+034E, U+3165, U+2801, U+FE10, U+FDCF, U+FFFD",
            QStringLiteral("\u034E\u3165\u2801\uFE10\uFDCF\uFFFD"),
            QStringLiteral("\u034E\u3165\u2801\uFE10\uFDCF\uFFFD"));
        // Only the ends are trimmed; the two blanks inside stay.
        row("blanks at the ends", QStringLiteral(" \t\u3000Lab  PC\u00A0 "), "Lab  PC");
        // Hidden characters must go before the ends are trimmed. Trimming first would stop at
        // U+200B and leave " Lab PC ".
        row("blanks behind hidden characters", QStringLiteral("\u200B Lab PC \u2800"), "Lab PC");

        row("four marks on a letter", withMarks(4), withMarks(4));
        row("five marks on a letter", withMarks(5), withMarks(4));
        row("forty marks on a letter", withMarks(40), withMarks(4));
        // The count restarts at each letter: six marks on each of two letters become four on each,
        // not four in all.
        row("each letter its own marks", withMarks(6) + withMarks(6, 0x36F),
            withMarks(4) + withMarks(4, 0x36F));
        // Five marks of the spacing and enclosing kinds follow the letter, and the fifth is
        // dropped.
        row("spacing and enclosing marks count", QStringLiteral("\u0915\u093E\u0903\u20DD\u0903\u20DD"),
            QStringLiteral("\u0915\u093E\u0903\u20DD\u0903"));
        // Three marks, a hidden character and two more make five, of which four stay. Restarting
        // the count at the hidden character would let all five through.
        row("hidden characters between marks do not break the run",
            withMarks(3) + QStringLiteral("\u200B\u0301\u0301"), withMarks(4));

        // A name with nothing left to see stands for a device without a name.
        const QString remoteDevice = QStringLiteral("Remote Device");
        // These rows bypass the helper because text and name differ.
        QTest::newRow("empty") << QString() << QString() << remoteDevice;
        QTest::newRow("spaces") << "   " << QString() << remoteDevice;
        QTest::newRow("tabs and wide blanks")
            << QStringLiteral("\t\u3000\u00A0") << QString() << remoteDevice;
        QTest::newRow("fillers and Braille blanks")
            << QStringLiteral("\u3164\u2800\u115F\uFFA0") << QString() << remoteDevice;
        // The blank between the hidden characters is all that remains after they go, and trimming
        // must take it too.
        QTest::newRow("zero width and selectors")
            << QStringLiteral("\u200B\uFE0F \u034F") << QString() << remoteDevice;
    }

    void showsWhatCanBeSeen() {
        QFETCH(QString, sent);
        QFETCH(QString, text);
        QFETCH(QString, name);
        // The mark rows are written for a limit of 4. A failed QCOMPARE leaves the function, so a
        // changed limit shows up here rather than as a puzzling text mismatch.
        QCOMPARE(kelvor::kMaxCombiningMarks, 4);
        QCOMPARE(kelvor::callerText(sent), text);
        QCOMPARE(kelvor::callerName(sent), name);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCallerText)
#include "test_caller_text.moc"
