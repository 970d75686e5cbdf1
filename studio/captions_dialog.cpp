/*
 * Builds the dialog's controls from the saved settings and turns its buttons into edits of the
 * host's open draft. Make captions stores the language and word count, locks most controls, and
 * hands captions::makeCaptions callbacks for the format, the progress text and the stop check. A
 * change of letter case or punctuation is saved at once and restyles captions already in the
 * draft. setRunning and refreshRemoveButton share the busy flag, which has to be cleared before
 * the Remove button is refreshed.
 */
#include "studio/captions_dialog.h"

#include "model/project.h"
#include "studio/editor_host.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace kavo {

namespace {

QString plural(int n) { return n == 1 ? QString() : QStringLiteral("s"); }

// Takes a slider position, not a word count. The choice 14 is shown as "Sentence", and a position
// outside the list falls back to "5", the same default wordsPerCaption uses.
QString wordsText(int position)
{
    const QList<int>& choices = captions::wordsPerLineChoices();
    if (position < 0 || position >= choices.size())
        return QStringLiteral("5");
    const int n = choices[position];
    return n == 14 ? QStringLiteral("Sentence") : QString::number(n);
}

} // namespace

CaptionsDialog::CaptionsDialog(EditorHost* h, QWidget* parent)
    : BusyDialog(parent)
    , host(h)
{
    setWindowTitle(QStringLiteral("Captions"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    languageBox = new QComboBox(this);
    const QString saved = captions::language();
    // QComboBox selects the first item it is given, so a saved code that matches no language
    // leaves the first one chosen.
    for (const captions::Language& l : captions::languages()) {
        languageBox->addItem(l.name, l.code);
        if (l.code == saved)
            languageBox->setCurrentIndex(languageBox->count() - 1);
    }
    form->addRow(QStringLiteral("Spoken language"), languageBox);

    lookBox = new QComboBox(this);
    // makeCaptions casts the row number straight to captions::Style, so the order here has to
    // match the values of that enum.
    for (int s : {captions::Bold, captions::Boxed, captions::Subtle})
        lookBox->addItem(captions::styleName(s));
    form->addRow(QStringLiteral("Look"), lookBox);

    auto* wordsRow = new QHBoxLayout;
    wordsSlider = new QSlider(Qt::Horizontal, this);
    const QList<int>& choices = captions::wordsPerLineChoices();
    // The slider moves over positions in the choices list, so it can stop only at offered counts,
    // however unevenly they are spaced.
    wordsSlider->setRange(0, int(choices.size()) - 1);
    wordsSlider->setSingleStep(1);
    wordsSlider->setPageStep(1);
    // indexOf gives -1 for a saved count that is not among the choices; max turns that into
    // position 0, the first choice.
    wordsSlider->setValue(std::max(0, int(choices.indexOf(captions::wordsPerLine()))));
    wordsLabel = new QLabel(wordsText(wordsSlider->value()), this);
    wordsRow->addWidget(wordsSlider, 1);
    wordsRow->addWidget(wordsLabel);
    connect(wordsSlider, &QSlider::valueChanged, this, [this](int v) { wordsLabel->setText(wordsText(v)); });
    form->addRow(QStringLiteral("Words per caption"), wordsRow);

    const captions::Format saved_format = captions::loadFormat();
    lettersBox = new QComboBox(this);
    lettersBox->addItems({QStringLiteral("As spoken"), QStringLiteral("lowercase"), QStringLiteral("UPPERCASE")});
    // Only 1 and 2 are taken from the saved format; any other value shows as row 0, "As spoken".
    // format() applies the same rule on the way back.
    lettersBox->setCurrentIndex(saved_format.letterCase == 1 || saved_format.letterCase == 2 ? saved_format.letterCase
                                                                                            : 0);
    form->addRow(QStringLiteral("Letters"), lettersBox);
    noPunctuationBox = new QCheckBox(QStringLiteral("No punctuation"), this);
    noPunctuationBox->setChecked(saved_format.noPunctuation);
    form->addRow(QString(), noPunctuationBox);

    auto* note = new QLabel(QStringLiteral("Speech is transcribed by OpenAI with your OpenAI API key (Settings \u203A "
                                           "Plugins). This draft's sound is uploaded to do it."),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #9A9AA6;"));
    layout->addWidget(note);

    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    // Sentences may carry the service's own text: never read as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(statusLabel);

    auto* buttons = new QHBoxLayout;
    makeButton = new QPushButton(QStringLiteral("Make captions"), this);
    makeButton->setObjectName(QStringLiteral("Primary"));
    removeButton = new QPushButton(this);
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    stopButton->hide();
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(makeButton);
    buttons->addWidget(removeButton);
    buttons->addWidget(stopButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(makeButton, &QPushButton::clicked, this, &CaptionsDialog::makeCaptions);
    connect(stopButton, &QPushButton::clicked, this, &CaptionsDialog::stop);
    connect(removeButton, &QPushButton::clicked, this, &CaptionsDialog::removeCaptions);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Connected after the saved values were set above, so opening the dialog neither saves the
    // format again nor edits the draft.
    connect(lettersBox, &QComboBox::currentIndexChanged, this, &CaptionsDialog::formatChanged);
    connect(noPunctuationBox, &QCheckBox::toggled, this, &CaptionsDialog::formatChanged);
    refreshRemoveButton();
}

QString CaptionsDialog::languageCode() const { return languageBox->currentData().toString(); }

int CaptionsDialog::wordsPerCaption() const
{
    const QList<int>& choices = captions::wordsPerLineChoices();
    const int p = wordsSlider->value();
    return p >= 0 && p < choices.size() ? choices[p] : 5;
}

captions::Format CaptionsDialog::format() const
{
    const int i = lettersBox->currentIndex();
    return captions::Format{i == 1 || i == 2 ? i : 0, noPunctuationBox->isChecked()};
}

void CaptionsDialog::refreshRemoveButton()
{
    const Project* draft = host->openDraft();
    const int n = draft ? captions::captionCount(*draft) : 0;
    if (n > 0) {
        removeButton->setText(QStringLiteral("Remove %1 caption%2").arg(n).arg(plural(n)));
        removeButton->setEnabled(!busy);
    } else {
        removeButton->setText(QStringLiteral("No captions yet"));
        removeButton->setEnabled(false);
    }
}

void CaptionsDialog::formatChanged()
{
    const captions::Format f = format();
    captions::saveFormat(f);
    const Project* draft = host->openDraft();
    // Without a draft or captions the choice is only saved; going on would ask for an edit with
    // nothing to restyle.
    if (!draft || captions::captionCount(*draft) == 0)
        return;
    const QString code = languageCode();
    host->applyEdit(
        [f, code](Project& p, QString*) {
            captions::restyleCaptions(p, f, code);
            return true;
        },
        nullptr);
}

// lettersBox and noPunctuationBox are left enabled because a run reads them late, through the
// format callback. Remove is only disabled here: whether it may come back depends on the caption
// count, which refreshRemoveButton checks.
void CaptionsDialog::setRunning(bool running)
{
    busy = running;
    makeButton->setEnabled(!running);
    closeButton->setEnabled(!running);
    languageBox->setEnabled(!running);
    lookBox->setEnabled(!running);
    wordsSlider->setEnabled(!running);
    if (running)
        removeButton->setEnabled(false);
    stopButton->setVisible(running);
}

void CaptionsDialog::makeCaptions()
{
    // A flag left over from an earlier Stop would make the new run's keep-going check fail at
    // once.
    stopRequested = false;
    setRunning(true);
    const QString code = languageCode();
    const int words = wordsPerCaption();
    captions::setLanguage(code);
    captions::setWordsPerLine(words);
    QString error;
    const int n = captions::makeCaptions(
        *host, code, words, captions::Style(lookBox->currentIndex()), [this] { return format(); }, &error,
        [this](const QString& s) { statusLabel->setText(s); }, [this] { return !stopRequested; });
    setRunning(false);
    statusLabel->setText(n <= 0 ? error : QStringLiteral("Added %1 caption%2.").arg(n).arg(plural(n)));
    refreshRemoveButton();
}

// Runs while makeCaptions is still on the stack, as the button is shown only during a run.
// Cancelling ends an upload under way; the flag covers the other steps, since the keep-going
// callback returns false from then on.
void CaptionsDialog::stop()
{
    host->cancelTranscription();
    stopRequested = true;
}

void CaptionsDialog::removeCaptions()
{
    host->applyEdit(
        [](Project& p, QString*) {
            captions::removeCaptions(p);
            return true;
        },
        nullptr);
    statusLabel->setText(QStringLiteral("Removed the captions."));
    refreshRemoveButton();
}

} // namespace kavo
