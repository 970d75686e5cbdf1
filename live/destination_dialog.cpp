/*
 * Shows one stream destination as a form and moves its values between the widgets, a private copy
 * of the record and the secret store. The constructor fills the fields from the copy and from
 * stored secrets, then runs updatePlatformFields once so that the visible chat group fits the
 * platform. Later platform changes go through that same slot, which also swaps default texts.
 * Secrets are written only in tryAccept, after the address check, so Cancel leaves them as they
 * were.
 */
#include "live/destination_dialog.h"

#include "core/secret_store.h"
#include "core/stream_target.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kavo {

namespace {

const QString HintStyle = QStringLiteral("color: #9A9AA6; font-size: 12px;");

// A link in the text works only when the caller passes Qt::RichText, as the TikTok hint does; with
// the plain default, markup would appear as typed characters.
QLabel* hintLabel(const QString& text, QWidget* parent, Qt::TextFormat format = Qt::PlainText)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(format);
    label->setWordWrap(true);
    label->setStyleSheet(HintStyle);
    label->setOpenExternalLinks(true);
    return label;
}

} // namespace

// The echo mode itself is the shown or hidden state, so the toggle needs no flag of its own. The
// action belongs to the field and goes with it.
QLineEdit* makeSecretField(QWidget* parent, const QString& placeholder)
{
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    // The line edit draws a trailing action only as its icon: without one
    // the toggle would be there to click but not to see.
    QAction* show = field->addAction(QIcon(QStringLiteral(":/theme/eye.png")), QLineEdit::TrailingPosition);
    show->setText(QObject::tr("Show"));
    show->setToolTip(QObject::tr("Show or hide"));
    // The field is the connection's context, so the lambda can't run after the field is gone. Icon
    // and text name what the next click does: once the text is revealed they become eye-off and
    // "Hide".
    QObject::connect(show, &QAction::triggered, field, [field, show] {
        const bool reveal = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(reveal ? QLineEdit::Normal : QLineEdit::Password);
        show->setIcon(QIcon(reveal ? QStringLiteral(":/theme/eye-off.png") : QStringLiteral(":/theme/eye.png")));
        show->setText(reveal ? QObject::tr("Hide") : QObject::tr("Show"));
    });
    return field;
}

