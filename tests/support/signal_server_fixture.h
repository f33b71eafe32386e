#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdint>
#include <memory>

#include "signal_server.h"

namespace kelvor::test {

// A real kelvor-signal on a thread of the test, always on 127.0.0.1. Started by the constructor on
// an ephemeral port, or on options.port when a test gives one; unless options name a data folder, it
// keeps its bindings in a fresh temporary one, kept across restarts. Set KELVOR_TEST_SERVER_LOG to
// see its log lines.
class SignalServerFixture {
public:
    explicit SignalServerFixture(kelvor::signal::ServerOptions options = defaultOptions());
    ~SignalServerFixture();
    SignalServerFixture(const SignalServerFixture&) = delete;
    SignalServerFixture& operator=(const SignalServerFixture&) = delete;

    // Loopback, an ephemeral port, no limit of connections or of calls at a desk per address (every
    // test client comes from 127.0.0.1).
    static kelvor::signal::ServerOptions defaultOptions();

    bool isRunning() const;
    // The port it runs on, or ran on last; stays the same across stop() and restart().
    std::uint16_t port() const { return m_port; }
    void stop();
    // Starts again on the same port (after stop(), or stopping first); false if that failed.
    bool restart();
    // The same, with other options (a shorter ring time-out, say); the port and address stay.
    bool restart(kelvor::signal::ServerOptions options);
    // Why the last start failed.
    QString errorString() const { return m_error; }
    // The fixture's own temporary data folder.
    QString dataDirectory() const { return m_dataDirectory.path(); }

    // ws://127.0.0.1:port/desktop?deskId=...&name=...&os=windows
    QUrl deskUrl(const QString& deskId, const QString& name = QStringLiteral("Test Desk")) const;
    kelvor::signal::ServerStatistics statistics() const;

private:
    // Takes the options on loopback, with the fixture's data folder unless they name one.
    void adopt(kelvor::signal::ServerOptions options);
    bool start();

    QTemporaryDir m_dataDirectory;
    kelvor::signal::ServerOptions m_options;
    std::unique_ptr<kelvor::signal::SignalServer> m_server;
    std::uint16_t m_port = 0;
    QString m_error;
};

}  // namespace kelvor::test
