// The settings dialog against the real settings store and the desktop
// keyring: what it shows when it opens, what OK writes and Cancel keeps.

#include "gui_helpers.h"
#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "app/settings_dialog.h"
#include "assistant/assistant_chat.h"
#include "core/secret_store.h"
#include "core/settings.h"
#include "media/encoders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kavo::AssistantChat;
using kavo::SettingsDialog;
using kavo::test::whenModal;

namespace {

// Set in the copy of this test that runs without a D-Bus session.
const char* const kNoKeyringChild = "KAVO_SETTINGS_NO_KEYRING_CHILD";

const QString claudeSecret = QStringLiteral("assistant/claudeKey");
const QString chatGPTSecret = QStringLiteral("assistant/chatGPTKey");

// The dialog's fields, found the way a user sees them.
struct Fields {
    SettingsDialog& dialog;
    QLabel* folderLabel = nullptr;
    QComboBox* encoder = dialog.findChild<QComboBox*>();
    QSpinBox* kbps = dialog.findChild<QSpinBox*>();
    QCheckBox* record = checkBox(QStringLiteral("Record every stream to disk"));
    QCheckBox* plugins[3] = {checkBox("Claude"), checkBox("ChatGPT"), checkBox("Higgsfield")};
    QList<QLineEdit*> keys = dialog.findChildren<QLineEdit*>();

    explicit Fields(SettingsDialog& d)
        : dialog(d)
    {
        // The folder label is the first widget of the first row's field.
        auto* form = dialog.findChild<QFormLayout*>();
        folderLabel = qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::FieldRole)->layout()->itemAt(0)->widget());
        // Key fields only; the spin box and the combo box hold line edits of their own.
        keys.removeIf([](QLineEdit* e) { return e->echoMode() != QLineEdit::Password; });
    }
    QCheckBox* checkBox(const QString& text) const
    {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
            if (box->text() == text)
                return box;
        }
        return nullptr;
    }
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    void pressOk() const { dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }
    void pressCancel() const { dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); }
};

// Answers the folder chooser as a user typing the folder's full path would.
void pickFolder(QWidget* modal, const QString& folder)
{
    auto* files = qobject_cast<QFileDialog*>(modal);
    QVERIFY(files);
    QVERIFY(files->fileMode() == QFileDialog::Directory);
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(folder);
    static_cast<QDialog*>(files)->accept();
    QVERIFY(!files->isVisible());
}

// A stored value of every field, different from every default.
struct Stored {
    QString folder;
    QString encoder;
    int kbps;
    bool record;
    bool plugins[3];
    QString keys[2];
};

Stored readStored()
{
    return {kavo::syncFolderPath(),
            kavo::liveEncoder(),
            kavo::liveVideoKbps(),
            kavo::liveRecord(),
            {AssistantChat::isEnabled(0), AssistantChat::isEnabled(1), AssistantChat::isEnabled(2)},
            {AssistantChat::apiKey(0), AssistantChat::apiKey(1)}};
}

// The keyring's own answer, past the program's secret store: the value of
// the item, or empty when there is none.
QString keyringLookup(const QString& name)
{
    QString value;
    if (!kavo::test::runProgram(QStringLiteral("secret-tool"),
                                {QStringLiteral("lookup"), QStringLiteral("name"), QStringLiteral("Kavo Studio/") + name},
                                &value, 20000))
        return QString();
    return value;
}

void clearStore()
{
    kavo::settings().clear();
    kavo::settings().sync();
    kavo::removeSecret(claudeSecret);
    kavo::removeSecret(chatGPTSecret);
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { clearStore(); }
    void cleanupTestCase()
    {
        clearStore();
        secrets.reset();
    }

    void opensWithDefaults();
    void opensWithStoredValues();
    void okWritesEveryField();
    void cancelWritesNothing();
    void unknownEncoderBecomesAutomatic_data();
    void unknownEncoderBecomesAutomatic();
    void keyFieldsTrimAndBlankRemoves_data();
    void keyFieldsTrimAndBlankRemoves();
    void bitRateHeldToRange();
    void pluginNamesInTheirColours();
    void saysWhereKeysAreKept();

private:
    std::unique_ptr<kavo::test::FixedSecrets> secrets;
    bool keyringAnswers = false;
};

