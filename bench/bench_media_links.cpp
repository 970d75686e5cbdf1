// Reading the picture and video links of one generation answer that holds
// 20,000 of them (every one listed twice, as a real answer repeats the links
// of its preview and its result), through kavo::wire::higgsfield::mediaURLs.
//
// The peer is the least any reader must do with the same answer: finding
// every link with the same pattern and making a QUrl of each. The ratio to
// the peer is printed, for 2,000 and for 20,000 links: a reader in linear
// time keeps the same ratio at both sizes, a quadratic duplicate check shows
// as a ratio ten times larger at the larger size.

#include "assistant/higgsfield_tools.h"
#include "support/median_time.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <vector>

using kavo::bench::medianMillis;

namespace {

QJsonObject answerWith(int links)
{
    QString text;
    QJsonArray items;
    for (int i = 0; i < links; ++i) {
        const QString url = QStringLiteral("https://cdn.example/jobs/%1/result-%2.mp4").arg(i / 100).arg(i);
        text += url + QLatin1Char(' ');
        items.append(QJsonObject{{"url", url}, {"preview", url}});
    }
    return {{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
            {"structuredContent", QJsonObject{{"results", items}}}};
}

// One size: our time, the peer's, and their ratio; false when a link is lost.
bool measure(int links, double* ratio)
{
    const QJsonObject answer = answerWith(links);
    qsizetype found = 0;
    const double ours = medianMillis(5, [&] { found = kavo::wire::higgsfield::mediaURLs(answer).size(); });
    const QString text = answer.value("content").toArray().at(0).toObject().value("text").toString();
    const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s"'<>()\[\]{},]+)"));
    qsizetype peerFound = 0;
    const double peer = medianMillis(5, [&] {
        std::vector<QUrl> urls;
        auto it = pattern.globalMatch(text);
        while (it.hasNext())
            urls.emplace_back(it.next().captured(0), QUrl::TolerantMode);
        peerFound = qsizetype(urls.size());
    });
    *ratio = ours / peer;
    std::printf("%6d links: mediaURLs %8.1f ms   pattern and QUrl alone %8.1f ms   ratio %.2f\n", links, ours, peer,
                *ratio);
    return found == links && peerFound == links;
}

} // namespace

int main()
{
    double small = 0;
    double large = 0;
    const bool ok = measure(2000, &small) && measure(20000, &large);
    std::printf("growth of the ratio from 2,000 to 20,000 links: %.2f (linear: about 1, quadratic: about 10)\n",
                large / small);
    return ok ? 0 : 1;
}
