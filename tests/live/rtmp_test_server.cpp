/*
 * Runs nginx as a recording RTMP server, and stunnel as a TLS front that forwards to a given local
 * port. Both pick their ports at the first start and keep them, so a client can reconnect to the
 * same address after a restart. Streams sent to url() end up as files that recordings() lists.
 * Pausing and resuming work through signals to the process named in nginx's pid file.
 */
#include "rtmp_test_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <csignal>

namespace kavo::test {

RtmpTestServer::RtmpTestServer() : m_dir(makeTempDir()) {}

bool RtmpTestServer::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("No temporary folder for nginx.");
        return false;
    }
    // Succeeds as well when the folder is already there, so a restart keeps the earlier
    // recordings.
    QDir(m_dir.path()).mkpath(QStringLiteral("records"));
    if (m_port == 0)
        m_port = freePort();
    // record_unique names each file name-<unix time>.flv, so a publication
    // after a restart doesn't overwrite the one before.
    NginxServer::Config config;
    config.rtmp = QStringLiteral(
        "  access_log %1/logs/rtmp_access.log;\n"
        "  server {\n"
        "    listen 127.0.0.1:%2;\n"
        "    application live {\n"
        "      live on;\n"
        "      record all;\n"
        "      record_path %1/records;\n"
        "      record_unique on;\n"
        "    }\n"
        "  }\n").arg(m_dir.path()).arg(m_port);
    return m_server.start(m_dir.path(), config, {m_port}, error);
}

void RtmpTestServer::stop()
{
    // A process halted by pause() can't act on a request to quit until it is continued. For a
    // running one this changes nothing.
    signal(SIGCONT);
    m_server.stop();
}

void RtmpTestServer::signal(int number)
{
    if (!m_server.isRunning())
        return;
    QFile pidFile(QDir(m_dir.path()).filePath(QStringLiteral("nginx.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
    // Unreadable content converts to 0, and kill() with 0 would signal the test's own process
    // group.
    if (pid > 0)
        ::kill(pid, number);
}

void RtmpTestServer::pause()
{
    signal(SIGSTOP);
}

void RtmpTestServer::resume()
{
    signal(SIGCONT);
}

QString RtmpTestServer::url() const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_port);
}

QStringList RtmpTestServer::recordings(const QString& streamName) const
{
    QDir records(QDir(m_dir.path()).filePath(QStringLiteral("records")));
    // The names end in a Unix time, so sorting by name lists one stream's recordings from oldest
    // to newest.
    const QFileInfoList files =
        records.entryInfoList({streamName + QStringLiteral("-*.flv")}, QDir::Files, QDir::Name);
    QStringList paths;
    for (const QFileInfo& info : files)
        paths << info.absoluteFilePath();
    return paths;
}

TlsTestTunnel::TlsTestTunnel() : m_dir(makeTempDir()) {}

bool TlsTestTunnel::start(quint16 targetPort, const QString& certFile, const QString& keyFile, QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("No temporary folder for stunnel.");
        return false;
    }
    if (m_port == 0) {
        m_port = freePort();
        m_otherPort = freePort();
    }
    // Foreground mode keeps stunnel a direct child that can be stopped, and an empty pid setting
    // means no pid file.
    QString config = QStringLiteral("foreground = yes\npid =\ndebug = 4\n");
    const QString service = QStringLiteral("[%1]\naccept = %2:%3\nconnect = 127.0.0.1:%4\ncert = %5\nkey = %6\n");
    config += service.arg(QStringLiteral("rtmps"), QStringLiteral("127.0.0.1")).arg(m_port).arg(targetPort).arg(certFile, keyFile);
    // The same certificate and target on a second loopback address.
    config += service.arg(QStringLiteral("rtmps-other-address"), QStringLiteral("127.0.0.2"))
                  .arg(m_otherPort).arg(targetPort).arg(certFile, keyFile);
    const QString configPath = QDir(m_dir.path()).filePath(QStringLiteral("stunnel.conf"));
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        *error = file.errorString();
        return false;
    }
    file.close();
    const QString stunnel = findProgram(QStringLiteral("stunnel4"));
    if (stunnel.isEmpty()) {
        *error = QStringLiteral("stunnel4 is not installed.");
        return false;
    }
    if (!m_process.start(stunnel, {configPath}, {m_port}, error))
        return false;
    // The start above was given only the first port, so the second listener is checked here on its
    // own address.
    if (!waitForPort(m_otherPort, 5000, QStringLiteral("127.0.0.2"))) {
        *error = QStringLiteral("stunnel doesn't listen on 127.0.0.2: ") + m_process.output();
        return false;
    }
    return true;
}

void TlsTestTunnel::stop()
{
    m_process.stop();
}

} // namespace kavo::test
