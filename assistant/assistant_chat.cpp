#include "assistant/assistant_chat.h"

#include "core/secret_store.h"

#include <QSettings>

namespace kavo {

namespace {

// The word that names a provider in settings keys and secret names. Unknown
// numbers get an empty word, so their keys are the bare "assistant/" forms.
QString settingsWord(int provider)
{
    switch (provider) {
    case AssistantChat::Claude: return QStringLiteral("claude");
    case AssistantChat::ChatGPT: return QStringLiteral("chatGPT");
    case AssistantChat::Higgsfield: return QStringLiteral("higgsfield");
    default: return QString();
    }
}

QString switchKey(int provider)
{
    return QStringLiteral("assistant/") + settingsWord(provider);
}

QString secretName(int provider)
{
    return QStringLiteral("assistant/") + settingsWord(provider) + QStringLiteral("Key");
}

} // namespace

QString AssistantChat::providerName(int provider)
{
    switch (provider) {
    case Claude: return QStringLiteral("Claude");
    case ChatGPT: return QStringLiteral("ChatGPT");
    case Higgsfield: return QStringLiteral("Higgsfield");
    default: return QString();
    }
}

QString AssistantChat::providerColor(int provider)
{
    switch (provider) {
    case Claude: return QStringLiteral("#D97757");
    case ChatGPT: return QStringLiteral("#10A37F");
    case Higgsfield: return QStringLiteral("#C6F442");
    default: return QStringLiteral("#FFFFFF");
    }
}

// Each call opens a settings object of its own on the application's store,
// which sees the same values as the program-wide one.
bool AssistantChat::isEnabled(int provider)
{
    return QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")).value(switchKey(provider), false).toBool();
}

void AssistantChat::setEnabled(int provider, bool on)
{
    QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")).setValue(switchKey(provider), on);
}

QString AssistantChat::apiKey(int provider)
{
    return readSecret(secretName(provider));
}

void AssistantChat::setApiKey(int provider, const QString& key)
{
    writeSecret(secretName(provider), key.trimmed());
}

} // namespace kavo
