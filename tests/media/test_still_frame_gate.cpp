#include "media/still_frame_gate.h"

#include <QTest>

#include <vector>

using kelvor::media::StillFrameGate;

namespace {

struct Capture {
    std::int64_t atMicros = 0;
    bool isUnchanged = false;
    bool isKeyFrameAsked = false;
};

}  // namespace

class TestStillFrameGate : public QObject {
    Q_OBJECT

private slots:
    void passes_data() {
        QTest::addColumn<std::vector<Capture>>("captures");
        QTest::addColumn<std::vector<bool>>("passed");
        constexpr std::int64_t kRefresh = StillFrameGate::kRefreshMicros;
        constexpr std::int64_t kFrame = 33333;
        QTest::newRow("the first capture passes, even unchanged")
            << std::vector<Capture>{{0, true}} << std::vector<bool>{true};
        QTest::newRow("a moving screen passes every frame")
            << std::vector<Capture>{{0}, {kFrame}, {2 * kFrame}, {3 * kFrame}}
            << std::vector<bool>{true, true, true, true};
        QTest::newRow("a still screen passes only its refresh, on the bound and not before")
            << std::vector<Capture>{{0},
                                    {kFrame, true},
                                    {kRefresh - 1, true},
                                    {kRefresh, true},
                                    {2 * kRefresh - 1, true},
                                    {2 * kRefresh, true}}
            << std::vector<bool>{true, false, false, true, false, true};
        QTest::newRow("the refresh counts from the last frame passed, changed or not")
            << std::vector<Capture>{{0},
                                    {kRefresh - kFrame},
                                    {2 * kRefresh - kFrame - 1, true},
                                    {2 * kRefresh - kFrame, true}}
            << std::vector<bool>{true, true, false, true};
        QTest::newRow("a key frame asked for lets the next still capture through, once")
            << std::vector<Capture>{{0}, {kFrame, true, true}, {2 * kFrame, true}}
            << std::vector<bool>{true, true, false};
        QTest::newRow("a key frame asked for before the first capture is used by it")
            << std::vector<Capture>{{0, false, true}, {kFrame, true}} << std::vector<bool>{true, false};
    }

    void passes() {
        QFETCH(std::vector<Capture>, captures);
        QFETCH(std::vector<bool>, passed);
        StillFrameGate gate;
        std::vector<bool> result;
        for (const Capture& capture : captures) {
            if (capture.isKeyFrameAsked) {
                gate.requestKeyFrame();
            }
            result.push_back(gate.pass(capture.isUnchanged, capture.atMicros));
        }
        QCOMPARE(result, passed);
    }

    // A still screen sends a picture every half second: the viewer measures over one second and
    // must never find none there.
    void shippedRefresh() { QCOMPARE(StillFrameGate::kRefreshMicros, 500000); }
};

QTEST_GUILESS_MAIN(TestStillFrameGate)
#include "test_still_frame_gate.moc"
