#pragma once

// Caption layout: transcribed words become timed caption lines, their text
// gets the chosen letter case and punctuation, and they are written into a
// draft as caption text overlays, restyled, counted and removed. The caption
// choices live in the settings store. Free functions without state; the ones
// that change a draft change it in place, so a caller can make one undo step
// of them.

#include <QList>
#include <QString>

namespace kavo {

struct Project;

namespace captions {

// One transcribed word, times in seconds on the draft's timeline
// (end >= start). Lists handed to these functions are sorted by start.
struct Word {
    QString text; // as displayed, trimmed; may carry capitals and punctuation
    double start = 0;
    double end = 0;
};

// One caption line before styling.
struct Line {
    QString text; // the words joined by single blanks
    double start = 0;
    double duration = 0;
};

// The caption look. Any other value gives a text overlay's defaults.
enum Style : int { Bold = 0, Boxed = 1, Subtle = 2 };
// "Bold", "Boxed", "Subtle"; empty for any other value.
QString styleName(int style);

struct Format {
    int letterCase = 0; // 0 as spoken, 1 lower case, 2 upper case
    bool noPunctuation = false;
};

struct Language {
    QString code;      // kept in settings and passed around ("en-US")
    QString shortCode; // sent to the speech-to-text service ("en")
    QString name;      // the language's own name
};

// Lines of a word list with at most maxWords words each (every word a line
// of its own for 0 or below): words are grouped, then timed (fixTiming) and
// very short lines merged (mergeShortLines).
QList<Line> buildLines(const QList<Word>& words, int maxWords);
// A line lasts at least 0.4 s unless the next one starts sooner, never runs
// into the next line, and closes a gap of less than 0.35 s to it.
void fixTiming(QList<Line>& lines);
// A line shorter than 0.18 s that (nearly) touches the next joins it when
// their words fit into maxWords.
void mergeShortLines(QList<Line>& lines, int maxWords);

// The text as the caption shows it. language is a code ("en-US").
QString styleText(const Format& format, const QString& text, const QString& language);
// Only the letters and numbers of the text, in lower case: for matching words.
QString normalizeWord(const QString& text);

// Replaces the draft's captions by one caption per line. The first caption
// already there (if any) is the template of the new ones, so their look and
// lane stay; style applies only to a draft without captions.
void applyCaptions(Project& project, const QList<Line>& lines, const Format& format,
                   const QString& language, Style style);
// Rewrites every caption's text from the text it was made from.
void restyleCaptions(Project& project, const Format& format, const QString& language);
void removeCaptions(Project& project);
int captionCount(const Project& project);

const QList<Language>& languages();
// The stored language code when it is one of the table, else "en-US".
QString language();
void setLanguage(const QString& code);
// The stored words per caption: 1..5 as stored, above that 14 (a sentence),
// 0, below or unreadable 5.
int wordsPerLine();
void setWordsPerLine(int n);
// 1, 2, 3, 4, 5 and 14 ("Sentence").
const QList<int>& wordsPerLineChoices();
Format loadFormat();
void saveFormat(const Format& format);

} // namespace captions
} // namespace kavo
