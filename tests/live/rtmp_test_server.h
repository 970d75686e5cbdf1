#pragma once

#include "support/nginx_server.h"
#include "support/process_helpers.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavo::test {

// nginx with its RTMP module on 127.0.0.1, recording every stream it
// receives in application "live" as FLV files, one file per publication.
class RtmpTestServer
{
public:
    RtmpTestServer();

    bool start(QString* error);   // a free port the first time, the same port after a stop
    void stop();
    void pause();                 // holds the process still (SIGSTOP): a stalled server
    void resume();

    quint16 port() const { return m_port; }
    QString url() const;          // rtmp://127.0.0.1:port/live
    // The recordings of one stream name, oldest first.
    QStringList recordings(const QString& streamName) const;

private:
    void signal(int number);

    QTemporaryDir m_dir;
    NginxServer m_server;
    quint16 m_port = 0;
};

// stunnel in front of a TCP port: TLS on 127.0.0.1:port() and, with the same
// certificate, on 127.0.0.2:otherAddressPort(), an address the certificate
// doesn't name.
class TlsTestTunnel
{
public:
    TlsTestTunnel();

    bool start(quint16 targetPort, const QString& certFile, const QString& keyFile, QString* error);
    void stop();
    quint16 port() const { return m_port; }
    quint16 otherAddressPort() const { return m_otherPort; }

private:
    QTemporaryDir m_dir;
    ServerProcess m_process;
    quint16 m_port = 0;
    quint16 m_otherPort = 0;
};

} // namespace kavo::test
