/*
 * Reads Twitch's IRC lines without keeping any state. splitIrc cuts a line into tags, prefix,
 * command and params, and parseLine builds on it to turn a PRIVMSG into a chat message, with the
 * author and any bits taken from the tags. The channel clean-up and the reconnect pause serve the
 * client directly.
 */
#include "live/chat/twitch_lines.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace kavo::twitch {

namespace {

const QString kDomain = QStringLiteral("twitch.tv");

// Splits "bits=100;mod" into bits → "100" and mod → an empty value. Only the first "=" of a piece
// separates, so a value may hold more of them.
QHash<QString, QString> readTags(const QString& text)
{
    QHash<QString, QString> tags;
    for (const QString& piece : text.split(QLatin1Char(';'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            tags.insert(piece, QString());
        else
            tags.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return tags;
}

}  // namespace

std::optional<IrcLine> splitIrc(const QString& line)
{
    // "@bits=5 :ann!ann@host PRIVMSG #room :hi all" gives tags "bits=5", prefix "ann!ann@host",
    // command "PRIVMSG" and params "#room :hi all".
    IrcLine out;
    QStringView rest(line);
    // Cuts the next word off rest along with the one space after it. With no space left, the word
    // is all that remains and rest becomes empty.
    auto takeWord = [&rest]() {
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        QStringView word = space < 0 ? rest : rest.left(space);
        rest = space < 0 ? QStringView() : rest.mid(space + 1);
        return word;
    };
    if (rest.startsWith(QLatin1Char('@')))
        out.tags = takeWord().mid(1).toString();
    // takeWord removes a single space; a second one would make the next word empty and hide the
    // prefix or command.
    while (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);
    if (rest.startsWith(QLatin1Char(':')))
        out.prefix = takeWord().mid(1).toString();
    while (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);
    out.command = takeWord().toString();
    if (out.command.isEmpty())
        return std::nullopt;
    out.params = rest.toString();
    return out;
}

QString normalizeChannel(const QString& input)
{
    QString text = input.trimmed().toLower();
    const qsizetype at = text.indexOf(kDomain + QLatin1Char('/'));
    if (at >= 0)
        text = text.mid(at + kDomain.size() + 1);
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[/?]")));
    if (end >= 0)
        text = text.left(end);
    qsizetype lead = 0;
    while (lead < text.size() && (text[lead] == QLatin1Char('@') || text[lead] == QLatin1Char('#')))
        ++lead;
    text = text.mid(lead);
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == QLatin1Char('_'))
            out += c;
    }
    return out;
}

std::optional<ChatMessage> parseLine(const QString& line)
{
    const auto irc = splitIrc(line);
    if (!irc || irc->command != QLatin1String("PRIVMSG") || irc->prefix.isEmpty())
        return std::nullopt;
    // A viewer's prefix has the form "nick!user@host"; one without "!" is no viewer's and gives no
    // message.
    const qsizetype bang = irc->prefix.indexOf(QLatin1Char('!'));
    if (bang < 0)
        return std::nullopt;
    const QString nick = irc->prefix.left(bang);
    // "#channel :text": the text is everything after the first ":" that
    // follows the channel.
    if (!irc->params.startsWith(QLatin1Char('#')))
        return std::nullopt;
    const qsizetype colon = irc->params.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    QString text = irc->params.mid(colon + 1);
    // A "/me waves" arrives as "ACTION waves" between two 0x01 characters; only "waves" is kept.
    const QString action = QStringLiteral("\u0001ACTION ");
    if (text.startsWith(action))
        text = text.mid(action.size()).remove(QChar(0x0001));

    const QHash<QString, QString> tags = readTags(irc->tags);
    const QString displayName = irc->tags.isEmpty() ? QString() : tags.value(QStringLiteral("display-name"));
    ChatMessage message;
    message.platform = QStringLiteral("twitch");
    // The display name may be missing or empty; the login name then stands in.
    message.author = displayName.isEmpty() ? nick : displayName;
    message.text = text;
    if (message.author.isEmpty() || message.text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Without a bits tag the value is empty, toInt reports failure and the message keeps its
    // default kind.
    const int bits = tags.value(QStringLiteral("bits")).toInt(&ok, 10);
    if (ok && bits > 0) {
        message.kind = ChatMessage::Gift;
        message.amount = bits;
    }
    // The local time at which the line is read, not one sent by Twitch.
    message.time = QDateTime::currentDateTime();
    return message;
}

int reconnectDelaySeconds(int attempts)
{
    // 2^attempts overflows an int after 30 drops; the cap is reached at 5.
    if (attempts >= 5)
        return 30;
    // An attempts of 0 or less counts as 1, so the shift is never negative and the pause is at
    // least 2 s.
    return 1 << std::max(attempts, 1);
}

}  // namespace kavo::twitch
