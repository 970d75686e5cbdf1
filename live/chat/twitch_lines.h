#pragma once

// Twitch chat speaks IRC over a WebSocket. These pure functions read its
// lines; the client (twitch_chat.h) acts on them.

#include "live/chat/chat_message.h"

#include <QString>

#include <optional>

namespace kavo::twitch {

// One IRC line split into its parts: "@tags :prefix COMMAND params".
struct IrcLine {
    QString tags;     // without the leading "@"; empty when there are none
    QString prefix;   // without the leading ":"; empty when there is none
    QString command;  // as sent (a word or a three-digit number)
    QString params;   // the rest of the line after the command and its space
};

// Nothing when the line has no command.
std::optional<IrcLine> splitIrc(const QString& line);

// The channel to JOIN from what a user typed: a name, "#name", "@name" or the
// channel's web address. Lower case, only letters, digits and "_".
QString normalizeChannel(const QString& input);

// The chat message of a PRIVMSG line; nothing for any other line. A viewer's
// text is never read as a command, whatever it holds.
std::optional<ChatMessage> parseLine(const QString& line);

// Seconds to wait before reconnecting after the attempts-th drop in a row
// (1 or more): 2, 4, 8, 16, then 30 for ever.
int reconnectDelaySeconds(int attempts);

// The anonymous login: Twitch lets anyone read chat under a "justinfan" nick
// with this fixed password. It is not a secret.
inline constexpr const char* kAnonymousPassword = "QUARTZVILE";

}  // namespace kavo::twitch
