#pragma once

// The one narrow interface through which the assistants see the editor: the
// tool descriptors and a call of one tool by name, which always comes back
// as a tool result (tools/tool_result.h), failures included.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

class QJsonValue;

namespace kavo {

class StudioPage;
struct Project;

// The arguments of a call as a tool host takes them: an object as it is, no
// value at all (a missing member) as no arguments, and anything else (a
// list, a string, a reply's text that didn't parse) as an object that the
// editor tools refuse with "The arguments weren't a JSON object." instead of
// running the tool on defaults.
QJsonObject toolArguments(const QJsonValue& value);

class ToolHost {
public:
    virtual ~ToolHost() = default;
    // Descriptors {"name", "description", "inputSchema"} in catalogue order.
    virtual QJsonArray tools() = 0;
    // The result of running tool name with args.
    virtual QJsonObject call(const QString& name, const QJsonObject& args) = 0;
};

// The editor tools, answering every call against the draft open in the
// Studio page at the moment the call runs; nothing survives between calls.
class EditorTools : public ToolHost {
public:
    // page is not owned and must outlive the tools (the assistant pane that
    // owns them is one of its children).
    explicit EditorTools(StudioPage* page);
    ~EditorTools() override;

    // The 31 tool descriptors, built anew on every call.
    QJsonArray tools() override;
    // Arguments that don't fit the tool's input schema are refused with a
    // sentence for each, before the tool runs; a failure of the tool becomes
    // an error result holding its sentence; any other exception passes
    // through.
    QJsonObject call(const QString& name, const QJsonObject& args) override;

private:
    // The dispatcher: answers the reading and page tools itself and hands
    // every other name to edit() as one undo step. Throws Failure.
    QJsonObject run(const QString& name, const QJsonObject& args);
    // The body of every editing tool, run on the copy of the draft that
    // StudioPage::applyEdit makes: it writes its reply or throws Failure,
    // which drops the copy.
    void edit(const QString& name, const QJsonObject& args, QString& reply, Project& draft);
    // A main-track clip given as an index (number or digits) or an id
    // (ignoring case), in the open draft; throws Failure when none matches.
    int clipIndex(const QJsonValue& clip) const;

    // Page tools (tools/page_tools.cpp).
    QString listProjects() const;
    QString openProject(const QJsonObject& args);
    QString projectOverview() const;
    QString listTexts(const QJsonObject& args) const;
    QJsonObject frame(const QJsonObject& args);
    QString seek(const QJsonObject& args);
    QString step(bool back, const QJsonObject& args);
    QString save();
    // The reversal of "set_clip": the whole reply when nothing else is to
    // change, else nothing and the edit goes on.
    std::optional<QString> reverseStep(const QJsonObject& args);
    QString listTextMotions() const;
    QString listSoundEffects() const;

    // Speech tools (tools/speech_tools.cpp).
    QString suggestTrims(const QJsonObject& args);
    QString transcriptLines(const QJsonObject& args);
    QString addCaptions(const QJsonObject& args);

    // Branches of edit(); false when the name is not theirs.
    bool editClips(const QString& name, const QJsonObject& args, QString& reply, Project& draft);
    bool editTexts(const QString& name, const QJsonObject& args, QString& reply, Project& draft);
    bool editSounds(const QString& name, const QJsonObject& args, QString& reply, Project& draft);

    StudioPage* page;
};

} // namespace kavo