void TestSettingsDialog::initTestCase()
{
    secrets = std::make_unique<kavo::test::FixedSecrets>(QStringList{claudeSecret, chatGPTSecret});
    // Only the test session's keyring (scripts/test-session.sh) is checked
    // directly; elsewhere the program's own reads have to do.
    kavo::writeSecret(claudeSecret, QStringLiteral("probe"));
    keyringAnswers = keyringLookup(claudeSecret) == QStringLiteral("probe");
    kavo::removeSecret(claudeSecret);
}

void TestSettingsDialog::opensWithDefaults()
{
    SettingsDialog dialog(nullptr);
    Fields f(dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(f.folderLabel->text(), QStringLiteral("This PC only"));
    QCOMPARE(f.encoder->currentIndex(), 0);
    QCOMPARE(f.encoder->currentData().toString(), QString());
    QCOMPARE(f.kbps->value(), 6000);
    QVERIFY(f.record->isChecked());
    for (QCheckBox* box : f.plugins)
        QVERIFY(box && !box->isChecked());
    // Claude and ChatGPT have masked key fields; Higgsfield signs in instead.
    QCOMPARE(f.keys.size(), 2);
    for (QLineEdit* key : f.keys)
        QVERIFY(key->text().isEmpty());

    // The encoder list is "automatic" followed by what the media library offers.
    const QStringList ids = kavo::availableVideoEncoders();
    QCOMPARE(f.encoder->count(), ids.size() + 1);
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(f.encoder->itemData(i + 1).toString(), ids[i]);
        QCOMPARE(f.encoder->itemText(i + 1), kavo::encoderDisplayName(ids[i]));
    }
}

void TestSettingsDialog::opensWithStoredValues()
{
    QTemporaryDir folder;
    kavo::setSyncFolderPath(folder.path());
    const QStringList ids = kavo::availableVideoEncoders();
    if (!ids.isEmpty())
        kavo::setLiveEncoder(ids.last());
    kavo::setLiveVideoKbps(4500);
    kavo::setLiveRecord(false);
    AssistantChat::setEnabled(1, true);
    AssistantChat::setEnabled(2, true);
    AssistantChat::setApiKey(0, QStringLiteral("sk-ant-stored"));

    SettingsDialog dialog(nullptr);
    Fields f(dialog);
    QCOMPARE(f.folderLabel->text(), QDir::toNativeSeparators(folder.path()));
    if (!ids.isEmpty())
        QCOMPARE(f.encoder->currentData().toString(), ids.last());
    QCOMPARE(f.kbps->value(), 4500);
    QVERIFY(!f.record->isChecked());
    QVERIFY(!f.plugins[0]->isChecked());
    QVERIFY(f.plugins[1]->isChecked());
    QVERIFY(f.plugins[2]->isChecked());
    QCOMPARE(f.keys[0]->text(), QStringLiteral("sk-ant-stored"));
    QVERIFY(f.keys[1]->text().isEmpty());
}

