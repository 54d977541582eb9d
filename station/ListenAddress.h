#pragma once

#include <QHostAddress>
#include <QString>

// Where the command channel listens: "PORT" (loopback), "ADDRESS:PORT",
// "[IPv6]:PORT" or "localhost:PORT". Only numeric addresses besides
// localhost: a listening address is not looked up in a name service.
struct ListenAddress
{
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0; // 0: any free port (tests)

    // False with *error for text that is none of the forms above.
    static bool parse(const QString &text, ListenAddress *address, QString *error);
    // Loopback needs no token; anything else (0.0.0.0 among them) does.
    bool loopback() const { return host.isLoopback(); }
    QString text() const;
};
