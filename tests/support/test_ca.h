#pragma once

// A throw-away certificate authority and a server certificate for 127.0.0.1
// and localhost, made with the openssl command at test time, so TLS peers can
// be checked for real instead of switching verification off.

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace kavo::test {

struct TestCa {
    QString caCertPath;      // PEM: the authority's certificate (trust this)
    QString caKeyPath;       // PEM: the authority's key
    QString serverCertPath;  // PEM: the server certificate, signed by the authority
    QString serverKeyPath;   // PEM: the server's key (no pass phrase)
    QString serverChainPath; // PEM: server certificate followed by the key (stunnel's "cert=")

    // Writes the files into dir. False with the openssl output in *error.
    bool create(const QString& dir, QString* error);

    QList<QSslCertificate> caCertificates() const;

    // Adds the authority to this process's default TLS configuration, so
    // every QNetworkAccessManager made afterwards trusts the server
    // certificate while still verifying it.
    void trustInThisProcess() const;
};

}  // namespace kavo::test