void TestSettingsDialog::okWritesEveryField()
{
    QTemporaryDir chosen;
    kavo::setSyncFolderPath(QStringLiteral("/nowhere/old"));
    AssistantChat::setApiKey(1, QStringLiteral("sk-old"));

    SettingsDialog dialog(nullptr);
    Fields f(dialog);
    // "This PC only" empties the folder; "Choose…" then picks another one.
    f.button(QStringLiteral("This PC only"))->click();
    QCOMPARE(f.folderLabel->text(), QStringLiteral("This PC only"));
    auto cancelled = whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    f.button(QStringLiteral("Choose…"))->click();
    QVERIFY(cancelled->seen());
    QCOMPARE(f.folderLabel->text(), QStringLiteral("This PC only"));
    auto chooser = whenModal([&](QWidget* modal) {
        QCOMPARE(modal->windowTitle(), QStringLiteral("Choose the sync folder"));
        pickFolder(modal, chosen.path());
    });
    f.button(QStringLiteral("Choose…"))->click();
    QVERIFY(chooser->seen());
    QCOMPARE(f.folderLabel->text(), QDir::toNativeSeparators(chosen.path()));

    const int lastEncoder = f.encoder->count() - 1;
    f.encoder->setCurrentIndex(lastEncoder);
    f.kbps->setValue(3000);
    f.record->setChecked(false);
    f.plugins[0]->setChecked(true);
    f.plugins[2]->setChecked(true);
    f.keys[0]->setText(QStringLiteral("sk-ant-new"));
    f.keys[1]->clear();
    f.pressOk();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const Stored s = readStored();
    QCOMPARE(QDir(s.folder), QDir(chosen.path()));
    QCOMPARE(s.encoder, f.encoder->itemData(lastEncoder).toString());
    QCOMPARE(s.kbps, 3000);
    QCOMPARE(s.record, false);
    QCOMPARE(s.plugins[0], true);
    QCOMPARE(s.plugins[1], false);
    QCOMPARE(s.plugins[2], true);
    QCOMPARE(s.keys[0], QStringLiteral("sk-ant-new"));
    QCOMPARE(s.keys[1], QString()); // the cleared field removed the stored key
}

void TestSettingsDialog::cancelWritesNothing()
{
    kavo::setSyncFolderPath(QStringLiteral("/kept/folder"));
    kavo::setLiveVideoKbps(2500);
    AssistantChat::setEnabled(0, true);
    AssistantChat::setApiKey(0, QStringLiteral("sk-ant-kept"));
    AssistantChat::setApiKey(1, QStringLiteral("sk-kept"));
    const Stored before = readStored();

    QTemporaryDir chosen;
    SettingsDialog dialog(nullptr);
    Fields f(dialog);
    auto chooser = whenModal([&](QWidget* modal) {
        pickFolder(modal, chosen.path());
    });
    f.button(QStringLiteral("Choose…"))->click();
    QVERIFY(chooser->seen());
    f.encoder->setCurrentIndex(f.encoder->count() - 1);
    f.kbps->setValue(9000);
    f.record->setChecked(false);
    for (QCheckBox* box : f.plugins)
        box->setChecked(!box->isChecked());
    f.keys[0]->clear();
    f.keys[1]->setText(QStringLiteral("sk-typed"));
    f.pressCancel();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    const Stored after = readStored();
    QCOMPARE(after.folder, before.folder);
    QCOMPARE(after.encoder, before.encoder);
    QCOMPARE(after.kbps, before.kbps);
    QCOMPARE(after.record, before.record);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(after.plugins[i], before.plugins[i]);
    QCOMPARE(after.keys[0], QStringLiteral("sk-ant-kept"));
    QCOMPARE(after.keys[1], QStringLiteral("sk-kept"));
}

void TestSettingsDialog::unknownEncoderBecomesAutomatic_data()
{
    QTest::addColumn<QString>("stored");
    const QStringList ids = kavo::availableVideoEncoders();
    QTest::newRow("not in the list") << "h264_madeup";
    if (!ids.isEmpty())
        QTest::newRow("listed id in upper case") << ids.first().toUpper();
}

void TestSettingsDialog::unknownEncoderBecomesAutomatic()
{
    QFETCH(QString, stored);
    kavo::setLiveEncoder(stored);
    SettingsDialog dialog(nullptr);
    Fields f(dialog);
    QCOMPARE(f.encoder->currentIndex(), 0);
    QCOMPARE(f.encoder->currentText(), QStringLiteral("Automatic (graphics card first)"));
    f.pressOk();
    QCOMPARE(kavo::liveEncoder(), QString());
}

