/*
 * Turns draft JSON into value records and back, and answers timing questions about the main track
 * and the other elements. Reading keeps the source object in raw and then fills each modelled
 * field, with a fallback for what is missing or of the wrong type. Writing goes the other way: it
 * starts from raw, overwrites the modelled keys and rebuilds the element arrays from the lists.
 * Project drives both directions and hands each element to its own record, which in turn uses
 * TimeRange and Transform for the nested objects. A record must therefore carry its raw along, or
 * the keys not modelled here are lost on the next write.
 */
#include "model/project.h"

#include "model/json_fields.h"
#include "model/timeline_edits.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// Output sizes beyond this are refused: they would ask the renderer for a
// picture of many gigabytes.
constexpr double kMaxRenderSide = 16384;
// A side below one pixel truncates to 0: no picture at all, and a size the
// next reading of the saved file would no longer accept.
constexpr double kMinRenderSide = 1;

// An empty string counts as an id and is kept; only a missing or non-string one is replaced. Such
// an element gets a different id on each read until the draft is written back.
QString idOrNew(const QJsonObject& object)
{
    const QJsonValue id = object.value(QLatin1String("id"));
    return id.isString() ? id.toString() : newId();
}

// A missing key or a value that is no array gives an empty array, so the loops over it simply do
// nothing.
QJsonArray arrayAt(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toArray();
}

// Both sides are accepted or neither is: [1920, 0.5] gives 1080 x 1920, not a mix of the two. An
// entry that is no number reads as 0 and is refused the same way.
QSize readRenderSize(const QJsonObject& object)
{
    const QSize fallback(1080, 1920);
    const QJsonArray size = arrayAt(object, "renderSize");
    if (size.size() != 2)
        return fallback;
    const double w = size.at(0).toDouble(0);
    const double h = size.at(1).toDouble(0);
    const auto usable = [](double side) {
        return std::isfinite(side) && side >= kMinRenderSide && side <= kMaxRenderSide;
    };
    if (!usable(w) || !usable(h))
        return fallback;
    // The range check above also keeps these conversions within int. Fractions are cut off, so
    // 1080.9 becomes 1080.
    return QSize(int(w), int(h));
}

// Takes half of the wanted side and doubles it after rounding, so the result is even. A side of
// 607.5 arrives as 303.75, rounds to 304 and gives 608.
int evenRound(double half)
{
    return 2 * int(std::round(half));
}

} // namespace

// --- TimeRange, Transform -------------------------------------------------

TimeRange TimeRange::fromJson(const QJsonObject& element)
{
    // Without a timelineRange object this is empty, and both members below fall back to 0.
    const QJsonObject range = element.value(QLatin1String("timelineRange")).toObject();
    // Times from another device's file are kept within the longest a draft
    // can be, so no later arithmetic meets a huge or endless number.
    TimeRange r{edit::boundedTime(json::doubleOr(range, "start", 0)),
                edit::boundedTime(json::doubleOr(range, "duration", 0))};
    // Two members within bounds can still add up to an end outside them, so the end is clamped and
    // the duration follows from it. With L as the longest draft, start 0.9 L and duration 0.5 L
    // end at 1.4 L; the end becomes L and the duration 0.1 L.
    r.duration = std::clamp(r.end(), -edit::kLongestDraft, edit::kLongestDraft) - r.start;
    return r;
}

// Holds just these two keys; elements use writeTo instead, which merges into the range they
// already have.
QJsonObject TimeRange::toJson() const
{
    return QJsonObject{{QLatin1String("start"), start}, {QLatin1String("duration"), duration}};
}

void TimeRange::writeTo(QJsonObject& element) const
{
    QJsonObject range = element.value(QLatin1String("timelineRange")).toObject();
    range.insert(QLatin1String("start"), start);
    range.insert(QLatin1String("duration"), duration);
    element.insert(QLatin1String("timelineRange"), range);
}

Transform Transform::fromJson(const QJsonObject& element)
{
    // With no transform object the element is centred, at its natural scale, unrotated and fully
    // opaque.
    const QJsonObject t = element.value(QLatin1String("transform")).toObject();
    Transform result;
    result.position = json::basePair(t, "position", QPointF(0, 0));
    result.scale = json::baseNumber(t, "scale", 1);
    result.rotation = json::baseNumber(t, "rotation", 0);
    result.opacity = json::baseNumber(t, "opacity", 1);
    return result;
}

