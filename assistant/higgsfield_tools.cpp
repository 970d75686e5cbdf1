/*
 * Interprets a server's tools and results by trying ordered lists of candidate keys and words,
 * where the first match wins. toolRoles picks a tool name for each role, toolArguments and
 * statusArguments fit a call to the chosen tool's schema, and the remaining readers take job ids,
 * links, models, credits and failure marks out of what comes back. Text that holds JSON is parsed,
 * and models and credits fall back to plain lines of text when that yields nothing. Calls share
 * only constant tables and one compiled pattern, so they can come in any order.
 */
#include "assistant/higgsfield_tools.h"

#include "assistant/mcp_messages.h"
#include "tools/tool_result.h"

#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace kavo::wire::higgsfield {

namespace {

// The order in these key lists is the precedence: a schema with both "text" and "prompt" gets the
// prompt under "prompt" only. Moving an entry changes which argument is filled.
const QStringList kPromptKeys = {"prompt", "text", "description", "input", "query"};
const QStringList kModelKeys = {"model", "model_id", "modelId", "model_name"};
const QStringList kAspectKeys = {"aspect_ratio", "aspectRatio", "ratio"};
const QStringList kDurationKeys = {"duration", "duration_seconds", "seconds", "length"};
const QStringList kCreditKeys = {"credits", "balance", "remaining", "available", "credit_balance"};
const QStringList kModelContainers = {"models", "data", "items", "results"};
// Tried in this order for each entry, so an entry with both "id" and "name" is listed by its id.
const QStringList kModelEntryKeys = {"id", "model", "name", "slug"};
// The quotes tie a mark to a whole JSON string, so a sentence such as "the job failed" doesn't
// match. The marks must stay lower case, because jobFailed lowers the text before it searches.
const QStringList kFailureMarks = {"\"failed\"", "\"nsfw\"", "status: failed", "\"error\"", "\"cancelled\"",
                                   "\"canceled\""};

// Built once, thread-safely (function-local statics), and shared.
const QStringList& jobIdKeys()
{
    // The bare "id" comes last because it may belong to something else: {"id": "a", "job_id": "b"}
    // gives "b".
    static const QStringList keys = {"job_id",        "jobId",        "request_id", "requestId",
                                     "generation_id", "generationId", "task_id",    "id"};
    return keys;
}

const QSet<QString>& mediaExtensions()
{
    static const QSet<QString> extensions = {"mp4", "mov", "webm", "m4v", "png", "jpg", "jpeg", "webp", "gif"};
    return extensions;
}

const QRegularExpression& linkPattern()
{
    // Quotes, brackets, braces and commas end a link as well as white space does, so one inside
    // JSON text or Markdown parentheses stops before the closing sign.
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s"'<>()\[\]{},]+)"));
    return pattern;
}

// Follows the order of keys, not that of the schema, and gives an empty string when none is
// declared.
QString firstKeyIn(const QJsonObject& properties, const QStringList& keys)
{
    for (const QString& key : keys)
        if (properties.contains(key))
            return key;
    return {};
}

// Both texts must already be lower case. The roles are not exclusive: "generate_image" is a
// picture generator and a fallback generator at once. The description counts only for Balance.
bool qualifies(int role, const QString& n, const QString& d)
{
    const bool generator = isGeneratorName(n);
    switch (role) {
    case PictureGenerator:
        // Without the video test "image_to_video" would pass as a picture generator, since it
        // holds both "image_to" and "image".
        return generator && (n.contains("image") || n.contains("photo")) && !n.contains("video");
    case VideoGenerator:
        return generator && n.contains("video");
    case FallbackGenerator:
        return generator && !n.contains("character");
    case ModelList:
        return n.contains("model") && (n.contains("list") || n.contains("get") || n.endsWith("models"));
    case Balance:
        // A name needs just one of the words, but a description needs both, as a tool may mention
        // credits merely as its price.
        return n.contains("balance") || n.contains("credit") || (d.contains("credit") && d.contains("balance"));
    case JobStatus:
        // "get_generation" passes because "generation" doesn't contain "generate"; "create_job" is
        // kept out as a generator.
        return (n.contains("job") || n.contains("status") || n.contains("generation") || n.contains("result"))
               && !generator;
    }
    return false;
}

// Searches depth first: an object's own id keys come before anything nested in it, and the first
// hit ends the search. An empty string doesn't count as an id.
std::optional<QString> searchJobId(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const QString& key : jobIdKeys()) {
            const QJsonValue member = object.value(key);
            if (member.isString() && !member.toString().isEmpty())
                return member.toString();
        }
        // Numbers get a second pass, so a text id under a later key beats a numeric one under an
        // earlier key: {"job_id": 7, "id": "a"} gives "a".
        for (const QString& key : jobIdKeys()) {
            const QJsonValue member = object.value(key);
            // The cast to a whole number keeps all digits of a long id: 12345678 stays "12345678",
            // where formatting the double by default would give "1.23457e+07".
            if (member.isDouble())
                return QString::number(static_cast<qint64>(member.toDouble()));
        }
        for (auto it = object.begin(); it != object.end(); ++it)
            if (auto hit = searchJobId(it.value()))
                return hit;
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            if (auto hit = searchJobId(element))
                return hit;
    }
    return std::nullopt;
}

