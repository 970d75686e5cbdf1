/*
 * Walks a call's arguments alongside its tool's input schema and gathers a sentence for each
 * mismatch. problems() starts checkMembers() on the whole argument object; that reports missing
 * required names and hands each listed member to checkValue(), which recurses into lists and
 * objects. They append to one shared list, so a refusal doesn't keep later members from being
 * checked. The Context passed down holds what a nested check can't learn from its own schema: the
 * tool's name and the whole catalogue.
 */
#include "tools/tool_check.h"

#include "model/timeline_edits.h"
#include "tools/tool_args.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace kavo::toolcheck {

namespace {

// catalogue is a reference, so a Context must not outlive the array given to problems().
struct Context {
    QString tool;
    const QJsonArray& catalogue;
};

QString quoted(const QString& path)
{
    return QChar(0x201C) + path + QChar(0x201D);
}

// What the model sent, short enough to quote back: a long string is cut.
QString got(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String: {
        QString text = v.toString();
        // Lengths count UTF-16 units: 40 are quoted whole, 41 are cut to 40 and an ellipsis. If
        // the 40th unit opens a surrogate pair, the cut falls one earlier so that no half
        // character is left.
        if (text.size() > 40) {
            const qsizetype keep = text.at(39).isHighSurrogate() ? 39 : 40;
            text = text.left(keep) + QChar(0x2026);
        }
        return QStringLiteral("the string \"%1\"").arg(text);
    }
    case QJsonValue::Double:
        return QStringLiteral("the number %1").arg(toolargs::shortest(v.toDouble()));
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("null");
    }
}

bool whole(double d)
{
    // Infinity equals its own trunc(), so without the first test it would pass as whole.
    return std::isfinite(d) && d == std::trunc(d);
}

// Seconds on the timeline and lengths of time. The filter bounds of
// "list_texts" only select texts, so any number does there.
bool isTime(const Context& c, const QString& key)
{
    // key is the member's own name without its path, so "in" and "out" inside a "card" object
    // count as times too.
    static const QStringList keys{"time", "start", "end", "from", "to", "duration", "exit_duration", "in", "out"};
    return c.tool != QLatin1String("list_texts") && keys.contains(key);
}

QString choices(const QJsonObject& schema)
{
    QStringList values;
    for (const QJsonValue& v : schema.value(QLatin1String("enum")).toArray())
        values << v.toString();
    return QStringLiteral("one of ") + values.join(QStringLiteral(", "));
}

// What a missing argument should have been, in the words of its schema.
QString expected(const QString& key, const QJsonObject& schema)
{
    // Asked before the type, because enumProp() schemas also say "string" and the choices would be
    // lost.
    if (schema.contains(QLatin1String("enum")))
        return choices(schema);
    const QString type = schema.value(QLatin1String("type")).toString();
    if (type == QLatin1String("number"))
        return QStringLiteral("a number");
    if (type == QLatin1String("integer"))
        return QStringLiteral("a whole number");
    if (type == QLatin1String("string"))
        return key == QLatin1String("clip") ? QStringLiteral("a clip id or index") : QStringLiteral("a string");
    if (type == QLatin1String("boolean"))
        return QStringLiteral("true or false");
    if (type == QLatin1String("array"))
        return QStringLiteral("a list");
    if (type == QLatin1String("object"))
        return QStringLiteral("an object");
    return schema.value(QLatin1String("description")).toString();
}

QJsonObject prop(const char* type)
{
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}};
}

// The fields of "add_text"'s "motion": those of "set_text_motion" without
// its target, as that argument's description says.
QJsonObject motionSchema(const Context& c)
{
    for (const QJsonValue& v : c.catalogue) {
        const QJsonObject tool = v.toObject();
        if (tool.value(QLatin1String("name")).toString() != QLatin1String("set_text_motion"))
            continue;
        QJsonObject properties = tool.value(QLatin1String("inputSchema")).toObject().value(QLatin1String("properties")).toObject();
        properties.remove(QStringLiteral("target"));
        // "required" is left behind, so a "motion" may hold any subset of the fields. Without a
        // "set_text_motion" in the catalogue the schema is empty and nothing in "motion" is
        // refused.
        return QJsonObject{{QStringLiteral("properties"), properties}};
    }
    return {};
}

// The objects that "bold" and "card" of "add_text" may be, from their
// descriptions.
QJsonObject boldSchema()
{
    return QJsonObject{{QStringLiteral("properties"),
                        QJsonObject{{QStringLiteral("fill"), prop("string")}, {QStringLiteral("dark"), prop("string")}}}};
}

QJsonObject cardSchema()
{
    return QJsonObject{{QStringLiteral("properties"),
                        QJsonObject{{QStringLiteral("fill"), prop("string")},
                                    {QStringLiteral("shade"), prop("string")},
                                    {QStringLiteral("entrance"), prop("string")},
                                    {QStringLiteral("exit"), prop("string")},
                                    {QStringLiteral("in"), prop("number")},
                                    {QStringLiteral("out"), prop("number")}}}};
}

void checkMembers(const QString& prefix, const QJsonObject& schema, const QJsonObject& object, const Context& c,
                  QStringList& out);

