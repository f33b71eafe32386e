#include "services/live_stats.h"

#include <QTest>

using kelvor::LiveStats;

class TestLiveStats : public QObject {
    Q_OBJECT

private slots:
    // The pill shows the fixed figures until a picture is painted, then what was measured.
    void pillText_data() {
        QTest::addColumn<std::optional<int>>("latency");
        QTest::addColumn<std::optional<int>>("framesPerSecond");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing painted")
            << std::optional<int>() << std::optional<int>() << QStringLiteral("12 ms \u00B7 60 FPS");
        QTest::newRow("an age without frames is not shown")
            << std::optional<int>(40) << std::optional<int>() << QStringLiteral("12 ms \u00B7 60 FPS");
        QTest::newRow("measured") << std::optional<int>(38) << std::optional<int>(30)
                                  << QStringLiteral("38 ms \u00B7 30 FPS");
        QTest::newRow("age not known yet")
            << std::optional<int>() << std::optional<int>(29) << QStringLiteral("\u2013 ms \u00B7 29 FPS");
        QTest::newRow("a still screen")
            << std::optional<int>() << std::optional<int>(0) << QStringLiteral("\u2013 ms \u00B7 0 FPS");
    }
    void pillText() {
        QFETCH(std::optional<int>, latency);
        QFETCH(std::optional<int>, framesPerSecond);
        QFETCH(QString, text);
        QCOMPARE(kelvor::liveStatsText(latency, framesPerSecond, 12), text);
    }

    // The host's stamp is trusted only within the shipped bound, on both sides of it.
    void captureAgeIsBounded_data() {
        QTest::addColumn<qint64>("capture");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<std::optional<int>>("age");
        constexpr qint64 now = 1'800'000'000'000'000;
        QTest::newRow("no stamp yet") << qint64(0) << now << std::optional<int>();
        QTest::newRow("a hostile stamp") << qint64(-5) << now << std::optional<int>();
        QTest::newRow("rounded") << now - 37'600 << now << std::optional<int>(38);
        QTest::newRow("just now") << now << now << std::optional<int>(0);
        QTest::newRow("from the future") << now + 1 << now << std::optional<int>();
        QTest::newRow("at the bound") << now - 10'000'000 << now << std::optional<int>(10000);
        QTest::newRow("past the bound") << now - 10'000'001 << now << std::optional<int>();
    }
    void captureAgeIsBounded() {
        QCOMPARE(LiveStats::kMaxLatencyMs, 10000);
        QFETCH(qint64, capture);
        QFETCH(qint64, now);
        QFETCH(std::optional<int>, age);
        QCOMPARE(kelvor::captureLatencyMs(capture, now), age);
    }

    // Frames and ages over a sliding second: what left the second no longer counts, and paints
    // beyond what the record holds are counted up to its size, never past it.
    void slidingSecond() {
        QCOMPARE(LiveStats::kWindowMs, 1000);
        LiveStats stats;
        QCOMPARE(stats.framesPerSecond(0), std::optional<int>());
        QCOMPARE(stats.latencyMs(0), std::optional<int>());
        // 30 a second for two seconds, the first second's ages unknown, then 40 and 50 ms.
        for (int frame = 0; frame < 60; ++frame) {
            const std::optional<int> age =
                frame < 30 ? std::optional<int>() : std::optional<int>(frame % 2 == 0 ? 40 : 50);
            stats.notePainted(10'000 + frame * 1000 / 30, age);
        }
        const std::int64_t last = 10'000 + 59 * 1000 / 30;
        QCOMPARE(stats.framesPerSecond(last), 30);
        QCOMPARE(stats.latencyMs(last), 45);
        // A second after the last paint it has left the window; just before, it has not.
        QCOMPARE(stats.framesPerSecond(last + 999), 1);
        QCOMPARE(stats.framesPerSecond(last + 1000), 0);
        QCOMPARE(stats.latencyMs(last + 1000), std::optional<int>());

        LiveStats fast;
        for (int frame = 0; frame < 2000; ++frame) {
            fast.notePainted(frame, std::nullopt);
        }
        QCOMPARE(fast.framesPerSecond(1999), 512);
    }
};

QTEST_APPLESS_MAIN(TestLiveStats)

#include "test_live_stats.moc"
