/*
 * Reads, builds and edits the compounds in the draft's JSON, where a compound lists its members by
 * id instead of holding them. createCompound gathers the elements that cross a time span, strips
 * them from older compounds and appends a new one; moveCompound looks the ids up among the draft's
 * elements and shifts their start times. Clips, texts and overlays are typed lists in Project,
 * while stickers stay plain JSON, so an edited sticker must be put back into its array and the
 * array into raw. When either method gives up, the draft is left as it was.
 */
#include "model/compounds.h"

#include "model/json_fields.h"
#include "model/project.h"
#include "model/timeline_edits.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// createCompound also strips taken ids through this table, so a member list missing here would be
// neither searched nor cleaned.
constexpr const char* kMemberKeys[] = {"audioIDs", "textIDs", "overlayIDs", "stickerIDs", "videoIDs"};

// A missing or non-string id comes out empty, which moveCompound takes as belonging to no
// compound.
QString overlayId(const Overlay& overlay)
{
    const QJsonValue id = overlay.raw.value(QLatin1String("id"));
    return id.isString() ? id.toString() : QString();
}

bool sameId(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Open interval (from, to): touching elements are not taken.
bool within(const TimeRange& r, double from, double to)
{
    return r.start < to && r.end() > from;
}

} // namespace

QStringList compoundMemberIds(const QJsonObject& compound)
{
    QStringList ids;
    for (const char* key : kMemberKeys) {
        for (const QJsonValue& v : compound.value(QLatin1String(key)).toArray())
            ids.append(v.toString());
    }
    return ids;
}

QString compoundContaining(const QJsonObject& draftJson, const QString& memberId)
{
    // An element without an id belongs to no compound, whatever empty or
    // odd entries a list holds.
    if (memberId.isEmpty())
        return QString();
    for (const QJsonValue& v : draftJson.value(QLatin1String("compounds")).toArray()) {
        const QJsonObject compound = v.toObject();
        if (compoundMemberIds(compound).contains(memberId, Qt::CaseInsensitive))
            return compound.value(QLatin1String("id")).toVariant().toString();
    }
    return QString();
}

bool removeCompound(QJsonObject& draftJson, const QString& compoundId)
{
    const QJsonArray compounds = draftJson.value(QLatin1String("compounds")).toArray();
    QJsonArray kept;
    bool removed = false;
    for (const QJsonValue& v : compounds) {
        // toVariant makes text of a numeric id too; toString on the JSON value itself would give
        // an empty string.
        if (sameId(v.toObject().value(QLatin1String("id")).toVariant().toString(), compoundId))
            removed = true;
        else
            kept.append(v);
    }
    // Written only after a removal, so a draft without the key doesn't gain one. Removing the last
    // compound leaves an empty array.
    if (removed)
        draftJson.insert(QLatin1String("compounds"), kept);
    return removed;
}

// Returns the new compound's id, or an empty string when no element crosses the span.
QString Project::createCompound(double from, double to, const QString& name)
{
    QJsonArray audioIds, textIds, overlayIds, stickerIds;
    for (const AudioClip& a : audioClips) {
        if (within(a.timelineRange, from, to))
            audioIds.append(a.id);
    }
    for (const TextOverlay& t : textOverlays) {
        if (within(t.timelineRange, from, to))
            textIds.append(t.id);
    }
    for (Overlay& o : overlays) {
        if (!within(o.video.timelineRange, from, to))
            continue;
        // Members are listed by id, so an overlay without one gets it here. That overlay is then
        // listed, so the empty check below can't return after this change.
        if (!o.raw.value(QLatin1String("id")).isString())
            o.raw.insert(QLatin1String("id"), newId());
        overlayIds.append(overlayId(o));
    }
    QJsonArray stickers = raw.value(QLatin1String("stickers")).toArray();
    for (int i = 0; i < stickers.size(); ++i) {
        QJsonObject sticker = stickers.at(i).toObject();
        if (!within(TimeRange::fromJson(sticker), from, to))
            continue;
        if (!sticker.value(QLatin1String("id")).isString()) {
            sticker.insert(QLatin1String("id"), newId());
            // sticker is a copy; without this the compound would list an id that no sticker
            // carries.
            stickers.replace(i, sticker);
        }
        stickerIds.append(sticker.value(QLatin1String("id")));
    }
    if (audioIds.isEmpty() && textIds.isEmpty() && overlayIds.isEmpty() && stickerIds.isEmpty())
        return QString();
    raw.insert(QLatin1String("stickers"), stickers);

    // Upper case makes the set lookups below ignore letter case, as the other id comparisons do.
    QSet<QString> taken;
    for (const QJsonArray* list : {&audioIds, &textIds, &overlayIds, &stickerIds}) {
        for (const QJsonValue& v : *list)
            taken.insert(v.toString().toUpper());
    }

    // Grouping takes the elements out of older compounds; a compound left
    // empty goes, and the new one sits a row above the others.
    QJsonArray compounds;
    // One above the highest row among the surviving compounds without videos: rows 0 and 2 give 3.
    // A missing, fractional or non-finite lane counts as row 0, and with no such compound left the
    // new one gets 0.
    double lane = 0;
    for (const QJsonValue& v : raw.value(QLatin1String("compounds")).toArray()) {
        QJsonObject compound = v.toObject();
        bool anyLeft = false;
        for (const char* key : kMemberKeys) {
            QJsonArray left;
            for (const QJsonValue& id : compound.value(QLatin1String(key)).toArray()) {
                if (!taken.contains(id.toString().toUpper()))
                    left.append(id);
            }
            anyLeft = anyLeft || !left.isEmpty();
            // Written back even when the key was missing, so a surviving compound ends up with all
            // five lists.
            compound.insert(QLatin1String(key), left);
        }
        if (!anyLeft)
            continue;
        if (compound.value(QLatin1String("videoIDs")).toArray().isEmpty()) {
            const QJsonValue l = compound.value(QLatin1String("lane"));
            const double row = l.isDouble() && std::isfinite(l.toDouble())
                    && l.toDouble() == std::floor(l.toDouble())
                ? l.toDouble()
                : 0.0;
            lane = std::max(lane, row + 1);
        }
        compounds.append(compound);
    }

    const QString id = newId();
    compounds.append(QJsonObject{
        {QLatin1String("id"), id},
        {QLatin1String("name"), name},
        {QLatin1String("audioIDs"), audioIds},
        {QLatin1String("textIDs"), textIds},
        {QLatin1String("overlayIDs"), overlayIds},
        {QLatin1String("stickerIDs"), stickerIds},
        {QLatin1String("videoIDs"), QJsonArray()},
        {QLatin1String("lane"), lane},
    });
    raw.insert(QLatin1String("compounds"), compounds);
    return id;
}

