/*
 * Builds an nginx configuration around the caller's http and rtmp text, runs nginx on it through
 * ServerProcess and reads the logs back when the start fails. start() ends an earlier run before
 * it touches the folder, and keeps the folder's path because errorLog() looks there, also after a
 * failure or a stop.
 */
#include "support/nginx_server.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace kavo::test {

bool NginxServer::start(const QString& dir, const Config& config, const QList<quint16>& ports, QString* error)
{
    stop();
    dir_ = dir;
    const QDir d(dir);
    for (const char* sub : {"logs", "temp"})
        d.mkpath(QString::fromLatin1(sub));

    // The order of the pieces matters: nginx refuses a load_module that comes after the events
    // block.
    QString conf;
    if (!config.rtmp.isEmpty())
        conf += QStringLiteral("load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n");
    // As root, nginx would switch to an unprivileged user that can't reach the
    // test's folder.
    if (geteuid() == 0)
        conf += QStringLiteral("user root root;\n");
    // In daemon mode the started process would fork and exit, and ServerProcess would take the
    // server for dead. Without a master there is also just one process to terminate.
    conf += QStringLiteral(
        "daemon off;\n"
        "master_process off;\n"
        "worker_processes 1;\n"
        "pid %1/nginx.pid;\n"
        "error_log %1/logs/error.log info;\n"
        "events { worker_connections 256; }\n").arg(dir);
    if (!config.http.isEmpty()) {
        conf += QStringLiteral(
            "http {\n"
            "  access_log %1/logs/access.log;\n"
            "  client_body_temp_path %1/temp/body;\n"
            "  proxy_temp_path %1/temp/proxy;\n"
            "  fastcgi_temp_path %1/temp/fastcgi;\n"
            "  uwsgi_temp_path %1/temp/uwsgi;\n"
            "  scgi_temp_path %1/temp/scgi;\n"
            "  default_type application/octet-stream;\n").arg(dir);
        if (QFile::exists(QStringLiteral("/etc/nginx/mime.types")))
            conf += QStringLiteral("  include /etc/nginx/mime.types;\n");
        // Added after arg() has run, so a %1 in the caller's text isn't taken for a placeholder.
        conf += config.http;
        conf += QStringLiteral("\n}\n");
    }
    if (!config.rtmp.isEmpty())
        conf += QStringLiteral("rtmp {\n") + config.rtmp + QStringLiteral("\n}\n");

    const QString confPath = d.filePath(QStringLiteral("nginx.conf"));
    QFile file(confPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Closing flushes the buffered text, so nginx reads the whole configuration.
    file.close();

    const QString nginx = findProgram(QStringLiteral("nginx"));
    if (nginx.isEmpty()) {
        if (error)
            *error = QStringLiteral("nginx is not installed.");
        return false;
    }
    // -e sets the log used before the configuration is read, so nothing is
    // written to the system's log folder.
    QString startError;
    if (process_.start(nginx,
                       {QStringLiteral("-p"), dir + QLatin1Char('/'), QStringLiteral("-e"),
                        d.filePath(QStringLiteral("logs/startup.log")), QStringLiteral("-c"), confPath},
                       ports, &startError))
        return true;
    if (error)
        *error = startError + QStringLiteral("\nError log:\n") + errorLog();
    return false;
}

void NginxServer::stop()
{
    process_.stop();
}

QString NginxServer::errorLog() const
{
    QString text;
    // The startup log comes first to keep the messages in order; a log that can't be opened is
    // skipped, so the result may be empty.
    for (const char* name : {"logs/startup.log", "logs/error.log"}) {
        QFile file(QDir(dir_).filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

}  // namespace kavo::test
