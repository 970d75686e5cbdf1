// The tools that listen to the draft: its transcript, the cuts it suggests
// and captions. They wait for the speech service in nested event loops, so
// the user may switch drafts meanwhile; the page's transcript refuses an
// answer for a draft that is no longer open, and these tools check again
// before they use one.

#include "tools/tool_host.h"

#include "studio/caption_lines.h"
#include "studio/cut_suggestions.h"
#include "studio/studio_page.h"
#include "tools/tool_args.h"
#include "tools/tool_failure.h"

#include <algorithm>

namespace kavo {

using namespace toolargs;

namespace {

// The language of get_transcript and add_captions: one of the table exactly.
QString listedLanguage(const QJsonObject& args)
{
    const QString code = string(args, "language", captions::language());
    for (const captions::Language& row : captions::languages()) {
        if (row.code == code)
            return code;
    }
    throw Failure("Languages: en-US, it-IT, es-ES, fr-FR, de-DE.");
}

// The words of the open draft; throws with the page's sentence.
QList<captions::Word> wordsOf(StudioPage* page, const QString& language)
{
    const QString draftId = page->project.id;
    QList<captions::Word> words;
    QString error;
    if (!page->transcript(language, &words, &error, {}, {}))
        throw Failure(error);
    if (!page->draftOpen || page->project.id != draftId)
        throw Failure("The draft changed while transcribing.");
    return words;
}

} // namespace

QString EditorTools::suggestTrims(const QJsonObject& args)
{
    // Any code goes to the service here; the cut finder knows its own.
    const QString language = string(args, "language", captions::language());
    const QList<captions::Word> words = wordsOf(page, language);
    if (words.isEmpty())
        return QStringLiteral("No speech was detected.");
    const QList<CutSuggestion> cuts = trim::findCutSuggestions(words, page->project.duration(), language);
    if (cuts.isEmpty())
        return QStringLiteral("Nothing to cut — the speech is already tight.");
    QStringList lines;
    for (const CutSuggestion& cut : cuts) {
        lines << QStringLiteral("%1–%2 (%3 s)  %4  %5  — %6")
                     .arg(fixed2(cut.start), fixed2(cut.end), fixed2(cut.end - cut.start),
                          trim::cutKindName(cut.kind), cut.label, cut.reason);
    }
    return lines.join(QLatin1Char('\n'));
}

QString EditorTools::transcriptLines(const QJsonObject& args)
{
    const QString language = listedLanguage(args);
    const QList<captions::Line> lines = captions::buildLines(wordsOf(page, language), 14);
    if (lines.isEmpty())
        return QStringLiteral("No speech was detected.");
    QStringList out;
    for (const captions::Line& line : lines) {
        out << QStringLiteral("[%1–%2] %3")
                   .arg(fixed2(line.start), fixed2(line.start + line.duration), line.text);
    }
    return out.join(QLatin1Char('\n'));
}

QString EditorTools::addCaptions(const QJsonObject& args)
{
    const QString language = listedLanguage(args);
    const int perCaption = std::clamp(integer(args, "words_per_caption", captions::wordsPerLine()), 1, 14);
    const QString styleName = string(args, "style", QStringLiteral("bold"));
    const captions::Style style = styleName == QLatin1String("boxed")    ? captions::Boxed
                                  : styleName == QLatin1String("subtle") ? captions::Subtle
                                                                         : captions::Bold;
    captions::Format format = captions::loadFormat();
    const QString letters = string(args, "letters");
    if (letters == QLatin1String("lower"))
        format.letterCase = 1;
    else if (letters == QLatin1String("upper"))
        format.letterCase = 2;
    else if (letters == QLatin1String("as_spoken"))
        format.letterCase = 0;
    if (args.contains(QLatin1String("no_punctuation")))
        format.noPunctuation = boolean(args, "no_punctuation", false);

    // The page transcribes and applies in one call, refusing an answer for
    // a draft that is no longer the open one.
    QString error;
    const int made = page->makeCaptions(language, perCaption, style, format, &error, {}, {});
    if (made <= 0)
        throw Failure(error);
    return QStringLiteral("Added %1 caption%2.").arg(QString::number(made), plural(made));
}

} // namespace kavo