// Works in two passes: the first measures the span of the members, the second shifts them, so a
// refused move changes nothing. The refusal text is set only when the draft would get too long;
// the other false returns leave it alone.
bool Project::moveCompound(const QString& compoundId, double delta, QString* refusal)
{
    if (!std::isfinite(delta))
        return false;
    QStringList members;
    for (const QJsonValue& v : raw.value(QLatin1String("compounds")).toArray()) {
        const QJsonObject compound = v.toObject();
        // The loop runs on after a match, so if several compounds share the id, the last one's
        // members are used.
        if (sameId(compound.value(QLatin1String("id")).toVariant().toString(), compoundId))
            members = compoundMemberIds(compound);
    }
    if (members.isEmpty())
        return false;
    QSet<QString> ids;
    for (const QString& m : members)
        ids.insert(m.toUpper());
    // An element without an id (an overlay from another app's file) must
    // not match an empty or non-string entry of the lists.
    const auto isMember = [&ids](const QString& id) { return !id.isEmpty() && ids.contains(id.toUpper()); };

    // Stands for "no member found yet"; if earliest is still this large after the loops, there is
    // nothing to measure and the move is dropped.
    constexpr double kNone = 1e18;
    double earliest = kNone;
    double latest = 0;
    const auto take = [&](const TimeRange& r) {
        earliest = std::min(earliest, r.start);
        latest = std::max(latest, r.end());
    };
    for (const AudioClip& a : audioClips) {
        if (isMember(a.id))
            take(a.timelineRange);
    }
    for (const TextOverlay& t : textOverlays) {
        if (isMember(t.id))
            take(t.timelineRange);
    }
    for (const Overlay& o : overlays) {
        if (isMember(overlayId(o)))
            take(o.video.timelineRange);
    }
    if (earliest > 1e17)
        return false;

    // The earliest member stops at 0.
    const double d = std::max(delta, -earliest);
    // The negated comparison also refuses a NaN end, which a plain > would let through.
    if (!(latest + d <= edit::kLongestDraft)) {
        if (refusal)
            *refusal = edit::pastLongestDraft();
        return false;
    }
    // All three kinds shift by the same d, so the gaps between them stay. With the earliest at 3
    // and a delta of -5, d is -3 and a member at 7 lands at 4.
    for (AudioClip& a : audioClips) {
        if (isMember(a.id))
            a.timelineRange.start += d;
    }
    for (TextOverlay& t : textOverlays) {
        if (isMember(t.id))
            t.timelineRange.start += d;
    }
    for (Overlay& o : overlays) {
        if (isMember(overlayId(o)))
            o.video.timelineRange.start += d;
    }

    const QLatin1String key("stickers");
    if (!raw.contains(key))
        return true;
    QJsonArray stickers = raw.value(key).toArray();
    for (int i = 0; i < stickers.size(); ++i) {
        QJsonObject sticker = stickers.at(i).toObject();
        const QJsonValue id = sticker.value(QLatin1String("id"));
        if (!id.isString() || !isMember(id.toString()))
            continue;
        QJsonObject range = sticker.value(QLatin1String("timelineRange")).toObject();
        // Stickers weren't measured above, so each stops at 0 by itself: with d at -4, one
        // starting at 2 ends up at 0, not -2.
        range.insert(QLatin1String("start"), std::max(json::doubleOr(range, "start", 0) + d, 0.0));
        sticker.insert(QLatin1String("timelineRange"), range);
        stickers.replace(i, sticker);
    }
    raw.insert(key, stickers);
    return true;
}

} // namespace kavo
