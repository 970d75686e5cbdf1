// Reading a Model Context Protocol answer that arrives as a server-sent-event
// stream: 10 MB in 1,000 events (each a JSON-RPC notification of about 10 kB,
// the last one the answer), through kavo::wire::rpcMessages.
//
// The peer is the least any reader must do with the same bytes: decoding the
// 1,000 JSON texts alone, already cut out of the stream. The goal is under
// 50 ms for the whole stream; the ratio to the peer is printed.

#include "assistant/mcp_messages.h"
#include "support/median_time.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <vector>

using kavo::bench::medianMillis;

namespace {

constexpr int kEvents = 1000;

QByteArray eventText(int i)
{
    const QByteArray filler(10 * 1024 - 120, 'x');
    const QByteArray id = QByteArray::number(i);
    if (i == kEvents - 1)
        return R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":")" + filler + R"("}]}})";
    return R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":")" + id + filler
           + R"("}})";
}

} // namespace

int main()
{
    QByteArray stream;
    std::vector<QByteArray> texts;
    for (int i = 0; i < kEvents; ++i) {
        texts.push_back(eventText(i));
        stream += "event: message\nid: " + QByteArray::number(i) + "\ndata: " + texts.back() + "\n\n";
    }
    std::size_t found = 0;
    const double ours = medianMillis(15, [&] {
        const QList<QJsonObject> messages = kavo::wire::rpcMessages(stream, QStringLiteral("text/event-stream"));
        found = messages.size() + (kavo::wire::rpcResponse(7, messages) ? 1 : 0);
    });
    const double peer = medianMillis(15, [&] {
        std::size_t n = 0;
        for (const QByteArray& text : texts)
            n += QJsonDocument::fromJson(text).isObject() ? 1 : 0;
        if (n != std::size_t(kEvents))
            std::printf("peer parse failed\n");
    });
    std::printf("SSE stream of %.1f MB in %d events: %d messages and the answer found\n", stream.size() / 1e6,
                kEvents, int(found) - 1);
    std::printf("rpcMessages %8.1f ms   JSON texts alone %8.1f ms   ratio %.2f   (goal under 50 ms: %s)\n", ours, peer,
                ours / peer, ours < 50 ? "met" : "missed");
    return found == std::size_t(kEvents) + 1 ? 0 : 1;
}
