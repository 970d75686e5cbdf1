#pragma once

// The assistant plug-ins' names, colours, switches and API keys. Switches
// live in the settings store, keys only in the secret store.

#include <QString>

namespace kavo {

class AssistantChat {
public:
    // Plug-in numbers; the static functions take them as int.
    enum Provider { Claude = 0, ChatGPT = 1, Higgsfield = 2 };

    // "Claude", "ChatGPT", "Higgsfield"; empty for any other number.
    static QString providerName(int provider);
    // The plug-in's accent as #RRGGBB text; "#FFFFFF" for any other number.
    static QString providerColor(int provider);

    // Whether the plug-in shows in the Studio's assistant pane (default off).
    static bool isEnabled(int provider);
    static void setEnabled(int provider, bool on);

    // The provider's API key from the secret store; empty when none is stored.
    static QString apiKey(int provider);
    // Stores the key trimmed; a blank key removes the stored one.
    static void setApiKey(int provider, const QString& key);
};

} // namespace kavo
