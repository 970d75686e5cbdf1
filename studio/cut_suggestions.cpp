/*
 * Turns a list of timed words into suggested cuts, and chosen suggestions into the ranges to
 * remove. Three finders read the same word list independently, and their results go into one list
 * ordered by start time; mergeCutRanges then works on whichever of them the caller chose. Filler
 * words and repeated takes are both matched through normalizeToken, so case and surrounding
 * punctuation don't matter. The finders compare neighbouring words, so the list has to be in time
 * order.
 */
#include "studio/cut_suggestions.h"

#include <algorithm>

namespace kavo::trim {

namespace {

constexpr double kLeadIn = 0.6;       // quiet before the first word worth cutting
constexpr double kTail = 0.6;         // quiet after the last word worth cutting
constexpr double kPause = 0.7;        // a gap between words this long is a pause
constexpr double kKeepBefore = 0.15;  // quiet kept before speech
constexpr double kKeepAfterEnd = 0.25;
constexpr double kShortestPause = 0.3;
constexpr double kTakeWindow = 25;    // a later take starts within this many seconds
constexpr int kTakeLookahead = 4;

bool isEdge(char32_t c) { return QChar::isPunct(c) || QChar::isSpace(c); }

bool endsSentence(const QString& text)
{
    return text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('!'));
}

} // namespace

QString cutKindName(int kind)
{
    switch (kind) {
    case CutSuggestion::Silence:
        return QStringLiteral("Silences");
    case CutSuggestion::FillerWord:
        return QStringLiteral("Filler words");
    case CutSuggestion::RepeatedTake:
        return QStringLiteral("Repeated takes");
    default:
        return {};
    }
}

// Works on whole code points so that a character stored as a surrogate pair is classed as one.
// Only the ends are trimmed: "(Don't!)" becomes "don't", and a word of nothing but punctuation
// becomes empty.
QString normalizeToken(const QString& word)
{
    const QList<uint> cps = word.toUcs4();
    qsizetype from = 0;
    qsizetype to = cps.size();
    while (from < to && isEdge(cps[from]))
        ++from;
    while (to > from && isEdge(cps[to - 1]))
        --to;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + from, to - from).toLower();
}

// The code is matched by its first letters, case-sensitively, and a language with no list of its
// own gets the English one. Entries must be in the form normalizeToken returns, or they never
// match.
QSet<QString> fillerWords(const QString& language)
{
    if (language.startsWith(QLatin1String("it")))
        return {"ehm", "eh", "ehh", "mmm", "mm", "uhm", "ehmm"};
    if (language.startsWith(QLatin1String("es")))
        return {"eh", "em", "ehm", "mmm", "este"};
    if (language.startsWith(QLatin1String("fr")))
        return {"euh", "heu", "hum", "bah", "ben"};
    if (language.startsWith(QLatin1String("de")))
        return {QStringLiteral("äh"), QStringLiteral("ähm"), QStringLiteral("öh"), QStringLiteral("hm"),
                QStringLiteral("ähh"), QStringLiteral("öhm")};
    return {"um", "uh", "umm", "uhh", "uhm", "erm", "er", "ah", "hmm", "mm", "mhm"};
}

void addPause(QList<CutSuggestion>& list, double start, double end, const QString& reason)
{
    if (!(end - start > kShortestPause))
        return;
    list.append(CutSuggestion{CutSuggestion::Silence, start, end,
                              QStringLiteral("%1s pause").arg(QString::number(end - start, 'f', 1)), reason});
}

QList<CutSuggestion> findSilences(const QList<Word>& words, double projectEnd)
{
    QList<CutSuggestion> out;
    // first() and last() below need at least one word, so a draft without speech gets no
    // suggestion instead of one long silence.
    if (words.isEmpty())
        return out;
    if (words.first().start > kLeadIn)
        addPause(out, 0, words.first().start - kKeepBefore, QStringLiteral("Dead air before you start talking"));
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        const double gapStart = words[i].end;
        const double gapEnd = words[i + 1].start;
        // Some quiet is kept on both sides. A gap from 10.0 to 11.0 becomes a cut from 10.15 to
        // 10.85, labelled "0.7s pause": the label gives the length cut, not the length of the gap.
        if (gapEnd - gapStart > kPause)
            addPause(out, gapStart + kKeepBefore, gapEnd - kKeepBefore, QStringLiteral("Long pause"));
    }
    if (projectEnd - words.last().end > kTail)
        addPause(out, words.last().end + kKeepAfterEnd, projectEnd, QStringLiteral("Dead air after you finish"));
    return out;
}

