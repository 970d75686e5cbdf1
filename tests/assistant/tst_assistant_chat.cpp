// The assistant plug-ins' names, colours, switches and keys, against the real
// settings store and the desktop keyring.

#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"

#include "assistant/assistant_chat.h"
#include "core/secret_store.h"

#include <QSettings>
#include <QTest>

#include <memory>

using kavo::AssistantChat;

class TestAssistantChat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { secrets.reset(); }
    void cleanup();
    void providers_data();
    void providers();
    void switches_data();
    void switches();
    void keys_data();
    void keys();

private:
    std::unique_ptr<kavo::test::FixedSecrets> secrets;
};

void TestAssistantChat::initTestCase()
{
    secrets = std::make_unique<kavo::test::FixedSecrets>(
        QStringList{QStringLiteral("assistant/claudeKey"), QStringLiteral("assistant/chatGPTKey")});
}

void TestAssistantChat::cleanup()
{
    kavo::removeSecret(QStringLiteral("assistant/claudeKey"));
    kavo::removeSecret(QStringLiteral("assistant/chatGPTKey"));
}

void TestAssistantChat::providers_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("color");
    QTest::newRow("Claude") << 0 << "Claude" << "#D97757";
    QTest::newRow("ChatGPT") << 1 << "ChatGPT" << "#10A37F";
    QTest::newRow("Higgsfield") << 2 << "Higgsfield" << "#C6F442";
    QTest::newRow("past the end") << 3 << "" << "#FFFFFF";
    QTest::newRow("negative") << -1 << "" << "#FFFFFF";
}

void TestAssistantChat::providers()
{
    QFETCH(int, provider);
    QFETCH(QString, name);
    QFETCH(QString, color);
    QCOMPARE(AssistantChat::providerName(provider), name);
    QCOMPARE(AssistantChat::providerColor(provider), color);
}

void TestAssistantChat::switches_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("key");
    QTest::newRow("Claude") << 0 << "assistant/claude";
    QTest::newRow("ChatGPT") << 1 << "assistant/chatGPT";
    QTest::newRow("Higgsfield") << 2 << "assistant/higgsfield";
}

void TestAssistantChat::switches()
{
    QFETCH(int, provider);
    QFETCH(QString, key);
    QSettings store(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio"));
    store.remove(key);
    QVERIFY(!AssistantChat::isEnabled(provider));

    AssistantChat::setEnabled(provider, true);
    // The pane and other devices' settings read the same key.
    QCOMPARE(store.value(key).toBool(), true);
    QVERIFY(AssistantChat::isEnabled(provider));
    for (int other = 0; other < 3; ++other) {
        if (other != provider)
            QVERIFY(!AssistantChat::isEnabled(other));
    }
    AssistantChat::setEnabled(provider, false);
    QVERIFY(!AssistantChat::isEnabled(provider));
    store.remove(key);
}

void TestAssistantChat::keys_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept"); // empty: no secret stored
    QTest::newRow("Claude") << 0 << "assistant/claudeKey" << "sk-ant-api03-abc" << "sk-ant-api03-abc";
    QTest::newRow("ChatGPT, trimmed") << 1 << "assistant/chatGPTKey" << "\t sk-proj-xyz \n" << "sk-proj-xyz";
    QTest::newRow("blanks remove") << 0 << "assistant/claudeKey" << "   " << "";
    QTest::newRow("empty removes") << 1 << "assistant/chatGPTKey" << "" << "";
}

void TestAssistantChat::keys()
{
    QFETCH(int, provider);
    QFETCH(QString, secret);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    kavo::writeSecret(secret, QStringLiteral("sk-earlier"));
    QCOMPARE(AssistantChat::apiKey(provider), QStringLiteral("sk-earlier"));

    AssistantChat::setApiKey(provider, typed);
    QCOMPARE(kavo::readSecret(secret), kept);
    QCOMPARE(AssistantChat::apiKey(provider), kept);
    // Keys never land in the settings store.
    QSettings store(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio"));
    for (const QString& key : store.allKeys())
        QVERIFY2(store.value(key).toString() != kept || kept.isEmpty(), qPrintable(key));
}

KAVO_GUI_TEST_MAIN(TestAssistantChat)
#include "tst_assistant_chat.moc"
