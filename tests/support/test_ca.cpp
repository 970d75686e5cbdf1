/*
 * Runs the openssl command to make a short-lived EC authority and a server certificate signed by
 * it, then lets Qt's TLS code trust that authority. create() sets the paths and writes the files
 * in a fixed order: the signing step needs the authority's files, the request and the extension
 * file, so the first failure ends it. The const methods read what create() wrote through
 * caCertPath, so they are of use once it has succeeded.
 */
#include "support/test_ca.h"

#include "support/process_helpers.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSslConfiguration>

namespace kavo::test {

namespace {

bool openssl(const QStringList& args, QString* error)
{
    QString output;
    if (runProgram(QStringLiteral("openssl"), args, &output))
        return true;
    // The first argument is the openssl subcommand, such as req or x509. value(0) gives an empty
    // string for an empty list, where at(0) would assert.
    if (error)
        *error = QStringLiteral("openssl %1 failed: %2").arg(args.value(0), output);
    return false;
}

bool writeText(const QString& path, const QByteArray& text, QString* error)
{
    QFile file(path);
    // write() returns the number of bytes it took, or -1, so a short write counts as a failure
    // too.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

}  // namespace

bool TestCa::create(const QString& dir, QString* error)
{
    const QDir d(dir);
    caCertPath = d.filePath(QStringLiteral("ca.crt"));
    caKeyPath = d.filePath(QStringLiteral("ca.key"));
    serverCertPath = d.filePath(QStringLiteral("server.crt"));
    serverKeyPath = d.filePath(QStringLiteral("server.key"));
    serverChainPath = d.filePath(QStringLiteral("server.pem"));
    const QString csr = d.filePath(QStringLiteral("server.csr"));
    const QString ext = d.filePath(QStringLiteral("server.ext"));

    // Shared by both req calls. -nodes leaves the private keys unencrypted, so no later step stops
    // to ask for a pass phrase.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // With -x509, req writes a self-signed certificate instead of a request. CA:TRUE and
    // keyCertSign are what let a verifier accept it as the issuer of another certificate.
    if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                     QStringList{QStringLiteral("-keyout"), caKeyPath, QStringLiteral("-out"), caCertPath,
                                 QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=Kavo Test Authority"), QStringLiteral("-addext"),
                                 QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                 error))
        return false;
    if (!openssl(QStringList{QStringLiteral("req")} + ecKey +
                     QStringList{QStringLiteral("-keyout"), serverKeyPath, QStringLiteral("-out"), csr,
                                 QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                 error))
        return false;
    if (!writeText(ext,
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                   "basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n",
                   error))
        return false;
    // The upper bound is exclusive, so the serial lies between 1 and 1073741823. Giving it with
    // -set_serial also spares openssl a serial file.
    const QString serial = QString::number(QRandomGenerator::global()->bounded(1, 1 << 30));
    if (!openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                  caCertPath, QStringLiteral("-CAkey"), caKeyPath, QStringLiteral("-set_serial"), serial,
                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext,
                  QStringLiteral("-out"), serverCertPath},
                 error))
        return false;

    QFile cert(serverCertPath);
    QFile key(serverKeyPath);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The new certificate can't be read back.");
        return false;
    }
    return writeText(serverChainPath, cert.readAll() + key.readAll(), error);
}

QList<QSslCertificate> TestCa::caCertificates() const
{
    // A missing or unreadable file gives an empty list and no error.
    return QSslCertificate::fromPath(caCertPath, QSsl::Pem);
}

void TestCa::trustInThisProcess() const
{
    // defaultConfiguration() returns a copy, so the change takes effect when it is set again.
    // Adding keeps the authorities already in the list.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(caCertificates());
    QSslConfiguration::setDefaultConfiguration(config);
}

}  // namespace kavo::test
