#include "media/input_message.h"
#include "media/remote_input.h"

#include <QTest>

#include <string>
#include <vector>

using namespace kelvor::media;

namespace {

using Kind = InputEvent::Kind;

constexpr ScreenSize kScreen{640, 480};

// Writes down what would reach the screen.
class RecordingInjector : public InputInjector {
public:
    ScreenSize screen() const override { return size; }
    void moveTo(int x, int y) override {
        done.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void button(int button, bool isDown) override {
        done.push_back((isDown ? "press " : "release ") + std::to_string(button));
    }
    bool key(std::uint32_t keysym, bool isDown) override {
        // This keyboard has no key for the euro sign.
        if (keysym == 0x20ac + 0x01000000) {
            return false;
        }
        done.push_back((isDown ? "key down " : "key up ") + std::to_string(keysym));
        return true;
    }
    bool flush() override {
        ++flushes;
        return !refusesNext;
    }

    std::vector<std::string> done;
    int flushes = 0;
    ScreenSize size = kScreen;
    // The system refuses what is injected, as an X error does.
    bool refusesNext = false;
};

QByteArray record(const InputEvent& event) {
    const InputMessage message = encodeInput(event);
    return QByteArray(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.size()));
}

QByteArray changed(QByteArray bytes, int at, char value) {
    bytes[at] = value;
    return bytes;
}

bool handle(RemoteInput& input, const QByteArray& bytes) {
    return input.handle(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()));
}

}  // namespace

