#include "live/chat/chat_message.h"

namespace kavo {

QString cutChatText(const QString& text)
{
    if (text.size() <= kChatTextLimit)
        return text;
    qsizetype keep = kChatTextLimit;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

ChatClient::ChatClient(QObject* parent) : QObject(parent)
{
    // Queued connections and signal spies look types up by name at run time.
    static const bool registered = [] {
        qRegisterMetaType<kavo::ChatMessage>("kavo::ChatMessage");
        qRegisterMetaType<kavo::ChatClient::State>("kavo::ChatClient::State");
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace kavo
