/*
 * Makes captions in three steps: fetch the timed words, group them into lines, and write the lines
 * in a single edit. A failure at any step returns 0.
 */
#include "studio/editor_host.h"

#include "model/project.h"

namespace kavo::captions {

int makeCaptions(EditorHost& host, const QString& language, int wordsPerCaption, Style style,
                 const std::function<Format()>& format, QString* error, const Progress& progress,
                 const KeepGoing& keepGoing)
{
    QList<Word> words;
    if (!host.transcript(language, &words, error, progress, keepGoing))
        return 0;
    const QList<Line> lines = buildLines(words, wordsPerCaption);
    if (lines.isEmpty()) {
        if (error)
            *error = QStringLiteral("No speech was detected in this draft.");
        return 0;
    }
    // An empty function is allowed and gives the default Format; calling it would throw
    // std::bad_function_call.
    const Format chosen = format ? format() : Format{};
    const bool applied = host.applyEdit(
        [&](Project& draft, QString*) {
            applyCaptions(draft, lines, chosen, language, style);
            return true;
        },
        error);
    return applied ? int(lines.size()) : 0;
}

} // namespace kavo::captions
