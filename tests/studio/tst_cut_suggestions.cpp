// Cut suggestions found in timed words: silences, filler words and repeated
// takes, and the ranges that cutting the chosen ones removes.

#include "model/project.h"
#include "studio/cut_suggestions.h"

#include <QTest>

using kavo::CutSuggestion;
using kavo::TimeRange;
using kavo::captions::Word;

using Words = QList<Word>;
using Cuts = QList<CutSuggestion>;
using Ranges = QList<TimeRange>;
// Lets QVariant hold these lists, which addColumn and QFETCH need to pass them from the data
// functions to the tests.
Q_DECLARE_METATYPE(Words)
Q_DECLARE_METATYPE(Cuts)
Q_DECLARE_METATYPE(Ranges)

namespace {

// Plain ints, because the rows below use them to initialise the kind field.
constexpr int S = CutSuggestion::Silence;
constexpr int F = CutSuggestion::FillerWord;
constexpr int R = CutSuggestion::RepeatedTake;

// Serves as the failure message, so a mismatch shows the whole list found. The label and reason
// are filled in by one arg call, so a percent sign in the label cannot be taken for a placeholder.
QString describe(const Cuts& cuts)
{
    QStringList out;
    for (const CutSuggestion& c : cuts)
        out << QStringLiteral("%1 %2-%3 [%4] (%5)").arg(c.kind).arg(c.start).arg(c.end).arg(c.label, c.reason);
    return out.join(QStringLiteral(" | "));
}

// A sentence of words each 0.3 s long with 0.1 s between them, from start.
Words sentence(const QStringList& texts, double start)
{
    Words out;
    for (const QString& t : texts) {
        out.append(Word{t, start, start + 0.3});
        // The 0.1 s left between words is far below the pause limit, so a sentence built here
        // yields no silence of its own. From 1.0, three words run 1.0-1.3, 1.4-1.7 and 1.8-2.1.
        start += 0.4;
    }
    return out;
}

const QString kTake = QStringLiteral("You said this again right after \u2014 keeping the later take");

} // namespace

