// Caption lines from timed words, their styled text, the caption overlays they
// become in a draft, and the caption choices in the settings store.

#include "support/gui_test_main.h"

#include "model/project.h"
#include "studio/caption_lines.h"

#include <QJsonObject>
#include <QSettings>
#include <QTest>

using namespace kavo::captions;
using kavo::Project;

using Words = QList<Word>;
using Lines = QList<Line>;
// The test tables below carry these lists as columns, which needs them known to Qt's meta-type
// system. The macro specialises a Qt template, so it has to stand outside the namespace that
// follows.
Q_DECLARE_METATYPE(Words)
Q_DECLARE_METATYPE(Lines)

namespace {

// Words given as {text, start, end}.
Words words(std::initializer_list<Word> list) { return Words(list); }

// Makes failed comparisons readable: two lines might print as "Hi there.@0+0.6 | How@3+0.4", that
// is text, start and duration.
QString describe(const Lines& lines)
{
    QStringList out;
    for (const Line& l : lines)
        out << QStringLiteral("%1@%2+%3").arg(l.text).arg(l.start).arg(l.duration);
    return out.join(QStringLiteral(" | "));
}

// QSettings cannot be copied; the return works because the object is built directly in the caller.
// Tests use it to see or plant raw values behind the caption functions, so both must name the same
// store.
QSettings store() { return QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")); }

// The two titles take places 0 and 1 in textOverlays, so the first caption added lands at index 2.
// The tests rely on that.
Project draftWithTitles()
{
    Project p = Project::create(QStringLiteral("Captions"), QStringLiteral("9:16"));
    p.appendVideo(QStringLiteral("/tmp/clip.mp4"), 20);
    p.addText(0, QStringLiteral("Title one"), 3);
    p.addText(5, QStringLiteral("Title two"), 3);
    return p;
}

} // namespace

class TestCaptionLines : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row, so a setting stored by one
    // row cannot change the defaults another row expects.
    void init()
    {
        QSettings s = store();
        s.clear();
    }