// Gathers media links in the order they are found. Both scan and walk end in add, the one place
// that filters and drops duplicates, so links and seen always hold the same URLs.
class LinkList {
public:
    void add(const QString& text)
    {
        const QUrl url(text, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        // A relative link has no scheme and is dropped here too.
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            return;
        // Whole URLs are compared, so the same file with two different queries gives two links.
        // The extension comes from the path, so "a.mp4?x=1" still counts as mp4.
        if (seen.contains(url) || !isMediaExtension(urlExtension(url)))
            return;
        seen.insert(url);
        links << url;
    }
    void scan(const QString& text)
    {
        auto it = linkPattern().globalMatch(text);
        while (it.hasNext()) {
            QString match = it.next().captured(0);
            // The pattern lets sentence punctuation through. Left in place, the full stop in "see
            // a.png." would make the extension empty and lose the link.
            while (!match.isEmpty() && QStringLiteral(".;:!?").contains(match.back()))
                match.chop(1);
            add(match);
        }
    }
    // Strings are scanned rather than added whole, since a link may sit inside a sentence. Member
    // names are not searched.
    void walk(const QJsonValue& value)
    {
        if (value.isString()) {
            scan(value.toString());
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                walk(it.value());
        } else if (value.isArray()) {
            for (const QJsonValue& element : value.toArray())
                walk(element);
        }
    }
    QList<QUrl> links;

private:
    // The duplicate check of an answer with thousands of links.
    QSet<QUrl> seen;
};

// An array gives one name per string or object element; an object is opened through its container
// keys until one yields names. For {"data": {"models": ["a", "b"]}} the outer "models" is missing
// and gives nothing, then "data" is entered and its "models" gives a and b.
QStringList collectModels(const QJsonValue& value)
{
    QStringList models;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (element.isString()) {
                models << element.toString();
            } else if (element.isObject()) {
                const QJsonObject entry = element.toObject();
                for (const QString& key : kModelEntryKeys) {
                    if (entry.value(key).isString()) {
                        models << entry.value(key).toString();
                        // One name per entry, or a model with both an id and a name would be
                        // listed twice.
                        break;
                    }
                }
            }
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const QString& key : kModelContainers) {
            models = collectModels(object.value(key));
            if (!models.isEmpty())
                break;
        }
    }
    return models;
}

} // namespace

bool isGeneratorName(const QString& lowerName)
{
    return lowerName.contains("generate") || lowerName.contains("create") || lowerName.contains("text_to")
           || lowerName.contains("image_to");
}

QHash<int, QString> toolRoles(const QJsonArray& tools)
{
    QHash<int, QString> roles;
    // Each role searches the whole list afresh, so one tool may fill several roles. A role that no
    // tool fits has no entry in the hash.
    for (int role : {PictureGenerator, VideoGenerator, FallbackGenerator, ModelList, Balance, JobStatus}) {
        for (const QJsonValue& value : tools) {
            const QJsonObject tool = value.toObject();
            const QString name = tool.value("name").toString();
            if (qualifies(role, name.toLower(), tool.value("description").toString().toLower())) {
                // Matching uses the lowered name, but the server's own spelling is kept for the
                // call.
                roles.insert(role, name);
                break;
            }
        }
    }
    return roles;
}

QJsonObject schemaProperties(const QJsonObject& tool)
{
    return tool.value("inputSchema").toObject().value("properties").toObject();
}

// A model, shape or length that the tool has no key for is left out without notice, so the call
// never carries an argument the schema doesn't declare, apart from the prompt default below.
QJsonObject toolArguments(const QJsonObject& tool, const QString& prompt, const QString& model,
                          const QString& aspect, std::optional<int> seconds)
{
    const QJsonObject p = schemaProperties(tool);
    QJsonObject arguments;
    QString promptKey = firstKeyIn(p, kPromptKeys);
    // Both tests matter: a tool that declares properties but none for a prompt gets no prompt at
    // all.
    if (promptKey.isEmpty() && p.isEmpty())
        promptKey = QStringLiteral("prompt");
    if (!promptKey.isEmpty())
        arguments.insert(promptKey, prompt);
    if (!model.isEmpty()) {
        const QString key = firstKeyIn(p, kModelKeys);
        if (!key.isEmpty())
            arguments.insert(key, model);
    }
    if (!aspect.isEmpty()) {
        const QString key = firstKeyIn(p, kAspectKeys);
        if (!key.isEmpty())
            arguments.insert(key, aspect);
    }
    if (seconds) {
        const QString key = firstKeyIn(p, kDurationKeys);
        if (!key.isEmpty()) {
            // A schema may want the length as text: 5 seconds then goes out as "5", otherwise as
            // the number 5.
            if (p.value(key).toObject().value("type").toString() == QLatin1String("string"))
                arguments.insert(key, QString::number(*seconds));
            else
                arguments.insert(key, *seconds);
        }
    }
    return arguments;
}

