#pragma once

// Helpers for tests that run real peers (web servers, RTMP servers, TLS
// tunnels) as child processes on free loopback ports in private folders.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavo::test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago. The port is
// released before returning, so a server started right after can bind it.
quint16 freePort();

// True once something accepts TCP connections on host:port, false when
// timeoutMs passes first.
bool waitForPort(quint16 port, int timeoutMs = 10000, const QString& host = QStringLiteral("127.0.0.1"));

// The folder under which tests keep their temporary files: $KAVO_TEST_TMP
// (set by CTest to a folder in the build tree) or the system temp folder.
QString tempRoot();

// A new private folder under tempRoot(), removed when the object goes away.
// Check isValid() before use.
QTemporaryDir makeTempDir();

// The full path of a program, also looked up in the sbin folders, which are
// often not on a test's PATH; empty when it isn't installed.
QString findProgram(const QString& name);

// A child process that serves on one or more ports. The destructor stops it.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts program with args and waits until every port accepts
    // connections. On failure the process is stopped and *error (when given)
    // says why, with the process's own output.
    bool start(const QString& program, const QStringList& args, const QList<quint16>& ports,
               QString* error, int timeoutMs = 15000, const QString& workingDir = {},
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    // Terminates the process, killing it when it doesn't end within a few
    // seconds. Safe to call when it isn't running.
    void stop();

    bool isRunning() const;
    // Everything the process printed so far (stdout and stderr merged).
    QString output();
    QProcess& process() { return proc_; }

private:
    QProcess proc_;
    QByteArray output_;
};

// Runs program to the end; true when it exits with status 0 within timeoutMs.
// *output (when given) receives stdout and stderr merged.
bool runProgram(const QString& program, const QStringList& args, QString* output = nullptr,
                int timeoutMs = 60000);

}  // namespace kavo::test
