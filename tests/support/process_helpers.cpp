/*
 * Finds ports, folders and programs for tests, and runs child processes with blocking waits, so no
 * event loop is needed. ServerProcess::start() launches the program and then polls its ports with
 * waitForPort(), giving up early when the process dies. Output is collected in output_ whenever
 * output() or stop() drains the process, so it stays readable after the end; the next start()
 * clears it.
 */
#include "support/process_helpers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kavo::test {

quint16 freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose; a result of 0 means that listening failed.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs, const QString& host)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(host, port);
        // A refused connection fails at once, so the sleep below spaces out the attempts. An
        // attempt begun just before the deadline still runs to its end, so the call can overrun by
        // about 300 ms.
        if (socket.waitForConnected(250)) {
            socket.disconnectFromHost();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

QString tempRoot()
{
    const QString fromEnv = qEnvironmentVariable("KAVO_TEST_TMP");
    if (!fromEnv.isEmpty() && QDir().mkpath(fromEnv))
        return fromEnv;
    return QDir::tempPath();
}

QTemporaryDir makeTempDir()
{
    // Unix socket paths are short; keep the name itself short too.
    return QTemporaryDir(tempRoot() + QStringLiteral("/kt-XXXXXX"));
}

QString findProgram(const QString& name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
    return found;
}

ServerProcess::ServerProcess()
{
    proc_.setProcessChannelMode(QProcess::MergedChannels);
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QString& program, const QStringList& args, const QList<quint16>& ports,
                          QString* error, int timeoutMs, const QString& workingDir,
                          const QProcessEnvironment& env)
{
    // stop() may append the old run's last output, so clearing has to come second.
    stop();
    output_.clear();
    if (!workingDir.isEmpty())
        proc_.setWorkingDirectory(workingDir);
    proc_.setProcessEnvironment(env);
    proc_.start(program, args);
    if (!proc_.waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("%1 did not start: %2").arg(program, proc_.errorString());
        return false;
    }
    // One deadline covers all ports together: with 15000 ms and a first port up after 9000, the
    // second has 6000 left.
    QDeadlineTimer deadline(timeoutMs);
    for (quint16 port : ports) {
        bool up = false;
        while (!deadline.hasExpired() && proc_.state() == QProcess::Running) {
            if (waitForPort(port, 200)) {
                up = true;
                break;
            }
            // Without an event loop, QProcess notices output and the child's exit inside its
            // waitFor functions. This call keeps state() current for the loop's condition and
            // empties the pipe, which could otherwise fill up and block the child.
            proc_.waitForReadyRead(50);
        }
        if (!up) {
            // Taken before stop(), so the message shows what the process said up to the failure,
            // not its shutdown output.
            const QString out = output();
            stop();
            if (error)
                *error = QStringLiteral("%1 is not listening on port %2. Its output:\n%3")
                             .arg(program).arg(port).arg(out);
            return false;
        }
    }
    return true;
}

void ServerProcess::stop()
{
    if (proc_.state() == QProcess::NotRunning)
        return;
    proc_.terminate();
    if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    output_ += proc_.readAll();
}

bool ServerProcess::isRunning() const
{
    return proc_.state() == QProcess::Running;
}

QString ServerProcess::output()
{
    output_ += proc_.readAll();
    return QString::fromLocal8Bit(output_);
}

bool runProgram(const QString& program, const QStringList& args, QString* output, int timeoutMs)
{
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(program, args);
    const bool finished = proc.waitForStarted(5000) && proc.waitForFinished(timeoutMs);
    if (!finished) {
        proc.kill();
        proc.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromLocal8Bit(proc.readAll());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return finished && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

}  // namespace kavo::test
