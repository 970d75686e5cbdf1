/*
 * Works out the origin on the first call and keeps it in a static for the rest of the run; each
 * request address is a copy of it with a path set.
 */
#include "assistant/openai_origin.h"

#include "live/chat/service_origin.h"

#include <cstdio>

namespace kavo {

QUrl openAIOrigin()
{
    static const QUrl origin = [] {
        const QUrl builtIn(QStringLiteral("https://api.openai.com"));
        const char* variable = "KAVO_OPENAI_URL";
        if (!qEnvironmentVariableIsSet(variable))
            return builtIn;
        QString why;
        const auto url = chat::checkOverride(qEnvironmentVariable(variable),
                                             {chat::Transport::Http, false}, &why);
        if (!url) {
            // The value stays out of the log: it might carry a user name or token.
            std::fprintf(stderr, "Kavo Studio: %s is ignored: %s\n", variable, qPrintable(why));
            return builtIn;
        }
        return *url;
    }();
    return origin;
}

QUrl openAIUrl(const QString& path)
{
    QUrl url = openAIOrigin();
    // The path needs its leading slash: after a host, a path without one makes the URL invalid.
    url.setPath(path);
    return url;
}

} // namespace kavo