void Transform::writeTo(QJsonObject& element) const
{
    QJsonObject t = element.value(QLatin1String("transform")).toObject();
    // Empty covers a missing transform, one that is no object and a bare {}. There is nothing to
    // preserve then, so a complete one is built; otherwise only the bases change.
    if (t.isEmpty()) {
        t = json::transformObject(position, scale, rotation, opacity);
    } else {
        json::setBasePair(t, "position", position);
        json::setBase(t, "scale", scale);
        json::setBase(t, "rotation", rotation);
        json::setBase(t, "opacity", opacity);
    }
    // t is a copy of the nested object, so the changes reach the element only through this insert.
    element.insert(QLatin1String("transform"), t);
}

// --- Elements -------------------------------------------------------------

VideoClip VideoClip::fromJson(const QJsonObject& object)
{
    VideoClip c;
    c.raw = object;
    c.id = idOrNew(object);
    c.assetID = json::stringOr(object, "assetID", QString());
    c.timelineRange = TimeRange::fromJson(object);
    c.sourceStart = edit::boundedTime(json::doubleOr(object, "sourceStart", 0));
    c.speed = json::doubleOr(object, "speed", 1);
    // Volume may be a plain number or an animated object; only its base is held here, and toJson
    // puts it back with setBase so that keyframes stay.
    c.volume = json::baseNumber(object, "volume", 1);
    c.transform = Transform::fromJson(object);
    return c;
}

QJsonObject VideoClip::toJson() const
{
    QJsonObject o = raw;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("assetID"), assetID);
    timelineRange.writeTo(o);
    o.insert(QLatin1String("sourceStart"), sourceStart);
    o.insert(QLatin1String("speed"), speed);
    json::setBase(o, "volume", volume);
    transform.writeTo(o);
    return o;
}

AudioClip AudioClip::fromJson(const QJsonObject& object)
{
    AudioClip c;
    c.raw = object;
    c.id = idOrNew(object);
    c.assetID = json::stringOr(object, "assetID", QString());
    // The record's own initial value serves as the fallback here and for the title, so the
    // defaults stand in one place, the struct.
    c.kind = json::stringOr(object, "kind", c.kind);
    c.title = json::stringOr(object, "title", c.title);
    c.timelineRange = TimeRange::fromJson(object);
    c.sourceStart = edit::boundedTime(json::doubleOr(object, "sourceStart", 0));
    c.speed = json::doubleOr(object, "speed", 1);
    c.volume = json::baseNumber(object, "volume", 1);
    c.fadeIn = json::doubleOr(object, "fadeIn", 0);
    c.fadeOut = json::doubleOr(object, "fadeOut", 0);
    // Keeps the rule that a lane is never negative: -2 in the file becomes lane 0.
    c.lane = std::max(json::intOr(object, "lane", 0), 0);
    return c;
}

QJsonObject AudioClip::toJson() const
{
    QJsonObject o = raw;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("assetID"), assetID);
    o.insert(QLatin1String("kind"), kind);
    o.insert(QLatin1String("title"), title);
    timelineRange.writeTo(o);
    o.insert(QLatin1String("sourceStart"), sourceStart);
    o.insert(QLatin1String("speed"), speed);
    json::setBase(o, "volume", volume);
    o.insert(QLatin1String("fadeIn"), fadeIn);
    o.insert(QLatin1String("fadeOut"), fadeOut);
    o.insert(QLatin1String("lane"), lane);
    // This key has no field, so a value already in raw wins and only a clip without one gets the
    // default.
    if (!o.contains(QLatin1String("voiceEffect")))
        o.insert(QLatin1String("voiceEffect"), QStringLiteral("none"));
    return o;
}

TextOverlay TextOverlay::fromJson(const QJsonObject& object)
{
    TextOverlay t;
    t.raw = object;
    t.id = idOrNew(object);
    // A missing text reads as empty, not as the placeholder a newly constructed overlay starts
    // with.
    t.text = json::stringOr(object, "text", QString());
    t.timelineRange = TimeRange::fromJson(object);
    t.fontName = json::stringOr(object, "fontName", t.fontName);
    t.fontSize = json::doubleOr(object, "fontSize", t.fontSize);
    t.colorHex = json::stringOr(object, "colorHex", t.colorHex);
    // Null, a missing key and a non-string value all leave the field unset, which means no box.
    const QJsonValue background = object.value(QLatin1String("backgroundHex"));
    if (background.isString())
        t.backgroundHex = background.toString();
    t.alignment = json::intOr(object, "alignment", t.alignment);
    t.shadow = json::doubleOr(object, "shadow", t.shadow);
    t.transform = Transform::fromJson(object);
    t.isCaption = json::boolOr(object, "isCaption", false);
    t.lane = std::max(json::intOr(object, "lane", 0), 0);
    return t;
}

