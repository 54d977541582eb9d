/*
 * Converts a listening address between text and host plus port.
 */
#include "station/ListenAddress.h"

bool ListenAddress::parse(const QString &text, ListenAddress *address, QString *error)
{
    ListenAddress a;
    QString hostText, portText = text.trimmed();
    // The last colon is the separator, so "[::1]:4000" gives "[::1]" and "4000". Text without a
    // colon is a port alone and keeps the default loopback host.
    const int colon = portText.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        hostText = portText.left(colon);
        portText = portText.mid(colon + 1);
        if (hostText.startsWith(QLatin1Char('[')) && hostText.endsWith(QLatin1Char(']')))
            hostText = hostText.mid(1, hostText.size() - 2);
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // Checked before the cast to 16 bits, which would turn 65536 into 0, any free port.
    if (!ok || port > 65535) {
        *error = QStringLiteral("%1 is not ADDRESS:PORT (a port is 0 to 65535)").arg(text);
        return false;
    }
    a.port = quint16(port);
    if (hostText == QLatin1String("localhost")) {
        a.host = QHostAddress(QHostAddress::LocalHost);
    } else if (colon >= 0 && !a.host.setAddress(hostText)) {
        *error = QStringLiteral("%1 is not a numeric address to listen on").arg(hostText);
        return false;
    }
    *address = a;
    return true;
}

QString ListenAddress::text() const
{
    // IPv6 goes back into brackets, so that parse() can read the result.
    const QString h = host.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                                                        : host.toString();
    return h + QLatin1Char(':') + QString::number(port);
}