QJsonObject statusArguments(const QJsonObject& statusTool, const QString& jobId)
{
    QString key;
    // Required names are tried first, in the schema's order, because the call can't do without
    // them. The test ignores case, but the key keeps its spelling.
    for (const QJsonValue& required : statusTool.value("inputSchema").toObject().value("required").toArray()) {
        if (required.toString().toLower().contains("id")) {
            key = required.toString();
            break;
        }
    }
    if (key.isEmpty()) {
        QStringList names = schemaProperties(statusTool).keys();
        // Sorted so that the choice doesn't depend on the order of the schema; capitals come
        // before small letters.
        names.sort(Qt::CaseSensitive);
        for (const QString& name : names) {
            if (name.toLower().contains("id")) {
                key = name;
                break;
            }
        }
    }
    if (key.isEmpty())
        key = QStringLiteral("job_id");
    return QJsonObject{{key, jobId}};
}

std::optional<QString> jobID(const QJsonObject& result)
{
    // Text that isn't JSON is passed over, so an id mentioned in a sentence isn't found. The
    // structured content is searched only when no text block gave an id.
    for (const QJsonValue& item : result.value("content").toArray()) {
        const std::optional<QJsonValue> parsed = parseJson(item.toObject().value("text").toString());
        if (parsed)
            if (auto hit = searchJobId(*parsed))
                return hit;
    }
    if (result.contains("structuredContent"))
        return searchJobId(result.value("structuredContent"));
    return std::nullopt;
}

bool isMediaExtension(const QString& lowerExtension)
{
    return mediaExtensions().contains(lowerExtension);
}

QString urlExtension(const QUrl& url)
{
    // Decoded first, so a percent-encoded dot still separates the extension.
    const QString name = url.fileName(QUrl::FullyDecoded);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// Within each content item the direct link comes first, then the embedded resource, then links in
// the text; the structured content follows last. A link repeated there keeps its first place.
QList<QUrl> mediaURLs(const QJsonObject& result)
{
    LinkList list;
    for (const QJsonValue& value : result.value("content").toArray()) {
        const QJsonObject item = value.toObject();
        if (item.value("uri").isString())
            list.add(item.value("uri").toString());
        const QJsonValue resourceUri = item.value("resource").toObject().value("uri");
        if (resourceUri.isString())
            list.add(resourceUri.toString());
        if (item.value("text").isString())
            list.scan(item.value("text").toString());
    }
    if (result.contains("structuredContent"))
        list.walk(result.value("structuredContent"));
    return list.links;
}

// Only an "enum" on the model argument offers choices; a free-text model argument gives an empty
// list.
QStringList modelChoicesFromSchema(const QJsonObject& tool)
{
    const QJsonObject p = schemaProperties(tool);
    const QString key = firstKeyIn(p, kModelKeys);
    QStringList choices;
    if (key.isEmpty())
        return choices;
    for (const QJsonValue& value : p.value(key).toObject().value("enum").toArray())
        choices << value.toString();
    return choices;
}

// JSON that holds no recognisable models falls through to the line reading below, just as plain
// text does.
QStringList modelChoicesFromResult(const QJsonObject& result)
{
    const QString t = toolResultText(result);
    if (const std::optional<QJsonValue> parsed = parseJson(t)) {
        const QStringList models = collectModels(*parsed);
        if (!models.isEmpty())
            return models;
    }
    QStringList lines;
    for (QString line : t.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        static const QString kLeaders = QStringLiteral(" -\u2022*\t");
        // Strips any run of bullets and blanks from the front only: "- model-a" becomes "model-a"
        // with its inner hyphen intact.
        while (!line.isEmpty() && kLeaders.contains(line.front()))
            line.remove(0, 1);
        // A model name is taken to be one word under 60 characters, which drops headings such as
        // "Available models:".
        if (!line.isEmpty() && line.size() < 60 && !line.contains(QLatin1Char(' ')))
            lines << line;
    }
    return lines;
}

QString creditsText(const QJsonObject& result)
{
    const QString t = toolResultText(result);
    const std::optional<QJsonValue> parsed = parseJson(t);
    if (parsed && parsed->isObject()) {
        const QJsonObject object = parsed->toObject();
        // Only the top level of an object is searched, and a member that is neither number nor
        // text lets the next key try.
        for (const QString& key : kCreditKeys) {
            const QJsonValue member = object.value(key);
            if (member.isDouble())
                return QString::number(member.toDouble(), 'g', 6);
            if (member.isString())
                return member.toString();
        }
    }
    // Also reached by JSON without a usable credit key; the first line that isn't blank is then
    // shown as it stands.
    for (const QString& line : t.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return QStringLiteral("—");
}

bool jobFailed(const QJsonObject& result)
{
    const QString text = toolResultText(result).toLower();
    for (const QString& mark : kFailureMarks)
        if (text.contains(mark))
            return true;
    return false;
}

} // namespace kavo::wire::higgsfield