class TestRemoteInput : public QObject {
    Q_OBJECT

private slots:
    // Every record from the viewer is checked whole; a bad one reaches nothing and is counted.
    void records_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isInjected");
        const QByteArray move = record({.kind = Kind::Move, .x = 10, .y = 20});
        const QByteArray click = record({.kind = Kind::ButtonDown, .x = 10, .y = 20, .button = 1});
        const QByteArray key = record({.kind = Kind::KeyDown, .keysym = 'a'});
        QTest::newRow("a move") << move << true;
        QTest::newRow("the last pixel") << record({.kind = Kind::Move, .x = 639, .y = 479}) << true;
        QTest::newRow("right of the screen") << record({.kind = Kind::Move, .x = 640, .y = 0}) << false;
        QTest::newRow("below the screen") << record({.kind = Kind::Move, .x = 0, .y = 480}) << false;
        QTest::newRow("far outside") << record(
                                            {.kind = Kind::ButtonDown, .x = 65535, .y = 65535, .button = 1})
                                     << false;
        QTest::newRow("a press") << click << true;
        QTest::newRow("button 4 is the wheel's") << changed(click, 6, 4) << false;
        QTest::newRow("no button") << changed(click, 6, 0) << false;
        QTest::newRow("a key") << key << true;
        QTest::newRow("a key that names a place") << changed(key, 2, 1) << false;
        QTest::newRow("keysym 0") << record({.kind = Kind::KeyDown, .keysym = 0}) << false;
        QTest::newRow("a control character") << record({.kind = Kind::KeyDown, .keysym = 0x1b}) << false;
        QTest::newRow("beyond Unicode") << record({.kind = Kind::KeyDown, .keysym = 0x01110000}) << false;
        QTest::newRow("no key on this keyboard")
            << record({.kind = Kind::KeyDown, .keysym = 0x010020ac}) << false;
        QTest::newRow("a wheel") << record({.kind = Kind::Wheel, .x = 5, .y = 5, .wheelY = -10}) << true;
        QTest::newRow("a wheel past its notches")
            << record({.kind = Kind::Wheel, .x = 5, .y = 5, .wheelY = 11}) << false;
        QTest::newRow("a wheel that does not turn") << record({.kind = Kind::Wheel, .x = 5, .y = 5}) << false;
        QTest::newRow("a move with a key") << changed(move, 12, 'a') << false;
        QTest::newRow("another version") << changed(move, 0, 2) << false;
        QTest::newRow("kind 0") << changed(move, 1, 0) << false;
        QTest::newRow("the host's own kind") << changed(move, 1, 7) << false;
        QTest::newRow("an unknown kind") << changed(move, 1, 8) << false;
        QTest::newRow("reserved byte set") << changed(move, 10, 1) << false;
        QTest::newRow("short") << move.left(15) << false;
        QTest::newRow("long") << move + '\0' << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void records() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isInjected);
        RecordingInjector screen;
        RemoteInput input(screen);
        input.open();
        QCOMPARE(handle(input, bytes), isInjected);
        QCOMPARE(input.dropped(), isInjected ? 0 : 1);
        QCOMPARE(screen.done.empty(), !isInjected);
        QCOMPARE(screen.flushes, isInjected ? 1 : 0);
    }

    // What is injected, in X's terms; a key or button let go that is not held is dropped.
    void injectsInXsTerms() {
        RecordingInjector screen;
        RemoteInput input(screen);
        input.open();
        QVERIFY(handle(input, record({.kind = Kind::ButtonDown, .x = 1, .y = 2, .button = 3})));
        QVERIFY(!handle(input, record({.kind = Kind::ButtonDown, .x = 1, .y = 2, .button = 3})));
        QVERIFY(handle(input, record({.kind = Kind::ButtonUp, .x = 3, .y = 4, .button = 3})));
        QVERIFY(!handle(input, record({.kind = Kind::ButtonUp, .x = 3, .y = 4, .button = 3})));
        QVERIFY(handle(input, record({.kind = Kind::Wheel, .x = 5, .y = 6, .wheelX = 1, .wheelY = -2})));
        QVERIFY(!handle(input, record({.kind = Kind::KeyUp, .keysym = 'q'})));
        QCOMPARE(screen.done, (std::vector<std::string>{"move 1,2", "press 3", "move 3,4", "release 3",
                                                        "move 5,6", "press 5", "release 5", "press 5",
                                                        "release 5", "press 7", "release 7"}));
        QCOMPARE(input.dropped(), 3);
    }

    // Nothing is taken before the session is live nor after it, and whatever the viewer held is
    // let go when it ends; keys held at once are bounded.
    void takesInputOnlyWhileOpenAndLetsGoAtTheEnd() {
        RecordingInjector screen;
        RemoteInput input(screen);
        const QByteArray shift = record({.kind = Kind::KeyDown, .keysym = 0xffe1});
        QVERIFY(!handle(input, shift));
        QCOMPARE(input.dropped(), 1);
        QVERIFY(screen.done.empty());

        input.open();
        QVERIFY(handle(input, shift));
        QVERIFY(handle(input, record({.kind = Kind::ButtonDown, .x = 1, .y = 1, .button = 1})));
        for (std::uint32_t letter = 'a'; letter < 'a' + RemoteInput::kMaxHeldKeys - 1; ++letter) {
            QVERIFY(handle(input, record({.kind = Kind::KeyDown, .keysym = letter})));
        }
        QVERIFY(!handle(input, record({.kind = Kind::KeyDown, .keysym = 'z'})));
        QCOMPARE(input.dropped(), 2);
        screen.done.clear();
        input.close();
        QCOMPARE(screen.done.size(), RemoteInput::kMaxHeldKeys + 1);
        QCOMPARE(screen.done.front(), std::string("key up 65505"));
        QCOMPARE(screen.done.back(), std::string("release 1"));

        screen.done.clear();
        QVERIFY(!handle(input, shift));
        QCOMPARE(input.dropped(), 3);
        input.close();
        QVERIFY(screen.done.empty());
    }

    // An event the system refused is counted as dropped; the next goes on as usual.
    void refusedBySystemIsDropped() {
        RecordingInjector screen;
        RemoteInput input(screen);
        input.open();
        screen.refusesNext = true;
        QVERIFY(!handle(input, record({.kind = Kind::Move, .x = 1, .y = 2})));
        QCOMPARE(input.dropped(), 1);
        screen.refusesNext = false;
        QVERIFY(handle(input, record({.kind = Kind::Move, .x = 3, .y = 4})));
        QCOMPARE(input.dropped(), 1);
    }

    // The viewer is told the size first, then again on every change of resolution only; points
    // are judged against the screen as it is.
    void screenChangesAreTold() {
        RecordingInjector screen;
        RemoteInput input(screen);
        input.open();
        const std::optional<ScreenSize> first = input.takeScreenChange();
        QVERIFY(first);
        QCOMPARE(first->width, 640);
        QVERIFY(!input.takeScreenChange());

        screen.size = {1024, 768};
        const std::optional<ScreenSize> larger = input.takeScreenChange();
        QVERIFY(larger);
        QCOMPARE(larger->width, 1024);
        QCOMPARE(larger->height, 768);
        QVERIFY(!input.takeScreenChange());
        QVERIFY(handle(input, record({.kind = Kind::Move, .x = 1023, .y = 767})));

        screen.size = {320, 240};
        QVERIFY(!handle(input, record({.kind = Kind::Move, .x = 320, .y = 0})));
        QVERIFY(handle(input, record({.kind = Kind::Move, .x = 319, .y = 239})));
        QCOMPARE(input.takeScreenChange()->width, 320);
        // A screen that cannot be read is not told.
        screen.size = {};
        QVERIFY(!input.takeScreenChange());
        screen.size = {320, 240};
        QVERIFY(!input.takeScreenChange());
    }

    // The host's screen size goes the other way in the same frame; the viewer takes nothing else.
    void screenSizeRecords() {
        const InputMessage screen = encodeScreen({1920, 1080});
        const std::optional<ScreenSize> read = decodeScreen(screen.data(), screen.size());
        QVERIFY(read);
        QCOMPARE(read->width, 1920);
        QCOMPARE(read->height, 1080);
        const InputMessage empty = encodeScreen({0, 1080});
        QVERIFY(!decodeScreen(empty.data(), empty.size()));
        const InputMessage move = encodeInput({.kind = Kind::Move, .x = 1, .y = 1});
        QVERIFY(!decodeScreen(move.data(), move.size()));
        QVERIFY(!decodeScreen(screen.data(), screen.size() - 1));
        QVERIFY(!decodeInput(screen.data(), screen.size(), {65535, 65535}));
    }
};

QTEST_APPLESS_MAIN(TestRemoteInput)
#include "test_remote_input.moc"