QJsonObject TextOverlay::toJson() const
{
    QJsonObject o = raw;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("text"), text);
    timelineRange.writeTo(o);
    o.insert(QLatin1String("fontName"), fontName);
    o.insert(QLatin1String("fontSize"), fontSize);
    o.insert(QLatin1String("colorHex"), colorHex);
    // The object began as a copy of raw, so an unset colour has to be removed; otherwise the old
    // one would come back on the next read.
    if (backgroundHex)
        o.insert(QLatin1String("backgroundHex"), *backgroundHex);
    else
        o.remove(QLatin1String("backgroundHex"));
    o.insert(QLatin1String("alignment"), alignment);
    o.insert(QLatin1String("shadow"), shadow);
    transform.writeTo(o);
    o.insert(QLatin1String("isCaption"), isCaption);
    o.insert(QLatin1String("lane"), lane);
    if (!o.contains(QLatin1String("followsClips")))
        o.insert(QLatin1String("followsClips"), true);
    return o;
}

// --- Render sizes ---------------------------------------------------------

QSize renderSizeFor(const QString& aspectRatio, int longSide)
{
    // The long side is returned as given and only the other one is derived. For 1920, "16:9" gives
    // 1920 x 1080 and "4:5" gives 1536 x 1920.
    const double l = longSide;
    if (aspectRatio == QLatin1String("1:1"))
        return QSize(longSide, evenRound(l / 2));
    if (aspectRatio == QLatin1String("16:9"))
        return QSize(longSide, evenRound(l / (16.0 / 9.0) / 2));
    if (aspectRatio == QLatin1String("4:5"))
        return QSize(evenRound(l * 0.8 / 2), longSide);
    if (aspectRatio == QLatin1String("3:4"))
        return QSize(evenRound(l * 0.75 / 2), longSide);
    // Any other text, "9:16" included, ends up here: 1920 * 0.5625 / 2 is 540, giving 1080 x 1920.
    return QSize(evenRound(l * 0.5625 / 2), longSide);
}

// --- Project --------------------------------------------------------------

Project Project::create(const QString& name, const QString& aspectRatio)
{
    // raw stays empty for a new draft, so toJson has to supply every key itself, including the
    // defaults for those without a field.
    Project p;
    p.id = newId();
    p.name = name;
    p.aspectRatio = aspectRatio;
    p.createdAt = QDateTime::currentDateTimeUtc();
    p.modifiedAt = p.createdAt;
    p.renderSize = renderSizeFor(aspectRatio, 1920);
    p.frameRate = 30;
    return p;
}

Project Project::fromJson(const QJsonObject& object)
{
    Project p;
    p.raw = object;
    p.id = idOrNew(object);
    p.name = json::stringOr(object, "name", p.name);
    p.createdAt = json::dateOr(object, "createdAt", QDateTime::currentDateTimeUtc());
    // createdAt must be read first, as it is the fallback for a missing modification date.
    p.modifiedAt = json::dateOr(object, "modifiedAt", p.createdAt);
    p.aspectRatio = json::stringOr(object, "aspectRatio", p.aspectRatio);
    p.renderSize = readRenderSize(object);
    // intOr rounds first, so 29.97 reads as 30; then 0 becomes 1 and 1000 becomes 240.
    p.frameRate = std::clamp(json::intOr(object, "frameRate", 30), 1, 240);

    // A clip needs an assetID string, though an empty one will do. Entries without it are skipped,
    // and as toJson rebuilds the arrays from the lists, they are not written again.
    const auto hasAsset = [](const QJsonObject& o) {
        return o.value(QLatin1String("assetID")).isString();
    };
    for (const QJsonValue& v : arrayAt(object, "videoClips")) {
        const QJsonObject o = v.toObject();
        if (hasAsset(o))
            p.videoClips.append(VideoClip::fromJson(o));
    }
    for (const QJsonValue& v : arrayAt(object, "overlays")) {
        const QJsonObject o = v.toObject();
        // An overlay keeps its media in a nested "video" object, so the assetID is looked for
        // there and not on the overlay itself.
        const QJsonObject video = o.value(QLatin1String("video")).toObject();
        if (!hasAsset(video))
            continue;
        Overlay overlay;
        overlay.raw = o;
        overlay.video = VideoClip::fromJson(video);
        overlay.layer = json::intOr(o, "layer", 1);
        p.overlays.append(overlay);
    }
    for (const QJsonValue& v : arrayAt(object, "audioClips")) {
        const QJsonObject o = v.toObject();
        if (hasAsset(o))
            p.audioClips.append(AudioClip::fromJson(o));
    }
    // Texts refer to no media and are not filtered: even an entry that is no object becomes an
    // overlay with default values and a new id.
    for (const QJsonValue& v : arrayAt(object, "textOverlays"))
        p.textOverlays.append(TextOverlay::fromJson(v.toObject()));
    return p;
}