QList<CutSuggestion> findFillerWords(const QList<Word>& words, const QString& language)
{
    const QSet<QString> fillers = fillerWords(language);
    QList<CutSuggestion> out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        if (!fillers.contains(normalizeToken(w.text)))
            continue;
        const double before = i > 0 ? words[i - 1].end : 0.0;
        // The cut is widened a little but never into a neighbouring word. For a filler at 5.00 to
        // 5.30 between words ending at 4.98 and starting at 5.40, it runs from 4.98 (not 4.97) to
        // 5.40 (not 5.50).
        const double start = std::max(before, w.start - 0.03);
        const double end = i + 1 < words.size() ? std::min(w.end + 0.2, words[i + 1].start) : w.end + 0.1;
        out.append(CutSuggestion{CutSuggestion::FillerWord, start, end,
                                 QStringLiteral("\u201C%1\u201D").arg(w.text), QStringLiteral("Filler word")});
    }
    return out;
}

QList<QList<Word>> splitSentences(const QList<Word>& words)
{
    QList<QList<Word>> sentences;
    QList<Word> current;
    for (qsizetype i = 0; i < words.size(); ++i) {
        current.append(words[i]);
        const bool pauseFollows = i + 1 < words.size() && words[i + 1].start - words[i].end > kPause;
        if (endsSentence(words[i].text) || pauseFollows) {
            sentences.append(current);
            current.clear();
        }
    }
    // Words after the last sentence end still form a sentence. A list is added only after a word
    // went in, so no sentence is empty and findRepeatedTakes may call first() on it.
    if (!current.isEmpty())
        sentences.append(current);
    return sentences;
}

QStringList contentTokens(const QList<Word>& sentence, const QSet<QString>& fillers, int n)
{
    QStringList tokens;
    for (const Word& w : sentence) {
        if (tokens.size() >= n)
            break;
        const QString t = normalizeToken(w.text);
        if (!t.isEmpty() && !fillers.contains(t))
            tokens.append(t);
    }
    return tokens;
}

QList<CutSuggestion> findRepeatedTakes(const QList<Word>& words, const QString& language)
{
    const QList<QList<Word>> sentences = splitSentences(words);
    const QSet<QString> fillers = fillerWords(language);
    QList<CutSuggestion> out;
    for (qsizetype s = 0; s < sentences.size(); ++s) {
        const QStringList a = contentTokens(sentences[s], fillers, 3);
        if (a.size() < 2)
            continue;
        const double first = sentences[s].first().start;
        const qsizetype last = std::min<qsizetype>(s + kTakeLookahead, sentences.size() - 1);
        for (qsizetype k = s + 1; k <= last; ++k) {
            if (sentences[k].first().start - first >= kTakeWindow)
                continue;
            // The lists must be equal in length as well as content, so a sentence with two tokens
            // matches only another with exactly two.
            if (contentTokens(sentences[k], fillers, 3) != a)
                continue;
            QStringList texts;
            for (const Word& w : sentences[s])
                texts << w.text;
            // The cut reaches to the start of the later take, so it also removes whatever was said
            // in between. "Today we will go." at 10.0 and "Today we will start." at 14.0 share
            // their first three tokens and give 10.0 to 14.0. A third take at 18.0 adds 14.0 to
            // 18.0, which mergeCutRanges joins to the first cut.
            out.append(CutSuggestion{CutSuggestion::RepeatedTake, first, sentences[k].first().start,
                                     texts.join(QLatin1Char(' ')),
                                     QStringLiteral("You said this again right after \u2014 keeping the later take")});
            break;
        }
    }
    return out;
}

QList<CutSuggestion> findCutSuggestions(const QList<Word>& words, double projectEnd, const QString& language)
{
    QList<CutSuggestion> all = findSilences(words, projectEnd);
    all += findFillerWords(words, language);
    all += findRepeatedTakes(words, language);
    std::stable_sort(all.begin(), all.end(),
                     [](const CutSuggestion& a, const CutSuggestion& b) { return a.start < b.start; });
    return all;
}

QList<TimeRange> mergeCutRanges(const QList<CutSuggestion>& chosen)
{
    QList<TimeRange> ranges;
    for (const CutSuggestion& c : chosen) {
        // Word times that overlap can leave a filler cut whose end is not after its start.
        if (c.end > c.start)
            ranges.append(TimeRange{c.start, c.end - c.start});
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.start < b.start; });
    QList<TimeRange> merged;
    for (const TimeRange& r : ranges) {
        if (!merged.isEmpty() && merged.last().end() >= r.start) {
            TimeRange& last = merged.last();
            // The larger end wins, so a range lying inside the previous one doesn't shorten it: 10
            // to 14 followed by 12 to 13 stays 10 to 14.
            last.duration = std::max(last.end(), r.end()) - last.start;
        } else {
            merged.append(r);
        }
    }
    return merged;
}

} // namespace kavo::trim