// Each data function feeds the test of the same name. Expected cuts are written out in full and
// compared by position, so the order of the suggestions is checked as well: by start, and a filler
// before a repeated take that starts at the same time.
class TestCutSuggestions : public QObject {
    Q_OBJECT

private slots:
    void suggestions_data()
    {
        QTest::addColumn<Words>("words");
        QTest::addColumn<double>("projectEnd");
        QTest::addColumn<QString>("language");
        QTest::addColumn<Cuts>("expected");

        QTest::newRow("no words, long draft") << Words{} << 100.0 << "en-US" << Cuts{};
        // The silence stops 0.15 s before the first word (2.65 - 0.15 = 2.5) and resumes 0.25 s
        // after the last one (3.05 + 0.25 = 3.3), up to the end of the project.
        QTest::newRow("one word: dead air on both sides")
            << Words{{"Hello", 2.65, 3.05}} << 10.0 << "en-US"
            << Cuts{{S, 0, 2.5, "2.5s pause", "Dead air before you start talking"},
                    {S, 3.3, 10, "6.7s pause", "Dead air after you finish"}};
        QTest::newRow("first word at exactly 0.6 s: no lead-in")
            << Words{{"Hello", 0.6, 1.0}} << 1.0 << "en-US" << Cuts{};
        QTest::newRow("gap of exactly 0.7 s is no pause")
            << Words{{"a", 0, 0.5}, {"b", 1.2, 1.5}} << 1.5 << "en-US" << Cuts{};
        // Each side keeps 0.15 s: 0.5 + 0.15 = 0.65 and 1.21 - 0.15 = 1.06. The label gives the
        // length of the cut, 0.41 s rounded, not that of the gap.
        QTest::newRow("gap of 0.71 s cuts 0.41 s")
            << Words{{"a", 0, 0.5}, {"b", 1.21, 1.5}} << 1.5 << "en-US"
            << Cuts{{S, 0.65, 1.06, "0.4s pause", "Long pause"}};
        // A filler cut starts 0.03 s early. "Um," ends where the next word starts, at 0.7, while
        // "UH" has room and runs 0.2 s past its end to 1.0. The two cuts overlap from 0.67 to 0.7,
        // which is allowed here; mergeCutRanges joins such cuts.
        QTest::newRow("filler with comma and in capitals")
            << Words{{"So", 0, 0.3}, {"Um,", 0.4, 0.6}, {"UH", 0.7, 0.8}, {"go", 1.2, 1.5}} << 1.5 << "en-US"
            << Cuts{{F, 0.37, 0.7, "\u201CUm,\u201D", "Filler word"},
                    {F, 0.67, 1.0, "\u201CUH\u201D", "Filler word"}};
        // "umm" starts at 0.5 and not 0.47, because the early start may not reach into the word
        // before it.
        QTest::newRow("a word beginning with um is no filler")
            << Words{{"umbrella", 0, 0.5}, {"umm", 0.5, 0.6}} << 0.6 << "en-US"
            << Cuts{{F, 0.5, 0.7, "\u201Cumm\u201D", "Filler word"}};
        QTest::newRow("Italian set") << Words{{"ehm", 0.1, 0.3}, {"um", 0.4, 0.5}} << 0.5 << "it-IT"
                                     << Cuts{{F, 0.07, 0.4, "\u201Cehm\u201D", "Filler word"}};
        // The same words as in the Italian row with the opposite result: now "um" is the filler
        // and "ehm" is not.
        QTest::newRow("a code in capitals uses English")
            << Words{{"ehm", 0.1, 0.3}, {"um", 0.4, 0.5}} << 0.5 << "IT-IT"
            << Cuts{{F, 0.37, 0.6, "\u201Cum\u201D", "Filler word"}};
        QTest::newRow("German set") << Words{{"Ähm.", 0.1, 0.3}} << 0.3 << "de-DE"
                                    << Cuts{{F, 0.07, 0.4, "\u201CÄhm.\u201D", "Filler word"}};
        // 0.01 - 0.03 would be negative, so the start is held at 0. The end is not held to the
        // project: the last filler runs to 0.7 + 0.1 = 0.8 in a draft of 0.7 s.
        QTest::newRow("first filler cut from 0, last one past the end")
            << Words{{"uh", 0.01, 0.2}, {"ok", 0.3, 0.5}, {"hmm", 0.55, 0.7}} << 0.7 << "en-US"
            << Cuts{{F, 0, 0.3, "\u201Cuh\u201D", "Filler word"}, {F, 0.52, 0.8, "\u201Chmm\u201D", "Filler word"}};

        // Two takes of one sentence 10 s apart; a pause (silence) lies inside.
        Words takes = sentence({"We", "make", "videos."}, 1.0) + sentence({"We", "make", "videos", "daily."}, 11.0);
        // The repeat is cut from the start of the first take to the start of the second, though
        // the second has an extra word. The pause from 2.1 + 0.15 to 11.0 - 0.15 lies inside that
        // range and is still listed.
        QTest::newRow("repeated take 10 s later")
            << takes << 12.5 << "en-US"
            << Cuts{{S, 0, 0.85, "0.8s pause", "Dead air before you start talking"},
                    {R, 1.0, 11.0, "We make videos.", kTake},
                    {S, 2.25, 10.85, "8.6s pause", "Long pause"}};
        Words farTakes = sentence({"We", "make", "videos."}, 1.0) + sentence({"We", "make", "videos."}, 26.0);
        QTest::newRow("takes 25 s apart are not repeats")
            << farTakes << 27.1 << "en-US"
            << Cuts{{S, 0, 0.85, "0.8s pause", "Dead air before you start talking"},
                    {S, 2.25, 25.85, "23.6s pause", "Long pause"}};
        Words between = sentence({"We", "make", "videos."}, 0.0);
        // The four sentences start at 1.2, 2.0, 2.8 and 3.6 and leave gaps of 0.1 s, so no silence
        // appears. The takes are just 4.4 s apart, so it is the number of sentences between them
        // that rules out a repeat.
        for (int i = 0; i < 4; ++i)
            between += sentence({QStringLiteral("Other%1").arg(i), "thing."}, 1.2 + 0.8 * i);
        between += sentence({"We", "make", "videos."}, 4.4);
        QTest::newRow("four sentences between takes: no repeat") << between << 5.5 << "en-US" << Cuts{};
        Words withFillers = sentence({"Um", "we", "make", "it."}, 0.0) + sentence({"We", "uh", "make", "it", "now."}, 1.6);
        // Without "Um" and "uh" both sentences begin "we make it", so they match. The repeat still
        // starts at 0 and its label keeps the filler.
        QTest::newRow("fillers are no content words")
            << withFillers << 3.6 << "en-US"
            << Cuts{{F, 0, 0.4, "\u201CUm\u201D", "Filler word"},
                    {R, 0, 1.6, "Um we make it.", kTake},
                    {F, 1.97, 2.4, "\u201Cuh\u201D", "Filler word"}};
        Words single = sentence({"Yes."}, 0.0) + sentence({"Yes."}, 0.4);
        QTest::newRow("one content word is never a take") << single << 0.7 << "en-US" << Cuts{};
    }

