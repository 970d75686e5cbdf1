#include "assistant/api_origin.h"

#include "live/chat/service_origin.h"

#include <cstdio>

namespace kavo::assistant {

QUrl originFromEnvironment(const char* variable, const QUrl& builtIn)
{
    if (!qEnvironmentVariableIsSet(variable))
        return builtIn;
    QString why;
    const auto url = chat::checkOverride(qEnvironmentVariable(variable), {chat::Transport::Http, false}, &why);
    if (!url) {
        // The value stays out of the log: it might carry a user name or token.
        std::fprintf(stderr, "Kavo Studio: %s is ignored: %s\n", variable, qPrintable(why));
        return builtIn;
    }
    return *url;
}

} // namespace kavo::assistant