// path is the full name quoted in the sentence, key the bare name that the special rules go by.
// The order of the branches matters: "clip" comes before the plain string rule, which would refuse
// an index sent as a number, and "enum" comes before "type".
void checkValue(const QString& path, const QString& key, const QJsonObject& schema, const QJsonValue& v,
                const Context& c, QStringList& out)
{
    const auto refuse = [&](const QString& what) {
        // One arg() call fills the three places in a single pass, so a "%1" inside the model's own
        // text isn't taken for a placeholder.
        out << QStringLiteral("%1 must be %2 (got %3).").arg(quoted(path), what, got(v));
    };
    const QString type = schema.value(QLatin1String("type")).toString();

    // A clip is named by its id or its index, and the models send the index
    // as a number as often as as digits: both name the same clip.
    if (key == QLatin1String("clip") && type == QLatin1String("string")) {
        // "2" and 2 pass, 2.5 doesn't. Whether such a clip exists isn't checked here.
        if (!v.isString() && !(v.isDouble() && whole(v.toDouble())))
            refuse(QStringLiteral("a clip id or index"));
        return;
    }
    if (schema.contains(QLatin1String("enum"))) {
        if (!v.isString() || !schema.value(QLatin1String("enum")).toArray().contains(v))
            refuse(choices(schema));
        return;
    }
    if (type == QLatin1String("number")) {
        const double d = v.toDouble();
        if (!v.isDouble())
            refuse(QStringLiteral("a number"));
        else if (!std::isfinite(d))
            refuse(QStringLiteral("a finite number"));
        else if (isTime(c, key) && std::abs(d) > edit::kLongestDraft)
            refuse(QStringLiteral("within 24 hours, -86400 to 86400 s"));
        return;
    }
    if (type == QLatin1String("integer")) {
        // 3.0 passes as whole, 3.5 doesn't. Both ends of the int range pass: 2147483647 is taken,
        // 2147483648 refused.
        const double d = v.toDouble();
        if (!v.isDouble() || !whole(d))
            refuse(QStringLiteral("a whole number"));
        else if (d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
            refuse(QStringLiteral("a whole number from -2147483648 to 2147483647"));
        return;
    }
    if (type == QLatin1String("string")) {
        if (!v.isString())
            refuse(QStringLiteral("a string"));
        return;
    }
    if (type == QLatin1String("boolean")) {
        if (!v.isBool())
            refuse(QStringLiteral("true or false"));
        return;
    }
    if (type == QLatin1String("array")) {
        if (!v.isArray()) {
            refuse(QStringLiteral("a list"));
            return;
        }
        // Items are checked under an empty key, so the rules that go by name don't reach them
        // directly. Without "items" in the schema the list may hold anything.
        const QJsonObject items = schema.value(QLatin1String("items")).toObject();
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            checkValue(QStringLiteral("%1[%2]").arg(path).arg(i), QString(), items, array.at(i), c, out);
        return;
    }
    if (type == QLatin1String("object")) {
        // An object schema without "properties" takes any object, apart from "motion", whose
        // fields are looked up in the catalogue.
        if (!v.isObject())
            refuse(QStringLiteral("an object"));
        else if (schema.contains(QLatin1String("properties")))
            checkMembers(path + QLatin1Char('.'), schema, v.toObject(), c, out);
        else if (key == QLatin1String("motion"))
            checkMembers(path + QLatin1Char('.'), motionSchema(c), v.toObject(), c, out);
        return;
    }

    // Untyped arguments take the shapes their descriptions list.
    if (key == QLatin1String("target")) {
        // A list goes back through the array branch with a schema made up here, so a number as
        // second id is reported as "target[1]". A string passes whatever it says.
        if (v.isArray())
            checkValue(path, QString(), QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                    {QStringLiteral("items"), prop("string")}},
                       v, c, out);
        else if (!v.isString())
            refuse(QStringLiteral("'titles', 'captions', 'all' or a list of ids"));
    } else if (key == QLatin1String("bold") || key == QLatin1String("card")) {
        // An untyped argument with any other name falls through unchecked.
        if (v.isObject())
            checkMembers(path + QLatin1Char('.'), key == QLatin1String("bold") ? boldSchema() : cardSchema(),
                         v.toObject(), c, out);
        else if (!v.isBool())
            refuse(QStringLiteral("true, false or an object"));
    }
}

void checkMembers(const QString& prefix, const QJsonObject& schema, const QJsonObject& object, const Context& c,
                  QStringList& out)
{
    const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
    // An explicit null counts as present here; if its schema gives a type, checkValue() refuses it
    // as "got null". Missing names are reported before the refused values of the same object.
    for (const QJsonValue& name : schema.value(QLatin1String("required")).toArray()) {
        const QString key = name.toString();
        if (!object.contains(key)) {
            out << QStringLiteral("%1 is required: %2.")
                       .arg(quoted(prefix + key), expected(key, properties.value(key).toObject()));
        }
    }
    // Arguments the tool doesn't list are passed over, as the schema allows.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (properties.contains(it.key()))
            checkValue(prefix + it.key(), it.key(), properties.value(it.key()).toObject(), it.value(), c, out);
    }
}

} // namespace

// With "time" listed as a number, {"time": "5"} gives: “time” must be a number (got the string
// "5"). A descriptor without "inputSchema" refuses nothing.
QString problems(const QJsonObject& descriptor, const QJsonArray& catalogue, const QJsonObject& args)
{
    const Context c{descriptor.value(QLatin1String("name")).toString(), catalogue};
    QStringList out;
    checkMembers(QString(), descriptor.value(QLatin1String("inputSchema")).toObject(), args, c, out);
    return out.join(QLatin1Char(' '));
}

} // namespace kavo::toolcheck
