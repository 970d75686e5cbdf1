/*
 * Turns a draft's transcript into a list of tickable cuts and applies the ticked ones as one edit.
 * findCuts fills suggestions and adds one row for each entry, storing the entry's index under
 * Qt::UserRole. tickedSuggestions maps checked rows back through that index, and both the cut
 * button's caption and the cut itself start from its result. An index means something only against
 * the suggestions it was made from, so clearList empties both together. busy keeps the cut button
 * off while the transcript is being fetched.
 */
#include "studio/trim_dialog.h"

#include "model/project.h"
#include "studio/editor_host.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

TrimDialog::TrimDialog(EditorHost* h, QWidget* parent)
    : BusyDialog(parent)
    , host(h)
{
    setWindowTitle(QStringLiteral("AI Trim"));
    setMinimumSize(460, 420);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Spoken language"), this));
    languageBox = new QComboBox(this);
    const QString saved = captions::language();
    for (const captions::Language& l : captions::languages()) {
        // The code travels as the item's data; findCuts reads it back with currentData.
        languageBox->addItem(l.name, l.code);
        // The row just added is count() - 1. When no code matches the saved one, the box stays on
        // its first entry.
        if (l.code == saved)
            languageBox->setCurrentIndex(languageBox->count() - 1);
    }
    top->addWidget(languageBox);
    findButton = new QPushButton(QStringLiteral("Find cuts"), this);
    findButton->setObjectName(QStringLiteral("Primary"));
    top->addWidget(findButton);
    top->addStretch();
    layout->addLayout(top);

    auto* hint = new QLabel(QStringLiteral("Listens to the draft (OpenAI speech-to-text with your OpenAI API key \u2014 "
                                           "the sound is uploaded), then lists pauses, filler words and takes you "
                                           "repeated. For judgement calls \u2014 tangents, false starts \u2014 ask the "
                                           "Assistant."),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #9A9AA6;"));
    layout->addWidget(hint);

    list = new QListWidget(this);
    layout->addWidget(list, 1);

    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    // Sentences may carry the service's own text: never read as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(statusLabel);

    auto* bottom = new QHBoxLayout;
    cutButton = new QPushButton(QStringLiteral("Cut selected"), this);
    cutButton->setEnabled(false);
    bottom->addWidget(cutButton);
    bottom->addStretch();
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);

    // itemChanged fires for a change to any of an item's data, not just its tick, which is why
    // findCuts blocks it while filling the list.
    connect(list, &QListWidget::itemChanged, this, &TrimDialog::refreshCutButton);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(findButton, &QPushButton::clicked, this, &TrimDialog::findCuts);
    connect(cutButton, &QPushButton::clicked, this, &TrimDialog::cut);
}

// Keeps the order of the rows. The range check drops a row whose index has no entry in
// suggestions.
QList<CutSuggestion> TrimDialog::tickedSuggestions() const
{
    QList<CutSuggestion> ticked;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        const int index = item->data(Qt::UserRole).toInt();
        if (item->checkState() == Qt::Checked && index >= 0 && index < suggestions.size())
            ticked.append(suggestions[index]);
    }
    return ticked;
}

void TrimDialog::clearList()
{
    list->clear();
    suggestions.clear();
}

void TrimDialog::refreshCutButton()
{
    const QList<CutSuggestion> ticked = tickedSuggestions();
    if (ticked.isEmpty() || busy) {
        cutButton->setText(QStringLiteral("Cut selected"));
        cutButton->setEnabled(false);
        return;
    }
    // Sums the merged ranges, the same ones cut hands to deleteRanges, while the count is of
    // ticked rows. Three rows that merge into ranges of 1.2 s and 0.8 s give "Cut 3 (saves 2.0
    // s)".
    double saves = 0;
    for (const TimeRange& r : trim::mergeCutRanges(ticked))
        saves += r.duration;
    cutButton->setText(QStringLiteral("Cut %1 (saves %2 s)").arg(ticked.size()).arg(QString::number(saves, 'f', 1)));
    cutButton->setEnabled(true);
}

void TrimDialog::findCuts()
{
    busy = true;
    findButton->setEnabled(false);
    closeButton->setEnabled(false);
    // Suggestions listed now were found for the draft as it was; none of them
    // may be cut while the draft is being looked at again.
    list->setEnabled(false);
    cutButton->setEnabled(false);

    const QString code = languageBox->currentData().toString();
    captions::setLanguage(code);
    QList<captions::Word> words;
    QString error;
    const bool ok = host->transcript(code, &words, &error, [this](const QString& s) { statusLabel->setText(s); }, {});

    // Has to be cleared before any refreshCutButton below, which keeps the button disabled while
    // busy is set.
    busy = false;
    findButton->setEnabled(true);
    closeButton->setEnabled(true);
    list->setEnabled(true);
    // Done before the result is looked at, so a failed search leaves an empty list, not the
    // earlier suggestions.
    clearList();
    if (!ok) {
        statusLabel->setText(error);
        // Clearing the list sends no itemChanged, so the caption would still show the earlier
        // count without this call.
        refreshCutButton();
        return;
    }
    if (words.isEmpty()) {
        statusLabel->setText(QStringLiteral("No speech was detected in this draft."));
        refreshCutButton();
        return;
    }
    const Project* draft = host->openDraft();
    suggestions = trim::findCutSuggestions(words, draft ? draft->duration() : 0, code);

    // A row is checked before its index is stored, and an unset index reads as 0. With signals
    // blocked, refreshCutButton can't run on such a half-made row.
    const bool wasBlocked = list->blockSignals(true);
    for (int i = 0; i < suggestions.size(); ++i) {
        const CutSuggestion& s = suggestions[i];
        // Passing list as the parent appends the row and gives the list ownership. The four-text
        // arg fills all places in one pass, so a "%1" inside a label stays as it is.
        auto* item = new QListWidgetItem(QStringLiteral("%1 \u2013 %2   %3 \u00B7 %4")
                                             .arg(QString::number(s.start, 'f', 1), QString::number(s.end, 'f', 1),
                                                  s.label, trim::cutKindName(s.kind)),
                                         list);
        item->setToolTip(s.reason);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, i);
    }
    const int n = int(suggestions.size());
    statusLabel->setText(n == 0 ? QStringLiteral("Nothing to cut \u2014 it's already tight.")
                                : QStringLiteral("%1 suggestion%2. Untick what you want to keep.")
                                      .arg(n)
                                      .arg(n == 1 ? QString() : QStringLiteral("s")));
    // Stands in for the signals blocked during the loop.
    refreshCutButton();
    list->blockSignals(wasBlocked);
}

void TrimDialog::cut()
{
    const QList<TimeRange> ranges = trim::mergeCutRanges(tickedSuggestions());
    if (ranges.isEmpty())
        return;
    double removed = 0;
    QString error;
    // removed is written inside the edit and read after applyEdit returns; both captured
    // references are to locals of this call.
    const bool ok = host->applyEdit(
        [&ranges, &removed](Project& p, QString*) {
            removed = p.deleteRanges(ranges);
            return true;
        },
        &error);
    // The times belong to the draft as it was before the edit, so the rows go. They go after a
    // failed edit too, and a new search is needed.
    clearList();
    statusLabel->setText(ok ? QStringLiteral("Cut %1 s. Find cuts again to look at what's left.")
                                  .arg(QString::number(removed, 'f', 1))
                            : error);
    refreshCutButton();
}

} // namespace kavo