QJsonObject Project::toJson() const
{
    QJsonObject o = raw;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("name"), name);
    o.insert(QLatin1String("createdAt"), json::secondsSinceReference(createdAt));
    o.insert(QLatin1String("modifiedAt"), json::secondsSinceReference(modifiedAt));
    o.insert(QLatin1String("aspectRatio"), aspectRatio);
    o.insert(QLatin1String("renderSize"), QJsonArray{renderSize.width(), renderSize.height()});
    o.insert(QLatin1String("frameRate"), frameRate);

    QJsonArray clips;
    for (const VideoClip& c : videoClips)
        clips.append(c.toJson());
    QJsonArray overlayArray;
    for (const Overlay& ov : overlays) {
        QJsonObject e = ov.raw;
        // The new id goes into the written copy only; ov.raw is left as it was.
        if (!e.value(QLatin1String("id")).isString())
            e.insert(QLatin1String("id"), newId());
        e.insert(QLatin1String("video"), ov.video.toJson());
        e.insert(QLatin1String("layer"), ov.layer);
        overlayArray.append(e);
    }
    QJsonArray audio;
    for (const AudioClip& a : audioClips)
        audio.append(a.toJson());
    QJsonArray texts;
    for (const TextOverlay& t : textOverlays)
        texts.append(t.toJson());
    o.insert(QLatin1String("videoClips"), clips);
    o.insert(QLatin1String("overlays"), overlayArray);
    o.insert(QLatin1String("audioClips"), audio);
    o.insert(QLatin1String("textOverlays"), texts);

    // These have no list in Project and travel in raw. Only an absent key gets an empty array; an
    // existing value is left alone whatever its type.
    for (const char* key : {"audioLaneVolumes", "compounds", "stickers"}) {
        if (!o.contains(QLatin1String(key)))
            o.insert(QLatin1String(key), QJsonArray());
    }
    return o;
}

// Scans each list in full, since a later entry may end before an earlier one. With video ending at
// 10 and audio at 14 this gives 14, while videoEnd gives 10.
double Project::duration() const
{
    double end = 0;
    for (const VideoClip& c : videoClips)
        end = std::max(end, c.timelineRange.end());
    for (const Overlay& ov : overlays)
        end = std::max(end, ov.video.timelineRange.end());
    for (const AudioClip& a : audioClips)
        end = std::max(end, a.timelineRange.end());
    for (const TextOverlay& t : textOverlays)
        end = std::max(end, t.timelineRange.end());
    return end;
}

double Project::videoEnd() const
{
    double end = 0;
    for (const VideoClip& c : videoClips)
        end = std::max(end, c.timelineRange.end());
    return end;
}

// The end is exclusive, so a cut belongs to the clip after it: with clips over 0 to 4 and 4 to 7,
// t = 4 gives 1 and t = 7 gives -1. A clip of zero length is never found.
int Project::clipIndexAt(double t) const
{
    for (int i = 0; i < videoClips.size(); ++i) {
        const TimeRange& r = videoClips.at(i).timelineRange;
        if (r.start <= t && t < r.end())
            return i;
    }
    return -1;
}

// Old starts are ignored, so gaps and overlaps vanish: durations 4, 3 and 2 get starts 0, 4 and 7.
// Only the main track moves; overlays, audio and texts keep their times.
void Project::relayout()
{
    double at = 0;
    for (VideoClip& c : videoClips) {
        c.timelineRange.start = at;
        at += c.timelineRange.duration;
    }
}

} // namespace kavo
