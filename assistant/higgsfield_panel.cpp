/*
 * Shows the state of a shared Higgsfield client as widgets and turns clicks into calls on that
 * client. The client holds the lasting state: mode, model, jobs and connection. Each changed()
 * signal leads to refresh(), which rewrites the widgets from it, so a new panel picks up where a
 * deleted one stopped. The updating flag separates the panel's own writes to the combo boxes from
 * the user's choices. Sign-in, generation and reconnection are started from timers that belong to
 * the client, so they outlive the panel, while adding a result holds the panel in place until it
 * ends.
 */
#include "assistant/higgsfield_panel.h"

#include "assistant/assistant_chat.h"
#include "assistant/higgsfield.h"
#include "assistant/higgsfield_results.h"
#include "assistant/panel_waits.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace kavo {

// The parameter client hides the member of the same name in this body, hence this->client in the
// lambdas, which run after the constructor has returned.
HiggsfieldPanel::HiggsfieldPanel(Higgsfield* client, StudioPage* studio, QWidget* parent)
    : QWidget(parent), client(client), studio(studio)
{
    const QString accent = AssistantChat::providerColor(AssistantChat::Higgsfield);
    setStyleSheet(QStringLiteral("QLabel, QListWidget { color: %1; }").arg(accent));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);

    auto* top = new QHBoxLayout;
    // Server and sign-in texts are shown as they come, never as markup.
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setWordWrap(true);
    signInButton = new QPushButton(this);
    signInButton->setObjectName(QStringLiteral("signInButton"));
    top->addWidget(statusLabel, 1);
    top->addWidget(signInButton, 0);
    layout->addLayout(top);

    creditsLabel = new QLabel(this);
    creditsLabel->setObjectName(QStringLiteral("creditsLabel"));
    creditsLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(creditsLabel);

    auto* form = new QFormLayout;
    modeBox = new QComboBox(this);
    modeBox->setObjectName(QStringLiteral("modeBox"));
    modeBox->addItems({tr("Video"), tr("Image")});
    modelBox = new QComboBox(this);
    modelBox->setObjectName(QStringLiteral("modelBox"));
    shapeBox = new QComboBox(this);
    shapeBox->setObjectName(QStringLiteral("shapeBox"));
    shapeBox->addItems({QStringLiteral("9:16"), QStringLiteral("16:9"), QStringLiteral("1:1"), QStringLiteral("4:5")});
    lengthSpin = new QSpinBox(this);
    lengthSpin->setObjectName(QStringLiteral("lengthSpin"));
    lengthSpin->setRange(2, 15);
    lengthSpin->setValue(5);
    lengthSpin->setSuffix(QStringLiteral(" s"));
    form->addRow(tr("Make"), modeBox);
    form->addRow(tr("Model"), modelBox);
    form->addRow(tr("Shape"), shapeBox);
    form->addRow(tr("Length"), lengthSpin);
    layout->addLayout(form);

    prompt = new QPlainTextEdit(this);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setPlaceholderText(QStringLiteral("Describe the picture or the shot…"));
    prompt->setMaximumHeight(90);
    prompt->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; border-color: %1; }").arg(accent));
    layout->addWidget(prompt);

    generateButton = new QPushButton(tr("Generate"), this);
    generateButton->setObjectName(QStringLiteral("generateButton"));
    generateButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #0A0A0C; font-weight: 700; border: none; }").arg(accent));
    layout->addWidget(generateButton);

    resultList = new QListWidget(this);
    resultList->setObjectName(QStringLiteral("resultList"));
    resultList->setWordWrap(true);
    resultList->setToolTip(tr("Double-click a finished result to add it to the edit."));
    layout->addWidget(resultList, 1);

    connect(signInButton, &QPushButton::clicked, this, &HiggsfieldPanel::signInOrOut);
    // Row 0 is Video and means mode 1; row 1 is Image and means mode 0. refresh() maps the other
    // way, so both must change together with the order of the items.
    connect(modeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (!updating)
            this->client->setMode(index == 0 ? 1 : 0);
    });
    // Refilling the box in refresh() also emits this signal, with an empty text on clear() and the
    // first entry on addItems(). Without the guard, that first entry would be stored in the
    // settings as the user's model.
    connect(modelBox, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!updating && !text.isEmpty())
            this->client->setModel(text);
    });
    connect(generateButton, &QPushButton::clicked, this, [this] {
        // The generation's first call waits in a nested loop; it runs from the
        // client's context so a rebuild may delete this panel meanwhile. The
        // shape and length are read when the call runs, through a guarded
        // pointer to the panel.
        const QString text = prompt->toPlainText();
        // The prompt is copied at the click, so later typing doesn't alter this generation.
        QPointer<Higgsfield> target = this->client;
        QPointer<HiggsfieldPanel> panel = this;
        QTimer::singleShot(0, this->client, [target, panel, text] {
            if (!target)
                return;
            // If the panel is gone by then, the call falls back to the values a new panel starts
            // with: the first shape and 5 seconds.
            const QString aspect = panel ? panel->shapeBox->currentText() : QStringLiteral("9:16");
            const int seconds = panel ? panel->lengthSpin->value() : 5;
            target->generate(text, aspect, seconds);
        });
    });
    // Only rows of finished media carry a valid URL. Running, failed and empty jobs store QUrl(),
    // so a double-click on them does nothing.
    connect(resultList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QString id = item->data(Qt::UserRole).toString();
        const QUrl url = item->data(Qt::UserRole + 1).toUrl();
        if (!id.isEmpty() && url.isValid())
            addToDraft(id, url);
    });
    connect(client, &Higgsfield::changed, this, &HiggsfieldPanel::refresh);

    // Every rebuild of the pane makes a new panel, so every accepted settings
    // dialog reconnects a signed-in client.
    if (client->isSignedIn()) {
        // The timer's context is the client, not the panel: replacing the panel within the 300 ms
        // doesn't cancel the connection, while destroying the client does.
        QPointer<Higgsfield> target = client;
        QTimer::singleShot(300, client, [target] {
            if (target)
                target->connectServer();
        });
    }
    // changed() reports only later events, so the first fill has to be asked for here.
    refresh();
}