DestinationDialog::DestinationDialog(const Destination& destination, QWidget* parent)
    : QDialog(parent)
    , edited(destination)
{
    setWindowTitle(edited.name.isEmpty() && edited.url.isEmpty() ? tr("Add destination") : tr("Edit destination"));
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    platformBox = new QComboBox(this);
    const QStringList platforms = DestinationStore::platforms();
    // The id travels as item data, and the rest of the dialog reads that instead of the label, so
    // labels can change freely.
    for (const QString& id : platforms)
        platformBox->addItem(DestinationStore::platformLabel(id), id);
    // indexOf gives -1 for a platform outside the table, which would leave the box without a
    // selection; the clamp picks the first entry instead.
    platformBox->setCurrentIndex(std::max<qsizetype>(0, platforms.indexOf(edited.platform)));
    form->addRow(tr("Platform"), platformBox);
    nameEdit = new QLineEdit(edited.name, this);
    form->addRow(tr("Name"), nameEdit);
    serverEdit = new QLineEdit(edited.url, this);
    serverEdit->setPlaceholderText(QStringLiteral("rtmp://…"));
    form->addRow(tr("Server URL"), serverEdit);
    keyEdit = makeSecretField(this, tr("Stream key"));
    // The name must equal what DestinationStore::streamKeySecret builds, or
    // Destination::streamTarget won't find the key saved here.
    keyEdit->setText(readSecret(QStringLiteral("streamKey/") + edited.id));
    form->addRow(tr("Stream key"), keyEdit);

    keyHintLabel = hintLabel(QString(), this);
    layout->addWidget(keyHintLabel);
    layout->addWidget(hintLabel(tr("The key is kept in the system keyring, never in settings or projects."), this));

    twitchGroup = new QWidget(this);
    auto* twitchForm = new QFormLayout(twitchGroup);
    twitchChannelEdit = new QLineEdit(edited.twitchChannel, twitchGroup);
    twitchChannelEdit->setPlaceholderText(tr("your Twitch username"));
    twitchForm->addRow(tr("Chat: Twitch username"), twitchChannelEdit);
    twitchForm->addRow(hintLabel(tr("Read-only and needs no sign-in — just your channel name."), twitchGroup));
    layout->addWidget(twitchGroup);

    youtubeGroup = new QWidget(this);
    auto* youtubeForm = new QFormLayout(youtubeGroup);
    youtubeKeyEdit = makeSecretField(youtubeGroup, tr("YouTube Data API key"));
    youtubeKeyEdit->setText(readSecret(QStringLiteral("youtubeKey/") + edited.id));
    youtubeForm->addRow(tr("Chat: API key"), youtubeKeyEdit);
    videoIdEdit = new QLineEdit(edited.youtubeVideoID, youtubeGroup);
    videoIdEdit->setPlaceholderText(tr("live video ID"));
    youtubeForm->addRow(tr("Live video ID"), videoIdEdit);
    youtubeForm->addRow(hintLabel(tr("Needs a YouTube Data API key (Google Cloud Console → enable “YouTube Data API v3” → "
                                     "create a key) and the id of the live video itself."),
                                  youtubeGroup));
    layout->addWidget(youtubeGroup);

    tiktokGroup = new QWidget(this);
    auto* tiktokForm = new QFormLayout(tiktokGroup);
    tiktokUserEdit = new QLineEdit(edited.tiktokUsername, tiktokGroup);
    tiktokUserEdit->setPlaceholderText(tr("@yourname"));
    tiktokForm->addRow(tr("Chat: TikTok username"), tiktokUserEdit);
    eulerKeyEdit = makeSecretField(tiktokGroup, tr("Euler Stream API key"));
    // This name has no id in it: the key is shared, so changing it here changes it for the other
    // TikTok destinations too.
    eulerKeyEdit->setText(readSecret(QStringLiteral("eulerStreamKey")));
    tiktokForm->addRow(tr("Euler Stream key"), eulerKeyEdit);
    tiktokForm->addRow(hintLabel(
        tr("TikTok has no public chat API, so Kavo reads chat, gifts and follows through Euler Stream — an independent "
           "service, not TikTok. Make a free account at <a href=\"https://www.eulerstream.com/register\">eulerstream.com</a>, "
           "create an API key in its dashboard and paste it here."),
        tiktokGroup, Qt::RichText));
    layout->addWidget(tiktokGroup);

    errorLabel = new QLabel(this);
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setStyleSheet(QStringLiteral("color: #FF6B6B;"));
    layout->addWidget(errorLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DestinationDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected only now because filling the box changes its index, and the slot uses widgets that
    // didn't exist at that point. The direct call below does the first update.
    connect(platformBox, &QComboBox::currentIndexChanged, this, &DestinationDialog::updatePlatformFields);
    updatePlatformFields();
}

// Here edited.platform means the platform the fields were last filled for, so each switch is
// compared with the one before it and not with the stored record.
void DestinationDialog::updatePlatformFields()
{
    const QString now = platformBox->currentData().toString();
    const QString before = edited.platform;
    if (now != before) {
        // Only an empty field or the old platform's untouched default is replaced; a typed address
        // stays. Going from twitch to kick clears the default address, since kick has none, and
        // going on to youtube then finds the field empty and fills it.
        if (serverEdit->text().isEmpty() || serverEdit->text() == DestinationStore::defaultServerUrl(before))
            serverEdit->setText(DestinationStore::defaultServerUrl(now));
        if (nameEdit->text().isEmpty() || nameEdit->text() == DestinationStore::platformLabel(before))
            nameEdit->setText(DestinationStore::platformLabel(now));
        // Has to follow both comparisons above, which need the old platform's defaults, and sets
        // the starting point for the next switch.
        edited.platform = now;
    }
    keyHintLabel->setText(DestinationStore::keyHint(now));
    twitchGroup->setVisible(now == QLatin1String("twitch"));
    youtubeGroup->setVisible(now == QLatin1String("youtube"));
    tiktokGroup->setVisible(now == QLatin1String("tiktok"));
    // The chat groups differ in height, so the dialog is fitted again to the one now visible.
    adjustSize();
}

void DestinationDialog::tryAccept()
{
    const QString server = serverEdit->text().trimmed();
    const QString key = keyEdit->text();
    // The address is checked only when both server and key are filled in, so an unfinished
    // destination can still be saved; streamTarget returns empty for it until the rest is there.
    // On a bad address the dialog stays open with nothing stored.
    if (!server.isEmpty() && !key.trimmed().isEmpty() && !parseStreamTarget(serverEdit->text(), key)) {
        errorLabel->setText(tr("That isn't a valid rtmp:// or rtmps:// address."));
        return;
    }
    edited.platform = platformBox->currentData().toString();
    edited.name = nameEdit->text().trimmed();
    edited.url = server;
    // The chat names are kept whatever platform is chosen, so they are still there if the user
    // switches back later.
    edited.twitchChannel = twitchChannelEdit->text().trimmed();
    edited.youtubeVideoID = videoIdEdit->text().trimmed();
    edited.tiktokUsername = tiktokUserEdit->text().trimmed();

    // The id is never set in this dialog, so the caller must pass a record that already has one,
    // such as makeDestination returns; without it, records would share one secret name.
    writeSecret(QStringLiteral("streamKey/") + edited.id, stripInvisible(key));
    // The chat keys are stored only for the chosen platform, so text left in a hidden field
    // doesn't overwrite a secret.
    if (edited.platform == QLatin1String("youtube"))
        writeSecret(QStringLiteral("youtubeKey/") + edited.id, youtubeKeyEdit->text().trimmed());
    if (edited.platform == QLatin1String("tiktok"))
        writeSecret(QStringLiteral("eulerStreamKey"), eulerKeyEdit->text().trimmed());
    accept();
}

} // namespace kavo
