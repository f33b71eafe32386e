#include "media/ice_servers.h"
#include "services/ice_server_settings.h"

#include <gst/gst.h>

#include <QTest>

#include <string>

using kelvor::IceServerSettings;
using kelvor::media::PeerOptions;
using kelvor::media::useIceServers;

namespace {

std::string stringProperty(GstElement* element, const char* name) {
    gchar* value = nullptr;
    g_object_get(element, name, &value, nullptr);
    std::string text = value != nullptr ? value : "";
    g_free(value);
    return text;
}

bool isRelayOnly(GstElement* webrtc) {
    int policy = 0;
    g_object_get(webrtc, "ice-transport-policy", &policy, nullptr);
    return policy != 0;
}

PeerOptions optionsOf(const IceServerSettings& settings) {
    PeerOptions options;
    options.stunServer = settings.stunMediaUri().toStdString();
    options.turnServer = settings.turnMediaUri().toStdString();
    return options;
}

}  // namespace

// The servers of Settings as webrtcbin itself takes them.
class TestWebrtcIceServers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    void init() {
        m_webrtc = gst_element_factory_make("webrtcbin", nullptr);
        QVERIFY(m_webrtc != nullptr);
        gst_object_ref_sink(m_webrtc);
    }

    void cleanup() { gst_clear_object(&m_webrtc); }

    void settingsReachWebrtcbin() {
        IceServerSettings settings;
        settings.stunServer = QStringLiteral("stun://[2001:db8::1]:3478");
        settings.turnServer = QStringLiteral("turn://192.0.2.1:3478?transport=tcp");
        settings.turnUser = QStringLiteral("us:er@x");
        settings.turnPassword = QStringLiteral("p@ss:w/rd é");
        PeerOptions options = optionsOf(settings);
        options.relayOnly = true;
        QVERIFY(useIceServers(m_webrtc, options));
        QCOMPARE(stringProperty(m_webrtc, "stun-server"), std::string("stun://[2001:db8::1]:3478"));
        QVERIFY(isRelayOnly(m_webrtc));
    }

    void noServersByDefault() {
        QVERIFY(useIceServers(m_webrtc, PeerOptions{}));
        QCOMPARE(stringProperty(m_webrtc, "stun-server"), std::string());
        QCOMPARE(stringProperty(m_webrtc, "turn-server"), std::string());
        QVERIFY(!isRelayOnly(m_webrtc));
    }

    // A desk kept on loopback must not dial servers elsewhere, whatever its settings say.
    void loopbackSwitchWins() {
        PeerOptions options;
        options.loopbackOnly = true;
        options.stunServer = "stun://192.0.2.1:3478";
        options.turnServer = "turn://u:p@192.0.2.1:3478?transport=udp";
        options.relayOnly = true;
        QVERIFY(useIceServers(m_webrtc, options));
        QCOMPARE(stringProperty(m_webrtc, "stun-server"), std::string());
        QCOMPARE(stringProperty(m_webrtc, "turn-server"), std::string());
        QVERIFY(!isRelayOnly(m_webrtc));
    }

    void refusedTurnServerFailsThePeer() {
        PeerOptions options;
        options.turnServer = "turn://192.0.2.1:3478";
        QVERIFY(!useIceServers(m_webrtc, options));
    }

private:
    GstElement* m_webrtc = nullptr;
};

QTEST_GUILESS_MAIN(TestWebrtcIceServers)
#include "test_webrtc_ice_servers.moc"
