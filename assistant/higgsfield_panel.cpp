#include "assistant/higgsfield_panel.h"

#include "assistant/assistant_chat.h"
#include "assistant/higgsfield.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace kavo {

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
    connect(modeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (!updating)
            lengthSpin->setEnabled(index == 0);
    });
    connect(client, &Higgsfield::changed, this, &HiggsfieldPanel::refresh);

    // Every rebuild of the pane makes a new panel, so every accepted settings
    // dialog reconnects a signed-in client.
    if (client->isSignedIn()) {
        QPointer<Higgsfield> target = client;
        QTimer::singleShot(300, client, [target] {
            if (target)
                target->connectServer();
        });
    }
    refresh();
}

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
    // The client knows no credits, models or generation tools until its
    // generation jobs are part of the build: nothing can be generated yet.
    creditsLabel->clear();
    modelBox->clear();
    modelBox->setVisible(false);
    shapeBox->setEnabled(true);
    lengthSpin->setEnabled(modeBox->currentIndex() == 0);
    generateButton->setEnabled(false);
    resultList->clear();
    updating = false;
}

} // namespace kavo
