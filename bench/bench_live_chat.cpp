// The Live page under a busy chat: a loopback Twitch chat server (a
// WebSocket server on its own thread) sends 200 messages a second for 30 s
// to the real page (offscreen, its preview running with the test picture),
// through the Twitch client and the chat hub. Figures, each against its
// budget: the longest stretch the GUI thread went without turning its event
// loop (50 ms: the window still answers), how long the slowest message took
// from the server to its row (1 s), and how many messages reached a row.
// First, the page idle with only the test picture: the CPU it costs, in
// cores (budget 0.10).
//
//   bench_live_chat [--seconds N] [--rate N] [--idle-seconds N]

#include "live/destination_store.h"
#include "live/live_page.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

using namespace kavo;

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Twitch's side, enough for the client: the join is confirmed, then chat
// lines go out on schedule, each carrying its number and the time it left.
class ChatServer : public QThread
{
public:
    ChatServer(int rate, double seconds) : m_rate(rate), m_seconds(seconds) {}
    quint16 port() const { return m_port.load(); }
    int sent() const { return m_sent.load(); }
    bool finished() const { return m_done.load(); }

protected:
    void run() override
    {
        QWebSocketServer server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            m_port.store(1);
            return;
        }
        QTimer sender;
        sender.setTimerType(Qt::PreciseTimer);
        sender.setInterval(5);
        QWebSocket* client = nullptr;
        QElapsedTimer clock;
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
            client = server.nextPendingConnection();
            QObject::connect(client, &QWebSocket::textMessageReceived, client, [&](const QString& text) {
                if (!text.startsWith(QLatin1String("JOIN #")))
                    return;
                client->sendTextMessage(QStringLiteral(":justinfan.tmi.twitch.tv 366 justinfan #bench :End of /NAMES list"));
                clock.start();
                sender.start();
            });
        });
        static const char* words[] = {"that", "was", "a", "great", "play", "again", "please", "🔥", "lol", "GG",
                                      "what", "a", "stream", "tonight"};
        QObject::connect(&sender, &QTimer::timeout, &server, [&] {
            const int total = int(m_rate * m_seconds);
            const int due = std::min(total, int(clock.nsecsElapsed() * m_rate / 1000000000));
            while (m_sent.load() < due) {
                const int i = m_sent.load();
                QString text = QStringLiteral("m%1 t%2").arg(i).arg(nowNs());
                // Lengths vary from a few words to lines that wrap twice.
                for (int w = 0; w < 3 + (i * 7) % 40; ++w)
                    text += QLatin1Char(' ') + QString::fromUtf8(words[(i + w) % 14]);
                client->sendTextMessage(QStringLiteral(":viewer%1!v@x PRIVMSG #bench :").arg(i % 97) + text);
                m_sent.fetch_add(1);
            }
            if (m_sent.load() >= total) {
                sender.stop();
                m_done.store(true);
            }
        });
        m_port.store(server.serverPort());
        exec();
        server.close();
    }

private:
    const int m_rate;
    const double m_seconds;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_sent{0};
    std::atomic<bool> m_done{false};
};

// Runs the event loop (asleep when there is nothing to do, as the program's
// own loop is) for the given time, or until done says so.
void runFor(double seconds, const std::function<bool()>& done = {})
{
    QEventLoop loop;
    QTimer::singleShot(qint64(seconds * 1000), &loop, &QEventLoop::quit);
    QTimer poll;
    if (done) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(50);
    }
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio bench"));
    double seconds = 30;
    int rate = 200;
    double idleSeconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[++i]);
        else if (qstrcmp(argv[i], "--rate") == 0)
            rate = std::atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::atof(argv[++i]);
    }

    LivePage page(nullptr);
    page.resize(1500, 900);
    page.show();
    page.findChild<QCheckBox*>(QStringLiteral("testPictureCheck"))->setChecked(true);
    page.startPreview();
    runFor(2.0); // the preview settles

    // The GUI thread's heartbeat: the longest gap between two turns.
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    qint64 last = nowNs();
    qint64 worstGap = 0;
    int gapsOver50 = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, &page, [&] {
        const qint64 now = nowNs();
        const qint64 gap = now - last;
        worstGap = std::max(worstGap, gap);
        gapsOver50 += gap > 50000000;
        last = now;
    });
    const auto startHeartbeat = [&] {
        worstGap = 0;
        gapsOver50 = 0;
        last = nowNs();
        heartbeat.start();
    };

    // The page idle: only the preview of the test picture. Its stretches are
    // what the machine's load alone costs the GUI thread.
    {
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuSeconds();
        startHeartbeat();
        runFor(idleSeconds);
        heartbeat.stop();
        const double cores = (cpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
        std::printf("idle page with the test picture: %.3f cores (%.2fx of 0.10); longest GUI stretch %.1f ms, "
                    "%d over 50 ms\n",
                    cores, cores / 0.10, double(worstGap) / 1e6, gapsOver50);
    }

    ChatServer server(rate, seconds);
    server.start();
    while (server.port() == 0)
        QThread::msleep(5);
    if (server.port() == 1) {
        std::fprintf(stderr, "the chat server couldn't listen\n");
        return 1;
    }
    qputenv("KAVO_TWITCH_CHAT_URL", QStringLiteral("ws://127.0.0.1:%1").arg(server.port()).toUtf8());

    auto* list = page.findChild<QListWidget*>(QStringLiteral("chatList"));
    const int total = int(rate * seconds);
    std::vector<char> shown(size_t(total), 0);
    int shownCount = 0;
    qint64 worstLatency = 0;
    std::vector<qint64> latencies;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &page, [&](const QModelIndex&, int first, int last) {
        const qint64 now = nowNs();
        for (int row = first; row <= last; ++row) {
            const QString text = list->item(row)->text();
            const qsizetype m = text.indexOf(QLatin1String("  m"));
            if (m < 0)
                continue;
            const QStringList parts = text.mid(m + 3).split(QLatin1Char(' '));
            if (parts.size() < 2)
                continue;
            const int index = parts[0].toInt();
            const qint64 sentAt = parts[1].mid(1).toLongLong();
            if (index < 0 || index >= total || shown[size_t(index)])
                continue;
            shown[size_t(index)] = 1;
            ++shownCount;
            latencies.push_back(now - sentAt);
            worstLatency = std::max(worstLatency, now - sentAt);
        }
    });

    Destination twitch = DestinationStore::makeDestination(QStringLiteral("twitch"));
    twitch.twitchChannel = QStringLiteral("bench");
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    page.chatHub().start({twitch});
    startHeartbeat();
    runFor(seconds + 30, [&] { return server.finished(); });
    // The last messages get their second to show.
    runFor(1.0);
    heartbeat.stop();
    const double busyCores = (cpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    page.chatHub().stop();
    server.quit();
    server.wait();

    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies.empty() ? 0 : double(latencies[size_t(double(latencies.size() - 1) * 0.99)]) / 1e6;
    std::printf("chat at %d messages/s for %.0f s: %d of %d sent, %d shown\n", rate, seconds, server.sent(), total,
                shownCount);
    std::printf("longest GUI stretch: %.1f ms (%.2fx of 50 ms), %d stretches over 50 ms\n", double(worstGap) / 1e6,
                double(worstGap) / 50e6, gapsOver50);
    std::printf("slowest message to its row: %.0f ms (%.2fx of 1 s), p99 %.0f ms\n", double(worstLatency) / 1e6,
                double(worstLatency) / 1e9, p99);
    std::printf("CPU while the chat ran: %.2f cores\n", busyCores);
    return 0;
}
