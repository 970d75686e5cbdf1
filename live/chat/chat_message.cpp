#include "live/chat/chat_message.h"

namespace kavo {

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
