#include "services/ice_server_url.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

namespace kelvor {

namespace {

constexpr int kMaxHostLength = 253;
constexpr int kMaxLabelLength = 63;

bool isAsciiAlphaNumeric(QChar character) {
    return (character >= QLatin1Char('a') && character <= QLatin1Char('z')) ||
           (character >= QLatin1Char('A') && character <= QLatin1Char('Z')) ||
           (character >= QLatin1Char('0') && character <= QLatin1Char('9'));
}

bool isDigits(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Four decimal parts of 0 to 255 without leading zeros (which some readers take as octal).
bool isDottedQuad(const QString& host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    for (const QString& part : parts) {
        if (!isDigits(part) || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))) ||
            part.toInt() > 255) {
            return false;
        }
    }
    return true;
}

bool isDnsName(const QString& host) {
    if (host.isEmpty() || host.size() > kMaxHostLength) {
        return false;
    }
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > kMaxLabelLength || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-'))) {
            return false;
        }
        for (const QChar character : label) {
            if (!isAsciiAlphaNumeric(character) && character != QLatin1Char('-')) {
                return false;
            }
        }
    }
    // An all-digit last label is a mistyped address, not a name.
    return !isDigits(labels.last());
}

bool isBracketedIpv6(const QString& host) {
    if (host.size() < 4 || !host.startsWith(QLatin1Char('[')) || !host.endsWith(QLatin1Char(']'))) {
        return false;
    }
    const QString inside = host.mid(1, host.size() - 2);
    // A zone names an interface of this machine, which means nothing to the other desk's server.
    if (inside.contains(QLatin1Char('%'))) {
        return false;
    }
    QHostAddress address;
    return address.setAddress(inside) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isHost(const QString& host) {
    if (host.startsWith(QLatin1Char('['))) {
        return isBracketedIpv6(host);
    }
    bool looksNumeric = true;
    for (const QChar character : host) {
        looksNumeric = looksNumeric && (character == QLatin1Char('.') || character.isDigit());
    }
    return looksNumeric ? isDottedQuad(host) : isDnsName(host);
}

}  // namespace

ParsedIceServerUrl IceServerUrl::parse(const QString& text, Scheme scheme) {
    const bool isTurn = scheme == Scheme::Turn;
    const QString label = isTurn ? QStringLiteral("TURN server") : QStringLiteral("STUN server");
    const QString prefix = isTurn ? QStringLiteral("turn://") : QStringLiteral("stun://");
    const auto refuse = [&label](const QString& reason) {
        return ParsedIceServerUrl{std::nullopt, label + QStringLiteral(": ") + reason};
    };
    const QString trimmed = text.trimmed();
    const QString form = isTurn ? QStringLiteral("turn://HOST:PORT") : QStringLiteral("stun://HOST:PORT");
    if (trimmed.isEmpty()) {
        return refuse(QStringLiteral("enter it as %1.").arg(form));
    }
    if (trimmed.size() > kMaxLength) {
        return refuse(QStringLiteral("at most %1 characters.").arg(kMaxLength));
    }
    if (!trimmed.startsWith(prefix)) {
        return refuse(QStringLiteral("enter it as %1.").arg(form));
    }
    QString rest = trimmed.mid(prefix.size());
    if (rest.isEmpty()) {
        return refuse(QStringLiteral("enter it as %1.").arg(form));
    }
    for (const QChar character : rest) {
        if (character.unicode() <= 0x20 || character.unicode() >= 0x7f) {
            return refuse(QStringLiteral("spaces and characters outside ASCII are not allowed."));
        }
    }
    if (rest.contains(QLatin1Char('@'))) {
        return refuse(isTurn ? QStringLiteral("put the user name in its own field, not in the address.")
                             : QStringLiteral("takes no user name."));
    }
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('#'))) {
        return refuse(QStringLiteral("takes no path; enter it as %1.").arg(form));
    }
    IceServerUrl url;
    url.scheme = scheme;
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        const QString query = rest.mid(question + 1);
        rest.truncate(question);
        if (!isTurn) {
            return refuse(QStringLiteral("takes no options after '?'."));
        }
        if (query == QLatin1String("transport=udp")) {
            url.transport = Transport::Udp;
        } else if (query == QLatin1String("transport=tcp")) {
            url.transport = Transport::Tcp;
        } else {
            return refuse(QStringLiteral("the only option is ?transport=udp or ?transport=tcp."));
        }
    }
    // The port follows the last colon outside an IPv6 address's brackets.
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || colon < rest.lastIndexOf(QLatin1Char(']'))) {
        return refuse(QStringLiteral("add the port, as in %1:3478.").arg(prefix + rest));
    }
    url.host = rest.left(colon);
    const QString portText = rest.mid(colon + 1);
    if (!isHost(url.host)) {
        return refuse(
            QStringLiteral("\"%1\" is not a host name or an IP address (IPv6 in brackets).").arg(url.host));
    }
    if (!isDigits(portText) || portText.size() > 5 || portText.toInt() < kLowestPort ||
        portText.toInt() > kHighestPort) {
        return refuse(QStringLiteral("the port must be from 1 to 65535."));
    }
    url.port = portText.toInt();
    return {url, QString()};
}

QString IceServerUrl::mediaUri(const QString& user, const QString& password) const {
    const QString address = host + QLatin1Char(':') + QString::number(port);
    if (scheme == Scheme::Stun) {
        return QStringLiteral("stun://") + address;
    }
    // Every reserved character escaped, ':' and '@' included, so that the split into user and
    // password at the first ':' is the one meant.
    const QString credentials = QString::fromLatin1(QUrl::toPercentEncoding(user)) + QLatin1Char(':') +
                                QString::fromLatin1(QUrl::toPercentEncoding(password));
    return QStringLiteral("turn://") + credentials + QLatin1Char('@') + address +
           (transport == Transport::Tcp ? QStringLiteral("?transport=tcp")
                                        : QStringLiteral("?transport=udp"));
}

}  // namespace kelvor