    void buildLines_data()
    {
        QTest::addColumn<Words>("input");
        QTest::addColumn<int>("maxWords");
        QTest::addColumn<Lines>("expected");

        QTest::newRow("no words") << Words{} << 5 << Lines{};
        // The full stop closes the first line at 0.6. "How" lasts only 0.2 s and nothing follows
        // it, so it is stretched to 0.4 s.
        QTest::newRow("full stop and pause close lines")
            << words({{"Hi", 0.0, 0.3}, {"there.", 0.35, 0.6}, {"How", 3.0, 3.2}}) << 5
            << Lines{{"Hi there.", 0.0, 0.6}, {"How", 3.0, 0.4}};
        // Here the words follow each other without a gap, so only the punctuation can split them.
        QTest::newRow("question and exclamation close lines")
            << words({{"Why?", 0, 0.5}, {"Go!", 0.5, 1.0}, {"now", 1.0, 1.5}}) << 5
            << Lines{{"Why?", 0, 0.5}, {"Go!", 0.5, 0.5}, {"now", 1.0, 0.5}};
        // The pause is 1.7 - 0.5 = 1.2 s, and only a longer one splits. The next row, at 1.21 s,
        // pins the other side of that limit.
        QTest::newRow("pause of exactly 1.2 s keeps one line")
            << words({{"one", 0.0, 0.5}, {"two", 1.7, 2.0}}) << 5 << Lines{{"one two", 0.0, 2.0}};
        QTest::newRow("pause of 1.21 s splits")
            << words({{"one", 0.0, 0.5}, {"two", 1.71, 2.0}}) << 5
            << Lines{{"one", 0.0, 0.5}, {"two", 1.71, 0.4}};
        QTest::newRow("word limit") << words({{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}}) << 2
                                    << Lines{{"a b", 0, 2}, {"c", 2, 1}};
        // A limit of 0 means one word per line here, not lines of unlimited length.
        QTest::newRow("no limit: a line per word") << words({{"a", 0, 1}, {"b", 1, 2}}) << 0
                                                   << Lines{{"a", 0, 1}, {"b", 1, 1}};
        // The first line grows from 0.1 to 0.4 s because the next starts only at 2. The remaining
        // gap of 1.6 s is too long to be closed.
        QTest::newRow("short line gets 0.4 s") << words({{"Yes.", 0, 0.1}, {"Then", 2, 2.5}}) << 5
                                               << Lines{{"Yes.", 0, 0.4}, {"Then", 2, 0.5}};
        // Stretching to 0.4 s would overlap the line at 0.3, so the first line stops there. It
        // then touches its neighbour but, at 0.3 s, is not merged with it.
        QTest::newRow("short line ends at the next start")
            << words({{"Yes.", 0, 0.1}, {"Then", 0.3, 0.8}}) << 5 << Lines{{"Yes.", 0, 0.3}, {"Then", 0.3, 0.5}};
        // The gap is 1.3 - 1.0 = 0.3 s, so the first line is held on screen until 1.3. The start
        // of the second line does not move.
        QTest::newRow("gap below 0.35 s is closed")
            << words({{"One.", 0, 1.0}, {"Two", 1.3, 2.0}}) << 5 << Lines{{"One.", 0, 1.3}, {"Two", 1.3, 0.7}};
        QTest::newRow("gap of 0.35 s stays")
            << words({{"One.", 0, 1.0}, {"Two", 1.35, 2.0}}) << 5 << Lines{{"One.", 0, 1.0}, {"Two", 1.35, 0.65}};
        // The first line lasts 0.1 s and touches the second: they join when
        // their 2 + 3 words fit.
        QTest::newRow("short lines merge within the limit")
            << words({{"so", 0, 0.05}, {"yes.", 0.05, 0.1}, {"we", 0.1, 0.5}, {"go", 0.5, 0.8}, {"on", 0.8, 1.0}})
            << 5 << Lines{{"so yes. we go on", 0, 1.0}};
        // The same two lines would make 2 + 3 = 5 words against a limit of 4. The first therefore
        // keeps its 0.1 s: the line after it leaves no room for the 0.4 s minimum.
        QTest::newRow("short lines stay apart over the limit")
            << words({{"so", 0, 0.05}, {"yes.", 0.05, 0.1}, {"we", 0.1, 0.5}, {"go", 0.5, 0.8}, {"on.", 0.8, 1.0}})
            << 4 << Lines{{"so yes.", 0, 0.1}, {"we go on.", 0.1, 0.9}};
        // Together they would have only 3 words, within the limit of 5, so this shows that a short
        // last line is stretched and not joined to the line before it.
        QTest::newRow("the last line never merges")
            << words({{"Long", 0, 1.0}, {"line.", 1.0, 2.0}, {"x", 2.0, 2.01}}) << 5
            << Lines{{"Long line.", 0, 2.0}, {"x", 2.0, 0.4}};
        // With the gaps closed, "a." runs to 0.05 and joins "b.", giving 0.1 s; that joins "c.",
        // giving 0.15 s, and then "d". The four words stay within the limit of 5.
        QTest::newRow("a merged line that is still short merges again")
            << words({{"a.", 0, 0.01}, {"b.", 0.05, 0.06}, {"c.", 0.1, 0.11}, {"d", 0.15, 0.6}}) << 5
            << Lines{{"a. b. c. d", 0, 0.6}};
    }

