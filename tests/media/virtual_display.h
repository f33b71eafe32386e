#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace kelvor::test {

// A virtual display for the host, closed with the test.
class VirtualDisplay {
public:
    bool start() {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("640x480x24")});
        if (!m_server.waitForStarted(5000)) {
            return false;
        }
        while (!m_server.canReadLine() && m_server.waitForReadyRead(10000)) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        m_name = number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
        return !m_name.isEmpty();
    }
    // Fills the screen with `picture` (the size of the screen).
    bool show(const QImage& picture, const QString& folder) {
        const QString file = folder + QStringLiteral("/screen.png");
        if (!picture.save(file)) {
            return false;
        }
        QProcess display;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        display.setProcessEnvironment(environment);
        display.start(QStringLiteral("display"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        return display.waitForFinished(10000) && display.exitStatus() == QProcess::NormalExit;
    }
    const QString& name() const { return m_name; }
    ~VirtualDisplay() {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

private:
    QProcess m_server;
    QString m_name;
};

}  // namespace kelvor::test
