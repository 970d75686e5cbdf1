#pragma once

// One chat event as every chat client delivers it, and the client interface
// the chat hub drives. Every text in a message (names, chat lines, gift
// descriptions) comes from viewers: show it as plain text, never as rich text.

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace kavo {

struct ChatMessage {
    enum Kind : int { Chat = 0, Gift = 1, Follow = 2, Subscribe = 3 };

    QString platform;  // "twitch", "youtube" or "tiktok"
    QString author;
    QString text;      // the message, or a short description of a gift, follow or subscription
    int kind = Kind::Chat;
    int amount = 0;    // Twitch bits or TikTok coins of a gift; 0 otherwise
    QDateTime time = QDateTime::currentDateTime();
};

// The longest chat text kept, in UTF-16 units: a hostile line of hundreds of
// kilobytes would otherwise cost every list row and overlay frame that shows it.
constexpr int kChatTextLimit = 500;

// text cut to kChatTextLimit, with "…" after the cut; never splits a
// character in two. Shorter texts come back as they are.
QString cutChatText(const QString& text);

class ChatClient : public QObject {
    Q_OBJECT
public:
    enum State { Connecting = 0, Connected = 1, Error = 2 };

    explicit ChatClient(QObject* parent = nullptr);

    // Begins connecting; a client reports missing settings as an Error status
    // from inside start.
    virtual void start() = 0;
    // Closes the connection and never reconnects.
    virtual void stop() = 0;

signals:
    void message(kavo::ChatMessage message);
    // text is one short user-facing sentence, plain text.
    void status(kavo::ChatClient::State state, QString text);
};

}  // namespace kavo

Q_DECLARE_METATYPE(kavo::ChatMessage)
Q_DECLARE_METATYPE(kavo::ChatClient::State)
