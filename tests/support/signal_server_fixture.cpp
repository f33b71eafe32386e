/*
 * Runs a real signal server for tests and lets them stop it and bring it back on the same port.
 * Options first pass through adopt(), which forces loopback and fills in a data folder, and
 * start() then builds a new server from the stored m_options. The port that server reports is kept
 * in m_port, which later restarts and deskUrl() rely on.
 */
#include "support/signal_server_fixture.h"

#include <QUrlQuery>

namespace kelvor::test {

SignalServerFixture::SignalServerFixture(kelvor::signal::ServerOptions options) {
    adopt(std::move(options));
    // The result is dropped here, so a test learns of a failed first start from errorString().
    start();
}

SignalServerFixture::~SignalServerFixture() = default;

kelvor::signal::ServerOptions SignalServerFixture::defaultOptions() {
    kelvor::signal::ServerOptions options;
    options.listenAddress = "127.0.0.1";
    options.port = 0;
    options.maxPerAddress = 0;
    options.router.incomingCallsPerAddressPerMinute = 0;
    options.logEvents = qEnvironmentVariableIsSet("KELVOR_TEST_SERVER_LOG");
    return options;
}

bool SignalServerFixture::isRunning() const {
    return m_server && m_server->isRunning();
}

void SignalServerFixture::stop() {
    if (m_server) {
        m_server->stop();
    }
}

bool SignalServerFixture::restart(kelvor::signal::ServerOptions options) {
    adopt(std::move(options));
    return restart();
}

bool SignalServerFixture::restart() {
    stop();
    // The old server is destroyed before start() runs; the assignment there would otherwise build
    // the new one while the old one still exists.
    m_server.reset();
    // The first start may have asked for port 0; asking now for the port it was given keeps
    // earlier URLs valid, whatever port the new options named.
    m_options.port = m_port;
    return start();
}

void SignalServerFixture::adopt(kelvor::signal::ServerOptions options) {
    m_options = std::move(options);
    m_options.listenAddress = "127.0.0.1";
    if (m_options.dataDirectory.empty()) {
        m_options.dataDirectory = dataDirectory().toStdString();
    }
}

bool SignalServerFixture::start() {
    m_server = std::make_unique<kelvor::signal::SignalServer>(m_options);
    std::string error;
    if (!m_server->start(&error)) {
        m_error = QString::fromStdString(error);
        qWarning("SignalServerFixture: %s", error.c_str());
        return false;
    }
    m_error.clear();
    m_port = m_server->port();
    return true;
}

QUrl SignalServerFixture::deskUrl(const QString& deskId, const QString& name) const {
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(QStringLiteral("/desktop"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("deskId"), deskId);
    query.addQueryItem(QStringLiteral("name"), name);
    query.addQueryItem(QStringLiteral("os"), QStringLiteral("windows"));
    url.setQuery(query);
    return url;
}

kelvor::signal::ServerStatistics SignalServerFixture::statistics() const {
    return m_server ? m_server->statistics() : kelvor::signal::ServerStatistics{};
}

}  // namespace kelvor::test