void TestSettingsDialog::keyFieldsTrimAndBlankRemoves_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: no secret left in the keyring
    QTest::newRow("Claude, spaces around") << 0 << "  sk-ant-123 \t" << "sk-ant-123";
    QTest::newRow("ChatGPT, spaces around") << 1 << " sk-proj-9 " << "sk-proj-9";
    QTest::newRow("Claude, blanks only") << 0 << "   " << "";
    QTest::newRow("ChatGPT, cleared") << 1 << "" << "";
}

void TestSettingsDialog::keyFieldsTrimAndBlankRemoves()
{
    QFETCH(int, provider);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    AssistantChat::setApiKey(provider, QStringLiteral("sk-previous"));
    SettingsDialog dialog(nullptr);
    Fields f(dialog);
    QCOMPARE(f.keys[provider]->text(), QStringLiteral("sk-previous"));
    f.keys[provider]->setText(typed);
    f.pressOk();
    const QString name = provider == 0 ? claudeSecret : chatGPTSecret;
    QCOMPARE(kavo::readSecret(name), stored);
    if (keyringAnswers)
        QCOMPARE(keyringLookup(name), stored);
}

void TestSettingsDialog::bitRateHeldToRange()
{
    SettingsDialog dialog(nullptr);
    Fields f(dialog);
    QCOMPARE(f.kbps->suffix(), QStringLiteral(" kbps"));
    f.kbps->selectAll();
    QTest::keyClicks(f.kbps, QStringLiteral("99999"));
    QVERIFY(f.kbps->value() <= 20000);
    f.kbps->setValue(100);
    QCOMPARE(f.kbps->value(), 500);
    f.pressOk();
    QCOMPARE(kavo::liveVideoKbps(), 500);
}

void TestSettingsDialog::pluginNamesInTheirColours()
{
    SettingsDialog dialog(nullptr);
    Fields f(dialog);
    for (int provider = 0; provider < 3; ++provider) {
        QCheckBox* box = f.plugins[provider];
        box->ensurePolished();
        box->resize(box->sizeHint());
        const QImage picture = box->grab().toImage();
        const QColor accent(AssistantChat::providerColor(provider));
        bool found = false;
        for (int y = 0; y < picture.height() && !found; ++y) {
            for (int x = 0; x < picture.width() && !found; ++x)
                found = picture.pixelColor(x, y) == accent;
        }
        QVERIFY2(found, qPrintable(box->text()));
    }
}

void TestSettingsDialog::saysWhereKeysAreKept()
{
    const bool childWithoutKeyring = qEnvironmentVariableIsSet(kNoKeyringChild);
    if (!childWithoutKeyring && !keyringAnswers)
        QSKIP("Needs the test session's keyring (scripts/test-session.sh).");
    QCOMPARE(kavo::secretsInKeyring(), !childWithoutKeyring);
    {
        SettingsDialog dialog(nullptr);
        QStringList sentences;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text().contains(QLatin1String("Ctrl+Z")))
                sentences << label->text();
        }
        const QString expected = childWithoutKeyring
                                     ? QStringLiteral("No desktop keyring answered: keys are kept only until Kavo "
                                                      "Studio quits.")
                                     : QStringLiteral("Keys are kept in the desktop keyring.");
        QCOMPARE(sentences.size(), 1);
        QVERIFY2(sentences[0].startsWith(expected + QLatin1Char(' ')), qPrintable(sentences[0]));
    }
    if (childWithoutKeyring)
        return;

    // The same check in a copy of this test whose D-Bus session leads nowhere.
    QTemporaryDir home = kavo::test::makeTempDir();
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kNoKeyringChild), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.path() +
                                                               QStringLiteral("/no-bus"));
    env.remove(QStringLiteral("DISPLAY"));  // no autolaunched bus either
    // Its secrets live in its own memory, so it needn't wait for the keyring
    // lock this test holds.
    env.insert(QStringLiteral("KAVO_TEST_TMP"), home.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("saysWhereKeysAreKept")});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("PASS   : TestSettingsDialog::saysWhereKeysAreKept()")), qPrintable(output));
}

KAVO_GUI_TEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
