/*
 * Drives the whole file transfer page as a person would, by clicks, keys and wheel, and checks
 * each action twice: in what the widgets show and in the section's own state. Every test builds a
 * fresh Screen, so queue, selected remote and messages start from the initial content and nothing
 * carries over between tests. Inside a test the order of steps matters, because each expectation
 * builds on the rows and messages left by the steps before it.
 */
#include "screens/sections/file_transfer/file_transfer_section.h"
#include "section_host.h"
#include "support/shown_text.h"
#include "support/wheel.h"
#include "theme/animation.h"
#include "widgets/progress_line.h"
#include "widgets/transient_messages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using kelvor::FileTransferSection;
using kelvor::ProgressLine;
using kelvor::TransientMessages;
using kelvor::test::shownText;

namespace {

// Spelled out here, so a section that paints a different shade fails the comparisons.
const QColor kOnlineGreen(0x00, 0xF0, 0x76);
const QColor kAccentCyan(0x00, 0xE5, 0xFF);
const QColor kPrimaryBlue(0x00, 0x66, 0xFF);

struct Screen : kelvor::test::SectionHost {
    Screen() {
        section = new FileTransferSection(&host);
        QVERIFY(show(section));
    }

    // Searches again on every call, so no row pointer is held across a change to the queue. A
    // removed row that was still a child of the host would be counted.
    QList<QWidget*> rows() const { return host.findChildren<QWidget*>(QStringLiteral("transferRow")); }
    // "title | detail | percent" of each queue row, top to bottom.
    QStringList queue() const {
        QStringList shown;
        for (QWidget* row : rows()) {
            // The plus operators bind tighter than the stream operator, so each row adds one
            // string. QString::number prints a fraction of 1.0 as "1" and 0.65 as "0.65", which is
            // how the expected texts spell them.
            shown << shownText(row, QStringLiteral("transferTitle")) + QStringLiteral(" | ") +
                         shownText(row, QStringLiteral("transferDetail")) + QStringLiteral(" | ") +
                         QString::number(row->findChild<ProgressLine*>()->fraction());
        }
        return shown;
    }
    // Reads the WindowText role, the one QLabel draws its text with. The index counts from the top
    // row and must be below rows().size().
    QColor detailColour(int index) const {
        return rows()
            .at(index)
            ->findChild<QLabel*>(QStringLiteral("transferDetail"))
            ->palette()
            .color(QPalette::WindowText);
    }
    QColor barColour(int index) const { return rows().at(index)->findChild<ProgressLine*>()->fillColour(); }

    FileTransferSection* section = nullptr;
};

}  // namespace

class TestFileTransferSection : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The two-second message time is expected to hold even with
    // this factor at zero.
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }
    void personSendsGetsAndClears();
    void messageStaysTwoSeconds();
    void wheelOverTheSelectorScrollsThePage();
};