// Signing out runs at once. Signing in is put off to the event loop with the client as context, so
// it doesn't run inside a click handler of a panel that may be deleted meanwhile.
void HiggsfieldPanel::signInOrOut()
{
    if (client->isSignedIn()) {
        client->signOut();
        return;
    }
    QPointer<Higgsfield> target = client;
    QTimer::singleShot(0, client, [target] {
        if (target)
            target->signIn();
    });
}

// Rewrites every widget that depends on the client. The flag must be cleared on the way out: an
// early return in between would leave the mode and model boxes deaf to the user.
void HiggsfieldPanel::refresh()
{
    updating = true;
    signInButton->setText(client->isSignedIn() ? tr("Sign out") : tr("Sign in to Higgsfield"));
    QString status;
    switch (client->state) {
    case Higgsfield::SignedOut:
        status = tr("Sign in with your Higgsfield account to generate pictures and video.");
        break;
    case Higgsfield::SigningIn:
    case Higgsfield::Failed:
        status = client->statusText;
        break;
    case Higgsfield::Connecting:
        status = QStringLiteral("Connecting…");
        break;
    case Higgsfield::Connected:
        status = QStringLiteral("Connected · %1 tools").arg(client->toolNames.size());
        break;
    default:
        break;
    }
    statusLabel->setText(status);
    creditsLabel->setText(client->accountText.isEmpty() ? QString() : QStringLiteral("Credits: ") + client->accountText);
    modeBox->setCurrentIndex(client->mode == 1 ? 0 : 1);
    modelBox->clear();
    modelBox->addItems(client->modelChoices);
    // The box isn't editable, so a model missing from the choices leaves the first entry selected.
    modelBox->setCurrentText(client->model);
    modelBox->setVisible(!client->modelChoices.isEmpty());
    const bool connected = client->state == Higgsfield::Connected;
    // Without a connection there may be no tool schema to ask, so the shape stays open to choice;
    // once connected, it is enabled only if the current tool declares an aspect ratio.
    shapeBox->setEnabled(client->modelHasAspectRatio() || !connected);
    lengthSpin->setEnabled(client->mode == 1);
    // generate() returns silently when the current mode has no tool, so the button is disabled in
    // that case.
    generateButton->setEnabled(connected && !client->currentTool().isEmpty());

    // A list widget item never reads its text as markup, so prompts, server
    // messages and file names show as they come.
    resultList->clear();
    // New jobs are prepended to the client's list, so the newest comes first here.
    for (const Higgsfield::Job& job : client->jobs) {
        // The double-click handler reads these two roles back. The row keeps the job's id instead
        // of a pointer, because the job list can change while the row is on show.
        auto addRow = [&](const QString& text, const QUrl& url) {
            auto* item = new QListWidgetItem(text, resultList);
            item->setData(Qt::UserRole, job.id);
            item->setData(Qt::UserRole + 1, url);
        };
        switch (job.state) {
        case 0:
            addRow(QStringLiteral("⏳ ") + job.prompt + QStringLiteral(" — ") + job.message, QUrl());
            break;
        case 1:
            // A job with three links gives three rows, each with its own added mark, so its media
            // can be added one by one.
            for (const QUrl& url : job.media) {
                const QString lead = job.added.contains(url) ? QStringLiteral("✓ added · ")
                                                             : QStringLiteral("＋ double-click to add · ");
                // Percent escapes are decoded for display: a link ending in my%20clip.mp4 is
                // listed as "my clip.mp4".
                addRow(lead + job.prompt + QLatin1Char('\n') + url.fileName(QUrl::FullyDecoded), url);
            }
            break;
        case 2:
            // The message here is the text of the server's whole answer, so it is cut to 200
            // characters to keep the row short.
            addRow(QStringLiteral("? ") + job.prompt + QStringLiteral(" — no picture or video link in the answer: ")
                       + job.message.left(200),
                   QUrl());
            break;
        case 3:
            addRow(QStringLiteral("✕ ") + job.prompt + QStringLiteral(" — ") + job.message, QUrl());
            break;
        default:
            break;
        }
    }
    updating = false;
}

void HiggsfieldPanel::addToDraft(const QString& jobId, const QUrl& url)
{
    // The download and the message boxes wait in nested loops; the wait keeps
    // the pane from deleting this panel until the whole add has run.
    PanelWait wait;
    QString error;
    if (addResultToDraft(*client, *studio, jobId, url, &error))
        return;
    // The box is chosen by comparing the exact sentence: this one gets a plain notice, any other
    // text a warning. Rewording it here or where it is produced changes which box appears.
    if (error == QStringLiteral("Open or make a draft first."))
        QMessageBox::information(this, QStringLiteral("Higgsfield"), error, QMessageBox::Ok);
    else
        QMessageBox::warning(this, QStringLiteral("Higgsfield"), error, QMessageBox::Ok);
}

} // namespace kavo
