// One reply asking for many calls of a cheap tool, run by a conversation
// whose chat panel is on screen, against the loopback stand-in of each
// service: the first reply holds the calls, the second one ends the turn.
//
// Reported: the longest stretch the GUI thread spent without turning its
// event loop (a 2 ms heartbeat timer measures the gaps; the goal is under
// 100 ms), and the time of the whole turn. The peer is the bare work of the
// turn's tools and lines: the same calls on the same tool host and as many
// lines added to a list widget of the same look, in one loop. The ratio is
// turn / peer.
//
// Arguments: the number of calls (default 1000).

#include "assistant/api_fake.h"

#include "assistant/assistant_chat.h"
#include "assistant/chat_panel.h"
#include "support/peer_run.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace kavo;
using kavo::test::ApiFake;

namespace {

class CheapHost : public ToolHost {
public:
    QJsonArray tools() override { return catalogue; }
    QJsonObject call(const QString& name, const QJsonObject&) override
    {
        ++calls;
        return wire::toolResult(name + QStringLiteral(" done."), false);
    }
    QJsonArray catalogue = EditorTools(nullptr).tools();
    int calls = 0;
};

QList<std::tuple<QString, QString, QJsonObject>> toolUses(int count)
{
    QList<std::tuple<QString, QString, QJsonObject>> uses;
    for (int i = 0; i < count; ++i)
        uses.append({QStringLiteral("call_%1").arg(i), QStringLiteral("seek"), QJsonObject{{"time", i % 60}}});
    return uses;
}

struct Figures {
    double longestStretchMs = 0;
    double turnMs = 0;
    int calls = 0;
};

Figures runTurn(ApiFake& fake, int provider, int count)
{
    const QByteArray path = provider == AssistantChat::Claude ? "/v1/messages" : "/v1/chat/completions";
    fake.reset();
    fake.enqueue(path, provider == AssistantChat::Claude ? ApiFake::claudeTools(toolUses(count))
                                                         : ApiFake::openaiTools(toolUses(count)));
    fake.enqueue(path, provider == AssistantChat::Claude ? ApiFake::claudeText("Done.") : ApiFake::openaiText("Done."));

    CheapHost host;
    AssistantChat chat(provider, &host);
    QWidget window;
    window.resize(420, 900);
    auto* panel = new ChatPanel(&chat, AssistantChat::providerColor(provider), &window);
    panel->resize(window.size());
    window.show();

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(2);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });

    QEventLoop done;
    bool started = false;
    QObject::connect(&chat, &AssistantChat::changed, &done, [&] {
        started = started || chat.busy();
        if (started && !chat.busy())
            done.quit();
    });
    clock.start();
    heartbeat.start();
    // As the Send button does: the turn starts from the event loop.
    QTimer::singleShot(0, &chat, [&chat] { chat.send(QStringLiteral("Seek around")); });
    QTimer::singleShot(600000, &done, &QEventLoop::quit);
    done.exec();
    const qint64 end = clock.nsecsElapsed();
    heartbeat.stop();
    longest = std::max(longest, end - lastTick);
    return {longest / 1e6, end / 1e6, host.calls};
}

// The same calls and lines without the conversation around them.
double peerMs(int provider, int count)
{
    CheapHost host;
    QWidget window;
    window.resize(420, 900);
    auto* list = new QListWidget(&window);
    list->setWordWrap(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setStyleSheet(QStringLiteral("QListWidget { color: %1; }").arg(AssistantChat::providerColor(provider)));
    list->resize(window.size());
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (const auto& [id, name, input] : toolUses(count)) {
        host.call(name, input);
        auto* item = new QListWidgetItem(QStringLiteral("⚙ ") + name, list);
        item->setForeground(QColor("#9A9AA6"));
    }
    list->scrollToBottom();
    QCoreApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    // The API keys stay in this program's memory, out of any keyring.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    const int count = std::max(1, app.arguments().value(1, QStringLiteral("1000")).toInt());

    ApiFake fake;
    if (!fake.listen()) {
        std::fprintf(stderr, "The loopback stand-in couldn't listen.\n");
        return 1;
    }
    qputenv("KAVO_ANTHROPIC_URL", fake.origin().toUtf8());
    qputenv("KAVO_OPENAI_URL", fake.origin().toUtf8());
    AssistantChat::setApiKey(AssistantChat::Claude, QStringLiteral("sk-ant-bench"));
    AssistantChat::setApiKey(AssistantChat::ChatGPT, QStringLiteral("sk-proj-bench"));

    for (const int provider : {int(AssistantChat::Claude), int(AssistantChat::ChatGPT)}) {
        const Figures ours = runTurn(fake, provider, count);
        const double peer = bench::bestOf(3, [&] { return peerMs(provider, count); });
        std::printf("%-8s %d calls (%d ran)   longest GUI stretch %8.1f ms   turn %8.1f ms   "
                    "bare calls and lines %7.1f ms   ratio %6.2f\n",
                    qPrintable(AssistantChat::providerName(provider)), count, ours.calls, ours.longestStretchMs,
                    ours.turnMs, peer, peer > 0 ? ours.turnMs / peer : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
