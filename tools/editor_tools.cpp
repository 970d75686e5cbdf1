#include "tools/tool_host.h"

#include "tools/tool_result.h"

#include <stdexcept>
#include <string>

namespace kavo {

namespace {

// The one exception of the editor tools. Its message is the sentence the
// model reads, held as UTF-8 so typographic characters survive from the
// throw to the result. It lives only in this file: nothing else can throw
// or catch it by name, so call() is the one place a failure turns into an
// error result.
class Failure : public std::runtime_error {
public:
    explicit Failure(const char* message) : std::runtime_error(message) {}
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// Sentences composed at run time go out as UTF-8.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

EditorTools::EditorTools(StudioPage* page) : page(page) {}

EditorTools::~EditorTools() = default;

QJsonObject EditorTools::call(const QString& name, const QJsonObject& args)
{
    try {
        return run(name, args);
    } catch (const Failure& failure) {
        return wire::toolResult(QString::fromUtf8(failure.what()), true);
    }
}

// The tools are answered against the Studio page's open draft; until the
// page offers the operations they drive, every call says so instead of
// pretending to have done something.
QJsonObject EditorTools::run(const QString& name, const QJsonObject& args)
{
    Q_UNUSED(args);
    throw Failure(utf8(QStringLiteral("“%1” can't run yet — the editor isn't connected to its tools in this build.")
                           .arg(name)));
}

} // namespace kavo
