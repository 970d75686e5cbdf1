#pragma once

// Places to cut, found in a draft's transcript: silences (dead air before the
// first word and after the last, long pauses), filler words of the spoken
// language, and repeated takes (a sentence started again shortly afterwards;
// the cut keeps the later take). Pure functions without state.

#include "model/project.h"
#include "studio/caption_lines.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kavo {

struct CutSuggestion {
    enum Kind : int { Silence = 0, FillerWord = 1, RepeatedTake = 2 };

    int kind = Silence;
    double start = 0; // seconds on the draft's timeline
    double end = 0;
    QString label;  // what is cut
    QString reason; // why, one sentence
};

namespace trim {

using captions::Word;

// Silences, filler words and repeated takes, sorted by start (stable, so equal
// starts keep that order of kinds). Suggestions may overlap.
QList<CutSuggestion> findCutSuggestions(const QList<Word>& words, double projectEnd, const QString& language);
// "Silences", "Filler words", "Repeated takes"; empty for any other kind.
QString cutKindName(int kind);
// The time ranges (start, length) that cutting these suggestions removes:
// sorted, with overlapping and touching ones joined; empty ones ignored.
QList<TimeRange> mergeCutRanges(const QList<CutSuggestion>& chosen);

QList<CutSuggestion> findSilences(const QList<Word>& words, double projectEnd);
// Appends a silence from start to end when it lasts more than 0.3 s.
void addPause(QList<CutSuggestion>& list, double start, double end, const QString& reason);
QList<CutSuggestion> findFillerWords(const QList<Word>& words, const QString& language);
// The filler words of a language code ("it-IT"), lower case.
QSet<QString> fillerWords(const QString& language);
QList<CutSuggestion> findRepeatedTakes(const QList<Word>& words, const QString& language);
// Sentences end after ".", "?" or "!" and before a pause of more than 0.7 s.
QList<QList<Word>> splitSentences(const QList<Word>& words);
// The first n normalised tokens of a sentence that are no filler words.
QStringList contentTokens(const QList<Word>& sentence, const QSet<QString>& fillers, int n);
// The word without leading and trailing punctuation and white space, lower case.
QString normalizeToken(const QString& word);

} // namespace trim
} // namespace kavo