    void suggestions()
    {
        QFETCH(Words, words);
        QFETCH(double, projectEnd);
        QFETCH(QString, language);
        QFETCH(Cuts, expected);
        const Cuts got = kavo::trim::findCutSuggestions(words, projectEnd, language);
        // Checked first, because the loop indexes both lists by the size of one.
        QVERIFY2(got.size() == expected.size(), qPrintable(describe(got)));
        for (int i = 0; i < got.size(); ++i) {
            QVERIFY2(got[i].kind == expected[i].kind, qPrintable(describe(got)));
            // A fixed tolerance is used because sums such as 0.5 + 0.15 are not exact in binary,
            // and QCOMPARE's relative comparison is of no use where the expected start is 0.
            QVERIFY2(qAbs(got[i].start - expected[i].start) < 1e-9, qPrintable(describe(got)));
            QVERIFY2(qAbs(got[i].end - expected[i].end) < 1e-9, qPrintable(describe(got)));
            QCOMPARE(got[i].label, expected[i].label);
            QCOMPARE(got[i].reason, expected[i].reason);
        }
    }

    void mergeCutRanges_data()
    {
        QTest::addColumn<Cuts>("chosen");
        QTest::addColumn<Ranges>("expected");
        // Cuts hold a start and an end, ranges a start and a duration: 1-3 and 2-3 become {1, 2},
        // and 5-6 becomes {5, 1}.
        QTest::newRow("overlapping join, apart stays")
            << Cuts{{S, 1, 3, {}, {}}, {F, 2, 3, {}, {}}, {R, 5, 6, {}, {}}} << Ranges{{1, 2}, {5, 1}};
        QTest::newRow("touching join") << Cuts{{S, 1, 2, {}, {}}, {S, 2, 3, {}, {}}} << Ranges{{1, 2}};
        // Covers both a cut of no length and one whose end lies before its start.
        QTest::newRow("empty cut ignored") << Cuts{{S, 4, 4, {}, {}}, {S, 5, 4, {}, {}}} << Ranges{};
        QTest::newRow("unsorted and contained") << Cuts{{R, 6, 7, {}, {}}, {R, 0, 10, {}, {}}, {F, 2, 3, {}, {}}}
                                                << Ranges{{0, 10}};
        QTest::newRow("nothing chosen") << Cuts{} << Ranges{};
    }

    void mergeCutRanges()
    {
        QFETCH(Cuts, chosen);
        QFETCH(Ranges, expected);
        const Ranges got = kavo::trim::mergeCutRanges(chosen);
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].start, expected[i].start);
            QCOMPARE(got[i].duration, expected[i].duration);
        }
    }

    void namesAndTokens()
    {
        QCOMPARE(kavo::trim::cutKindName(0), QStringLiteral("Silences"));
        QCOMPARE(kavo::trim::cutKindName(1), QStringLiteral("Filler words"));
        QCOMPARE(kavo::trim::cutKindName(2), QStringLiteral("Repeated takes"));
        // An unknown kind gives an empty name.
        QCOMPARE(kavo::trim::cutKindName(3), QString());
        QCOMPARE(kavo::trim::normalizeToken(QStringLiteral("\u00BFQu\u00E9?")), QStringLiteral("qu\u00E9"));
        // Punctuation is stripped from the ends, so the apostrophe inside the word survives.
        QCOMPARE(kavo::trim::normalizeToken(QStringLiteral("\"don't,\"")), QStringLiteral("don't"));
        QCOMPARE(kavo::trim::normalizeToken(QStringLiteral("...")), QString());
        QCOMPARE(kavo::trim::fillerWords(QStringLiteral("fr-FR")).contains(QStringLiteral("euh")), true);
        QCOMPARE(kavo::trim::fillerWords(QStringLiteral("es")).contains(QStringLiteral("este")), true);

        // A pause ends a sentence as a full stop does.
        const auto sentences = kavo::trim::splitSentences(
            Words{{"one", 0, 0.3}, {"two", 1.1, 1.3}, {"three?", 1.4, 1.6}, {"four", 1.7, 1.8}});
        // The 0.8 s gap after "one" closes the first sentence, the question mark closes the
        // second, and "four" is left as the third without an end mark.
        QCOMPARE(sentences.size(), 3);
        QCOMPARE(sentences[1].size(), 2);
        // The limit of 2 drops "four", and "three?" comes back without its question mark.
        QCOMPARE(kavo::trim::contentTokens(sentences[1] + sentences[2], kavo::trim::fillerWords("en"), 2),
                 (QStringList{"two", "three"}));
    }
};

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCutSuggestions)
#include "tst_cut_suggestions.moc"
