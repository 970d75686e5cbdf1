#pragma once

// The one narrow interface through which the assistants see the editor: the
// tool descriptors and a call of one tool by name, which always comes back
// as a tool result (tools/tool_result.h), failures included.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace kavo {

class StudioPage;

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
    // A failure of the tool becomes an error result holding its sentence;
    // any other exception passes through.
    QJsonObject call(const QString& name, const QJsonObject& args) override;

private:
    QJsonObject run(const QString& name, const QJsonObject& args);

    StudioPage* page;
};

} // namespace kavo