void TestFileTransferSection::personSendsGetsAndClears() {
    Screen screen;

    QCOMPARE(
        screen.queue(),
        (QStringList{"database_schema.sql (Ubuntu-Server) | Completed \u2022 Done (1.4 MB) | 1",
                     "project_backup_v2.tar.gz (Ubuntu-Server) | Transferring \u2022 14.2 MB/s | 0.65"}));
    QCOMPARE(screen.detailColour(0), kOnlineGreen);
    QCOMPARE(screen.barColour(0), kOnlineGreen);
    // An unfinished row uses two colours, cyan for the text and blue for the bar, while a finished
    // row is green in both.
    QCOMPARE(screen.detailColour(1), kAccentCyan);
    QCOMPARE(screen.barColour(1), kPrimaryBlue);
    QVERIFY(!screen.find<QLabel>(QStringLiteral("emptyQueueText"))->isVisible());
    QCOMPARE(shownText(&screen.host, QStringLiteral("remotePaneTitle")),
             QStringLiteral("Remote: Ubuntu-Server (10.0.0.15)"));

    // Two steps down the selector: Office-PC.
    auto* selector = screen.find<QComboBox>(QStringLiteral("remoteSelector"));
    selector->setFocus();
    // Each Down moves the closed selector by one entry: from Ubuntu-Server to Dev-PC, then to
    // Office-PC.
    QTest::keyClick(selector, Qt::Key_Down);
    QTest::keyClick(selector, Qt::Key_Down);
    QCOMPARE(screen.section->state().selectedRemote, QStringLiteral("Office-PC (192.168.1.10)"));
    QCOMPARE(shownText(&screen.host, QStringLiteral("remotePaneTitle")),
             QStringLiteral("Remote: Office-PC (192.168.1.10)"));
    // Choosing another remote neither adds nor drops queue rows.
    QCOMPARE(screen.rows().size(), 2);

    // The row names the remote by its short form, "Office-PC", while the message carries the full
    // label with the address.
    screen.click(QStringLiteral("send:config.production.env"));
    QCOMPARE(screen.queue().first(),
             QStringLiteral("config.production.env (Office-PC) | Transferring \u2022 18.4 MB/s | 0.85"));
    QCOMPARE(screen.messages->currentText(),
             QStringLiteral("Uploading \"config.production.env\" to Office-PC (192.168.1.10) via SFTP..."));
    QCOMPARE(screen.messages->current()->background, kPrimaryBlue);

    // A download is recorded as finished at once, with the local machine as its target instead of
    // the selected remote.
    screen.click(QStringLiteral("get:www_html"));
    QCOMPARE(screen.queue().first(), QStringLiteral("www_html (Local Machine) | Completed \u2022 Done | 1"));
    QCOMPARE(screen.detailColour(0), kOnlineGreen);
    // One message at a time: the download's waits behind the upload's.
    QCOMPARE(screen.messages->queuedCount(), 1);
    // Dismissing brings up the waiting message immediately, so its text can be compared without
    // waiting.
    screen.messages->dismissCurrent();
    QCOMPARE(screen.messages->currentText(), QStringLiteral("Downloaded \"www_html\" to ~/Downloads"));
    QCOMPARE(screen.messages->current()->background, kOnlineGreen);
    // Two initial rows, one upload and one download.
    QCOMPARE(screen.rows().size(), 4);

    // All four rows go, including the two still shown as Transferring at 0.65 and 0.85.
    screen.click(QStringLiteral("clearCompletedButton"));
    QCOMPARE(screen.rows().size(), 0);
    QVERIFY(screen.section->state().transfers.empty());
    QCOMPARE(shownText(&screen.host, QStringLiteral("emptyQueueText")),
             QStringLiteral("No active file transfers. Select any file above to transfer."));
    QVERIFY(screen.find<QLabel>(QStringLiteral("emptyQueueText"))->isVisible());

    // The refresh buttons do nothing.
    screen.click(QStringLiteral("refreshLocalButton"));
    screen.click(QStringLiteral("refreshRemoteButton"));
    QCOMPARE(screen.rows().size(), 0);
    QCOMPARE(screen.section->state().selectedRemote, QStringLiteral("Office-PC (192.168.1.10)"));
}

void TestFileTransferSection::messageStaysTwoSeconds() {
    Screen screen;
    QSignalSpy hidden(screen.messages, &TransientMessages::messageHidden);
    QElapsedTimer clock;
    // Started before the click, so the measured time covers at least the whole display and the
    // lower bound of 2000 ms holds on a slow machine too.
    clock.start();
    screen.click(QStringLiteral("get:nginx.conf"));
    QCOMPARE(screen.messages->currentDurationMs(), 2000);
    // Halfway through the 2000 ms, the message must still be up.
    QTest::qWait(1000);
    QCOMPARE(hidden.count(), 0);
    QCOMPARE(screen.messages->currentText(), QStringLiteral("Downloaded \"nginx.conf\" to ~/Downloads"));
    // Returns as soon as the signal arrives. With the first second already spent, this leaves
    // ample room for the remaining one.
    QVERIFY(hidden.wait(3000));
    QVERIFY(clock.elapsed() >= 2000);
    QCOMPARE(screen.messages->currentText(), QString());
}

// A page scrolled past the remote selector goes on scrolling, and the remote stays.
void TestFileTransferSection::wheelOverTheSelectorScrollsThePage() {
    Screen screen;
    // A height of 400 makes the content taller than the viewport. The scroll range follows only
    // once the layout has run, hence the polling below.
    screen.host.resize(1280, 400);
    QScrollBar* page = screen.find<QScrollArea>(QStringLiteral("fileTransferScroll"))->verticalScrollBar();
    QTRY_VERIFY(page->maximum() > 0);
    // A plain QComboBox takes the wheel and changes its entry. The page starts at the top with the
    // first remote selected, so a downward turn would show in either place: a scroll value above
    // 0, or another remote.
    kelvor::test::turnWheelOver(screen.find<QComboBox>(QStringLiteral("remoteSelector")), -3);
    QVERIFY(page->value() > 0);
    QCOMPARE(screen.section->state().selectedRemote, QStringLiteral("Ubuntu-Server (10.0.0.15)"));
    QCOMPARE(shownText(&screen.host, QStringLiteral("remotePaneTitle")),
             QStringLiteral("Remote: Ubuntu-Server (10.0.0.15)"));
}

// These tests need real widgets, so this main creates a QApplication. The moc include below is
// required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestFileTransferSection)
#include "test_file_transfer_section.moc"
