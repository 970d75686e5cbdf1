/*
 * Builds the settings form and moves values between the stores and the controls. The constructor
 * loads the stored values into the controls, addPluginRow() adds the assistant rows, and save()
 * copies the controls back before closing the dialog. The sync folder is the exception: it lives
 * in the syncFolder member, with a label that only displays it, so changes to it go through
 * setFolder(). The plug-in and key arrays are indexed by AssistantChat's provider numbers, which
 * ties the order of the rows in the constructor to the loops in save().
 */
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
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kavo {

namespace {

// Makes a wrapped grey note for under a form row; the parent owns the label.
QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #9A9AA6; font-size: 12px;"));
    return label;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Settings"));
    setMinimumWidth(560);
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    column->addLayout(form);

    syncFolder = syncFolderPath();

    auto* folderRow = new QHBoxLayout;
    folderLabel = new QLabel(this);
    folderLabel->setWordWrap(true);
    folderRow->addWidget(folderLabel, 1);
    auto* chooseButton = new QPushButton(tr("Choose…"), this);
    auto* localButton = new QPushButton(tr("This PC only"), this);
    folderRow->addWidget(chooseButton);
    folderRow->addWidget(localButton);
    form->addRow(tr("Sync folder"), folderRow);
    // The argument is the member itself, so this call changes no value and serves to fill the
    // label, which must exist by now.
    setFolder(syncFolder);
    form->addRow(hint(tr("Pick the same folder the Mac and iPhone use (for example a Dropbox folder). "
                         "Drafts and recordings in it are shared both ways."),
                      this));

    encoderBox = new QComboBox(this);
    // The item data is the id that save() stores, while the text is just for display. This entry
    // has to be added first, because index 0 is the fallback when the stored id isn't found.
    encoderBox->addItem(tr("Automatic (graphics card first)"), QString());
    for (const QString& id : availableVideoEncoders())
        encoderBox->addItem(encoderDisplayName(id), id);
    form->addRow(tr("Video encoder"), encoderBox);

    kbpsBox = new QSpinBox(this);
    // The range must be set before the value: a spin box starts at 0 to 99, so a stored 6000 would
    // be cut to 99. A stored value outside 500 to 20000 is likewise clamped here, and OK then
    // writes the clamped number. The step of 500 affects stepping only; 2750 can still be typed.
    kbpsBox->setRange(500, 20000);
    kbpsBox->setSingleStep(500);
    kbpsBox->setSuffix(tr(" kbps"));
    kbpsBox->setValue(liveVideoKbps());
    form->addRow(tr("Live video bitrate"), kbpsBox);
    form->addRow(hint(tr("Twitch allows up to 6000; YouTube and TikTok take more. Lower it if the stream stutters."),
                      this));

    recordBox = new QCheckBox(tr("Record every stream to disk"), this);
    recordBox->setChecked(liveRecord());
    form->addRow(QString(), recordBox);

    auto* plugins = new QLabel(tr("<b>PLUGINS</b> — in Studio's Assistant pane"), this);
    plugins->setStyleSheet(QStringLiteral("color: #9A9AA6; margin-top: 10px;"));
    form->addRow(plugins);
    // Each slot must match its provider number (Claude 0, ChatGPT 1, Higgsfield 2), since save()
    // uses the array index as the provider.
    addPluginRow(form, AssistantChat::Claude, pluginBoxes[0], &keyEdits[0],
                 tr("Anthropic API key (console.anthropic.com)"));
    addPluginRow(form, AssistantChat::ChatGPT, pluginBoxes[1], &keyEdits[1],
                 tr("OpenAI API key (platform.openai.com)"));
    // The null key slot asks for a row without a key field; keyEdits has room for the first two
    // providers only.
    addPluginRow(form, AssistantChat::Higgsfield, pluginBoxes[2], nullptr, QString());
    // Without a keyring the keys live only in this run; saying otherwise
    // would let a user count on keys that are gone at the next start.
    const QString keysKept = secretsInKeyring()
                                 ? tr("Keys are kept in the desktop keyring.")
                                 : tr("No desktop keyring answered: keys are kept only until Kavo Studio quits.");
    form->addRow(hint(keysKept + QLatin1Char(' ') +
                          tr("The assistants edit the open draft with Kavo's own tools; every change is one Ctrl+Z."),
                      this));

    // An id the encoder list lacks (a stored id from another machine, or
    // one typed in another letter case) falls back to automatic.
    const int stored = encoderBox->findData(liveEncoder(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findData() gives -1 when nothing matches, which would leave the box with no selection. After
    // a fallback, OK stores the automatic entry's data in place of the unknown id.
    encoderBox->setCurrentIndex(stored >= 0 ? stored : 0);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons);
    // OK goes to save() rather than straight to accept(), so the values are written before the
    // dialog closes. Cancel writes nothing, and a folder picked meanwhile is dropped with the
    // dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(chooseButton, &QPushButton::clicked, this, &SettingsDialog::chooseFolder);
    connect(localButton, &QPushButton::clicked, this, [this] { setFolder(QString()); });
}

// Writes the new widgets into the caller's slots so save() can read them later. The key slot is a
// pointer to a pointer, so that null can mean "no key field"; in that case the row gets a sign-in
// note and the function returns early.
void SettingsDialog::addPluginRow(QFormLayout* form, int provider, QCheckBox*& box, QLineEdit** keyEdit,
                                  const QString& placeholder)
{
    box = new QCheckBox(AssistantChat::providerName(provider), this);
    box->setChecked(AssistantChat::isEnabled(provider));
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-weight: 700; }")
                           .arg(AssistantChat::providerColor(provider)));
    if (!keyEdit) {
        form->addRow(box, new QLabel(tr("Sign in from the Higgsfield tab in Studio."), this));
        return;
    }
    // Starts with the stored key, so an untouched field writes the same key back on OK. An empty
    // start would make OK overwrite it with a blank one.
    auto* edit = new QLineEdit(AssistantChat::apiKey(provider), this);
    // Masks the display only; text() still returns the real key, which save() needs.
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(placeholder);
    form->addRow(box, edit);
    *keyEdit = edit;
}

void SettingsDialog::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose the sync folder"), syncFolder,
                                                             QFileDialog::ShowDirsOnly);
    // Cancelling the folder picker returns an empty string, which setFolder() would take as "This
    // PC only" and so drop the current choice.
    if (!folder.isEmpty())
        setFolder(folder);
}

// Keeps the member and its label in step. The label's text is translated or has native separators,
// so it must not be read back as a path; save() uses the member.
void SettingsDialog::setFolder(const QString& folder)
{
    syncFolder = folder;
    folderLabel->setText(folder.isEmpty() ? tr("This PC only") : QDir::toNativeSeparators(folder));
}

void SettingsDialog::save()
{
    setSyncFolderPath(syncFolder);
    setLiveEncoder(encoderBox->currentData().toString());
    setLiveVideoKbps(kbpsBox->value());
    setLiveRecord(recordBox->isChecked());
    for (int provider = 0; provider < int(pluginBoxes.size()); ++provider)
        AssistantChat::setEnabled(provider, pluginBoxes[provider]->isChecked());
    // Covers providers 0 and 1 only. Both fields exist because the constructor passed a slot for
    // each.
    for (int provider = 0; provider < int(keyEdits.size()); ++provider)
        AssistantChat::setApiKey(provider, keyEdits[provider]->text());
    // Comes last because it ends exec() with Accepted, upon which MainWindow reloads the
    // assistants and must find the new values already stored.
    accept();
}

} // namespace kavo
