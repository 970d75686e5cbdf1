#pragma once

// nginx run by a test in its own folder: one foreground process, its pid,
// logs and temporary files inside that folder, stopped with the object.

#include "support/process_helpers.h"

#include <QList>
#include <QString>

namespace kavo::test {

class NginxServer {
public:
    // The contents of the http { } and rtmp { } blocks; an empty text leaves
    // the block out (the RTMP module is loaded only when rtmp is given).
    // Paths in them may be relative to the server's folder.
    struct Config {
        QString http;
        QString rtmp;
    };

    // Writes nginx.conf into dir, starts nginx and waits until every port
    // listens. False with nginx's output and error log in *error.
    bool start(const QString& dir, const Config& config, const QList<quint16>& ports, QString* error);
    void stop();
    bool isRunning() const { return process_.isRunning(); }
    QString errorLog() const;
    QString folder() const { return dir_; }

private:
    ServerProcess process_;
    QString dir_;
};

}  // namespace kavo::test
