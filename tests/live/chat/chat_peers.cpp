/*
 * Runs the loopback peers that stand in for the chat services and records what a client reports.
 * startChatPeer launches a script under its interpreter, and fetchJson later asks that peer over
 * HTTP for its record or gives it a plan. ClientLog fills its two lists from the client's signals,
 * so its wait methods have to keep the event loop running. clientTimer and fireNow let a test read
 * a client's pause and then cut it short.
 */
#include "chat_peers.h"

#include "core/http_client.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

namespace kavo::test {

bool startChatPeer(ServerProcess& process, const QString& script, quint16 port, const QStringList& extraArgs,
                   QString* error)
{
    const QString path = QStringLiteral(KAVO_SOURCE_DIR "/tests/live/chat/") + script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString program;
    if (script.endsWith(QLatin1String(".py"))) {
        program = findProgram(QStringLiteral("python3"));
    } else {
        program = findProgram(QStringLiteral("node"));
        QString modules = env.value(QStringLiteral("KAVO_TEST_NODE_MODULES"));
        if (modules.isEmpty())
            modules = QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules");
        // Node's require looks in NODE_PATH too, so the script finds its packages although they
        // live outside its own folder.
        env.insert(QStringLiteral("NODE_PATH"), modules);
    }
    if (program.isEmpty()) {
        // Callers may pass a null error pointer; the false result still tells them the peer didn't
        // start.
        if (error)
            *error = QStringLiteral("The interpreter for %1 isn't installed.").arg(script);
        return false;
    }
    return process.start(program, QStringList{path, QString::number(port)} + extraArgs, {port}, error, 15000, {}, env);
}

QJsonDocument fetchJson(quint16 port, const QString& path)
{
    HttpClient http;
    const HttpResponse response =
        http.request("GET", QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)), {}, {}, 10);
    return QJsonDocument::fromJson(response.body);
}

ClientLog::ClientLog(ChatClient& client)
{
    connect(&client, &ChatClient::status, this,
            [this](ChatClient::State state, const QString& text) { statuses.append({state, text}); });
    connect(&client, &ChatClient::message, this, [this](const ChatMessage& m) { messages.append(m); });
}

QStringList ClientLog::statusTexts() const
{
    QStringList out;
    for (const Status& s : statuses)
        out << s.text;
    return out;
}

int ClientLog::waitForStatus(const QString& text, int from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The log is searched before the deadline is checked, so a status that has already arrived
        // is found even with a timeout of 0.
        for (int i = from; i < statuses.size(); ++i) {
            if (statuses[i].text == text)
                return i;
        }
        if (deadline.hasExpired())
            return -1;
        // Handles events while it waits, which lets the client's sockets and timers go on and new
        // statuses arrive.
        QTest::qWait(20);
    }
}

bool ClientLog::waitForMessages(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (messages.size() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

QTimer* clientTimer(QObject& client, const char* name)
{
    return client.findChild<QTimer*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

void fireNow(QTimer* timer)
{
    // start(0) overwrites the interval, so read it first. A stopped timer stays stopped, or the
    // test would set off a reconnect the client hadn't planned.
    if (timer && timer->isActive())
        timer->start(0);
}

}  // namespace kavo::test
