/*
 * Compares two JSON values by walking them side by side and collecting a line for each place where
 * they part, with both values printed as compact JSON.
 */
#include "json_diff.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace kavo::test {

QString compactJson(const QJsonValue& value)
{
    if (value.isUndefined())
        return QStringLiteral("(absent)");
    // Wrap in an array so scalars serialise too, then strip the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

namespace {

// An absent key arrives as an undefined value, which is not equal to null, so {"a": 1} against
// {"a": 1, "b": null} gives "b: (absent) -> null".
void collect(const QString& path, const QJsonValue& a, const QJsonValue& b, QStringList& out)
{
    if (a.isObject() && b.isObject()) {
        const QJsonObject oa = a.toObject();
        const QJsonObject ob = b.toObject();
        QStringList keys = oa.keys();
        for (const QString& k : ob.keys()) {
            // Adds the keys that only b has, so additions are reported as well as removals.
            if (!oa.contains(k))
                keys.append(k);
        }
        for (const QString& k : keys) {
            const QString sub = path.isEmpty() ? k : path + QLatin1Char('.') + k;
            collect(sub, oa.value(k), ob.value(k), out);
        }
        return;
    }
    // Arrays of unequal length fall through and are reported whole, since their indexes no longer
    // pair up.
    if (a.isArray() && b.isArray() && a.toArray().size() == b.toArray().size()) {
        const QJsonArray aa = a.toArray();
        const QJsonArray ab = b.toArray();
        for (int i = 0; i < aa.size(); ++i)
            collect(path + QStringLiteral("[%1]").arg(i), aa.at(i), ab.at(i), out);
        return;
    }
    if (a != b)
        out.append(path + QStringLiteral(": ") + compactJson(a) + QStringLiteral(" -> ") + compactJson(b));
}

} // namespace

QStringList jsonDifferences(const QJsonValue& before, const QJsonValue& after)
{
    QStringList out;
    collect(QString(), before, after, out);
    return out;
}

} // namespace kavo::test