    void buildLines()
    {
        QFETCH(Words, input);
        QFETCH(int, maxWords);
        QFETCH(Lines, expected);
        // The full name is needed because inside this class buildLines means the test method
        // itself, which hides the function under test.
        const Lines got = kavo::captions::buildLines(input, maxWords);
        // A different size ends the test here, which keeps expected[i] below within its range.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QVERIFY2(got[i].text == expected[i].text, qPrintable(describe(got)));
            // Times come from subtractions such as 2.0 - 1.35, which are not exact in binary, so a
            // tiny difference is allowed.
            QVERIFY2(qAbs(got[i].start - expected[i].start) < 1e-9, qPrintable(describe(got)));
            QVERIFY2(qAbs(got[i].duration - expected[i].duration) < 1e-9, qPrintable(describe(got)));
        }
    }

    // The letterCase column holds 0 for as spoken, 1 for lower case and 2 for upper case.
    void styleText_data()
    {
        QTest::addColumn<int>("letterCase");
        QTest::addColumn<bool>("noPunctuation");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("as spoken") << 0 << false << "en-US" << "Well, it's OK!" << "Well, it's OK!";
        // The comma and exclamation mark go, while the apostrophe and the hyphens between letters
        // count as part of the word.
        QTest::newRow("no punctuation") << 0 << true << "en-US" << "Well, it's rock-n-roll!"
                                        << "Well it's rock-n-roll";
        // Between digits the hyphen is dropped and no blank takes its place, so the digits close
        // up.
        QTest::newRow("hyphen between digits goes") << 0 << true << "en-US" << "3-2" << "32";
        // The same character serves as apostrophe and as quotation mark. Its neighbours decide:
        // between letters it stays, at the edge of a word it goes.
        QTest::newRow("curly apostrophe kept") << 0 << true << "en-US" << "don\u2019t stop \u2019quoted\u2019"
                                               << "don\u2019t stop quoted";
        // Dropping the comma and the lone hyphen leaves several blanks in a row. They become one,
        // and those at both ends vanish.
        QTest::newRow("blanks collapse") << 0 << true << "en-US" << "  a , - b  " << "a b";
        // This letter takes two UTF-16 units in a QString. A check of single units would not
        // recognise it as a letter and would drop it as punctuation.
        QTest::newRow("letters beyond the basic plane stay") << 0 << true << "en-US"
                                                             << "\U00020000x, y" << "\U00020000x y";
        QTest::newRow("lower case keeps English I") << 1 << false << "en-US" << "I Think I Can, I'm sure"
                                                    << "I think I can, I'm sure";
        QTest::newRow("lower case in German") << 1 << false << "de-DE" << "I Think I Can" << "i think i can";
        QTest::newRow("upper case") << 2 << true << "it-IT" << "perché sì." << "PERCHÉ SÌ";
    }

    void styleText()
    {
        QFETCH(int, letterCase);
        QFETCH(bool, noPunctuation);
        QFETCH(QString, language);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(kavo::captions::styleText(Format{letterCase, noPunctuation}, input, language), expected);
    }

    void normalizeWord()
    {
        QCOMPARE(kavo::captions::normalizeWord(QStringLiteral("Hello,")), QStringLiteral("hello"));
        // Unlike styleText, this also removes the apostrophe, the hyphen between characters and
        // the blank.
        QCOMPARE(kavo::captions::normalizeWord(QStringLiteral("It's 3-D!")), QStringLiteral("its3d"));
        // Nothing is left of a word made only of punctuation, so callers can get an empty string.
        QCOMPARE(kavo::captions::normalizeWord(QStringLiteral("...")), QString());
    }

    // One draft goes through applying, replacing, restyling and removing. Each stage starts from
    // the overlays the previous one left, so the order of the blocks matters.
    void applyRestyleRemove()
    {
        Project p = draftWithTitles();
        QCOMPARE(captionCount(p), 0);
        const Lines lines{{"Hello, world.", 1, 2}, {"I am here", 4, 1.5}};
        applyCaptions(p, lines, Format{}, QStringLiteral("en-US"), Boxed);
        QCOMPARE(captionCount(p), 2);
        QCOMPARE(p.textOverlays.size(), 4);
        // This reference points into the list and may be used only until the next applyCaptions,
        // which replaces the captions.
        const kavo::TextOverlay& first = p.textOverlays[2];
        QVERIFY(first.isCaption);
        QCOMPARE(first.text, QStringLiteral("Hello, world."));
        // The source keeps the words as they were before styling, so a change of case or
        // punctuation can be undone later.
        QCOMPARE(first.raw.value("captionSource").toString(), QStringLiteral("Hello, world."));
        QCOMPARE(first.fontName, QStringLiteral("Helvetica-Bold"));
        QCOMPARE(first.fontSize, 26.0);
        QCOMPARE(first.backgroundHex, std::optional<QString>(QStringLiteral("#000000")));
        QCOMPARE(first.transform.position, QPointF(0, -0.3));
        QCOMPARE(first.timelineRange.start, 1.0);
        QCOMPARE(first.timelineRange.duration, 2.0);
        QVERIFY(first.raw.contains("transform"));
        QVERIFY(first.id != p.textOverlays[3].id);

        // A look given to the first caption carries over to new captions;
        // the chosen style does not apply any more.
        p.textOverlays[2].fontName = QStringLiteral("Custom");
        p.textOverlays[2].lane = 2;
        p.textOverlays[2].raw.insert("motion", QJsonObject{{"preset", "pop"}});
        // The count falls from 2 to 1 because new captions replace the old ones. Subtle alone
        // would give size 22, so the 26 below proves that the old caption's look was used.
        applyCaptions(p, Lines{{"again", 7, 1}}, Format{2, false}, QStringLiteral("en-US"), Subtle);
        QCOMPARE(captionCount(p), 1);
        // An index is kept because the append further down may move the list's storage, which
        // would leave a reference dangling.
        const qsizetype againAt = p.textOverlays.size() - 1;
        const kavo::TextOverlay again = p.textOverlays[againAt];
        QCOMPARE(again.fontName, QStringLiteral("Custom"));
        QCOMPARE(again.fontSize, 26.0);
        QCOMPARE(again.lane, 2);
        QCOMPARE(again.raw.value("motion").toObject().value("preset").toString(), QStringLiteral("pop"));
        QCOMPARE(again.text, QStringLiteral("AGAIN"));
        QCOMPARE(again.raw.value("captionSource").toString(), QStringLiteral("again"));

        // Restyling starts from the source; a caption without one takes its text.
        kavo::TextOverlay legacy;
        // With the flag set but nothing under captionSource in raw, this overlay has only its
        // displayed text to start from.
        legacy.isCaption = true;
        legacy.text = QStringLiteral("Old Caption!");
        p.textOverlays.append(legacy);
        restyleCaptions(p, Format{1, true}, QStringLiteral("en-US"));
        // "AGAIN" turns into "again", taken from the stored source.
        QCOMPARE(p.textOverlays[againAt].text, QStringLiteral("again"));
        QCOMPARE(p.textOverlays.last().text, QStringLiteral("old caption"));
        // The original text is saved as the source before it is styled, so its capitals and
        // exclamation mark are not lost.
        QCOMPARE(p.textOverlays.last().raw.value("captionSource").toString(), QStringLiteral("Old Caption!"));
        QCOMPARE(p.textOverlays[0].text, QStringLiteral("Title one")); // titles untouched

        removeCaptions(p);
        QCOMPARE(captionCount(p), 0);
        // Only overlays marked as captions go; both titles remain, in their order.
        QCOMPARE(p.textOverlays.size(), 2);
        QCOMPARE(p.textOverlays[0].text, QStringLiteral("Title one"));
        QCOMPARE(p.textOverlays[1].text, QStringLiteral("Title two"));
    }

    void stylesWithoutTemplate_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("font");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("boxed");
        QTest::newRow("Bold") << 0 << "AvenirNext-Heavy" << 30.0 << false;
        QTest::newRow("Boxed") << 1 << "Helvetica-Bold" << 26.0 << true;
        QTest::newRow("Subtle") << 2 << "AvenirNext-Medium" << 22.0 << false;
        // The value 7 is none of the three named styles and gets a look of its own, with the Boxed
        // font at size 32 and no background.
        QTest::newRow("other value") << 7 << "Helvetica-Bold" << 32.0 << false;
    }

    void stylesWithoutTemplate()
    {
        QFETCH(int, style);
        QFETCH(QString, font);
        QFETCH(double, size);
        QFETCH(bool, boxed);
        // This draft has no earlier caption whose look could carry over, so the chosen style
        // decides the font, size and background.
        Project p = Project::create(QStringLiteral("Empty"), QStringLiteral("9:16"));
        applyCaptions(p, Lines{{"x", 0, 1}}, Format{}, QStringLiteral("en-US"), Style(style));
        const kavo::TextOverlay& t = p.textOverlays.first();
        QCOMPARE(t.fontName, font);
        QCOMPARE(t.fontSize, size);
        QCOMPARE(t.colorHex, QStringLiteral("#FFFFFF"));
        QCOMPARE(t.backgroundHex.has_value(), boxed);
        QCOMPARE(t.transform.position, QPointF(0, -0.3));
        QCOMPARE(t.lane, 0);
        // The caption survives a save and load of the draft with its source.
        const Project back = Project::fromJson(p.toJson());
        QVERIFY(back.textOverlays.first().isCaption);
        QCOMPARE(back.textOverlays.first().raw.value("captionSource").toString(), QStringLiteral("x"));
        QCOMPARE(back.textOverlays.first().transform.position, QPointF(0, -0.3));
    }

    void settings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QVariant>("read");
        QTest::newRow("language default") << "captions/language" << QVariant() << QVariant("en-US");
        QTest::newRow("language in table") << "captions/language" << QVariant("fr-FR") << QVariant("fr-FR");
        // A language outside the table gives the default, not a near match such as another kind of
        // English. The next row shows that the case of the code must match too.
        QTest::newRow("language not in table") << "captions/language" << QVariant("en-GB") << QVariant("en-US");
        QTest::newRow("language case-sensitive") << "captions/language" << QVariant("it-it") << QVariant("en-US");
        QTest::newRow("words default") << "captions/words" << QVariant() << QVariant(5);
        QTest::newRow("words 3") << "captions/words" << QVariant(3) << QVariant(3);
        // Five is the largest word count short of a sentence, so 7 is read as 14.
        QTest::newRow("words 7 is a sentence") << "captions/words" << QVariant(7) << QVariant(14);
        // Zero and negative counts give the default of 5 and are not raised to 1. Text that is not
        // a number ends there as well.
        QTest::newRow("words 0") << "captions/words" << QVariant(0) << QVariant(5);
        QTest::newRow("words negative") << "captions/words" << QVariant(-2) << QVariant(5);
        QTest::newRow("words not a number") << "captions/words" << QVariant("many") << QVariant(5);
        QTest::newRow("case default") << "captions/case" << QVariant() << QVariant(0);
        QTest::newRow("case lower") << "captions/case" << QVariant("lower") << QVariant(1);
        QTest::newRow("case upper") << "captions/case" << QVariant("upper") << QVariant(2);
        QTest::newRow("case Lower is as spoken") << "captions/case" << QVariant("Lower") << QVariant(0);
    }

    void settings()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, read);
        // The temporary object is enough, because QSettings objects for the same store in one
        // process see each other's changes at once.
        if (stored.isValid())
            store().setValue(key, stored);
        // The three readers return different types; wrapping each result in a QVariant lets a
        // single column hold the expected values.
        if (key == QLatin1String("captions/language"))
            QCOMPARE(QVariant(language()), read);
        else if (key == QLatin1String("captions/words"))
            QCOMPARE(QVariant(wordsPerLine()), read);
        else
            QCOMPARE(QVariant(loadFormat().letterCase), read);
    }

    void settingsRoundTrip()
    {
        setLanguage(QStringLiteral("de-DE"));
        QCOMPARE(language(), QStringLiteral("de-DE"));
        setLanguage(QStringLiteral("xx"));
        // The setter does not check the code. The table is applied on reading, where an unknown
        // language gives "en-US".
        QCOMPARE(store().value("captions/language").toString(), QStringLiteral("xx")); // stored unchanged
        setWordsPerLine(14);
        QCOMPARE(wordsPerLine(), 14);
        saveFormat(Format{2, true});
        // The case is stored as a word, not as its number, and loadFormat turns "upper" back into
        // 2.
        QCOMPARE(store().value("captions/case").toString(), QStringLiteral("upper"));
        QCOMPARE(loadFormat().letterCase, 2);
        QVERIFY(loadFormat().noPunctuation);
        saveFormat(Format{9, false});
        // A number with no word of its own, such as 9, is written as "asSpoken".
        QCOMPARE(store().value("captions/case").toString(), QStringLiteral("asSpoken"));
        // The save before this one stored true, so this proves that false is written too and not
        // left out.
        QVERIFY(!loadFormat().noPunctuation);

        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(wordsPerLineChoices(), (QList<int>{1, 2, 3, 4, 5, 14}));
        QCOMPARE(languages().size(), 5);
        // Checking by index also pins the order of the table.
        QCOMPARE(languages()[2].code, QStringLiteral("es-ES"));
        QCOMPARE(languages()[2].shortCode, QStringLiteral("es"));
        QCOMPARE(languages()[2].name, QStringLiteral("Español"));
    }
};

// The macro supplies the program's entry point. The .moc include after it is needed because a
// class with Q_OBJECT is defined in this source file, not in a header.
KAVO_GUI_TEST_MAIN(TestCaptionLines)
#include "tst_caption_lines.moc"
