/*
 * Turns a short text into a project and a project back into text, so a timeline can be stated and
 * compared as a string. Reading splits the text into sections and each section into tokens, and
 * parses a token into one struct that all element kinds share. Writing walks the project's lists
 * and builds the tokens again. Both directions must agree on the defaults, because a field left
 * out of the text stands for its default value. Stickers take their own path through the project's
 * raw JSON.
 */
#include "draft_text.h"

#include "model/json_fields.h"

#include <QJsonArray>
#include <QStringList>

#include <cmath>

namespace kavo::test {

namespace {

// Rounding hides floating-point noise, so 0.1 + 0.2 prints as 0.3. The 'g' format drops trailing
// zeros, so 2.0 prints as 2.
QString num(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    v = std::round(v * 1e9) / 1e9;
    if (v == 0)
        v = 0; // no "-0"
    return QString::number(v, 'g', 12);
}

struct Token {
    TimeRange range;
    double src = 0;
    double speed = 1;
    double fadeIn = 0;
    double fadeOut = 0;
    int row = -1; // lane or layer; -1: the element's default
};

// For "2+4/src=1/x=2" the first part gives start 2 and duration 4, and the rest set src to 1 and
// speed to 2. A missing duration reads as 0, because value() yields an empty string past the end
// of the list.
Token parseToken(const QString& text)
{
    Token t;
    const QStringList parts = text.split('/');
    const QStringList range = parts.at(0).split('+');
    t.range = {range.value(0).toDouble(), range.value(1).toDouble()};
    for (int i = 1; i < parts.size(); ++i) {
        const QString key = parts.at(i).section('=', 0, 0);
        const double value = parts.at(i).section('=', 1).toDouble();
        if (key == "src")
            t.src = value;
        else if (key == "x")
            t.speed = value;
        else if (key == "fi")
            t.fadeIn = value;
        else if (key == "fo")
            t.fadeOut = value;
        else if (key == "L")
            t.row = int(value);
        else
            qFatal("unknown draft text field %s", qPrintable(key));
    }
    return t;
}

// A field equal to its default is left out, so a clip at speed 1 prints no x. The default row is a
// parameter because overlays fall back to layer 1 and the other kinds to 0.
QString token(const TimeRange& r, double src = 0, double speed = 1, double fadeIn = 0, double fadeOut = 0,
              int row = 0, int defaultRow = 0)
{
    QString s = num(r.start) + '+' + num(r.duration);
    if (src != 0)
        s += "/src=" + num(src);
    if (speed != 1)
        s += "/x=" + num(speed);
    if (fadeIn != 0)
        s += "/fi=" + num(fadeIn);
    if (fadeOut != 0)
        s += "/fo=" + num(fadeOut);
    if (row != defaultRow)
        s += "/L=" + QString::number(row);
    return s;
}

// Fades and row are not carried over; the overlay branch reads the row from the token itself.
VideoClip videoFrom(const Token& t)
{
    VideoClip c;
    c.id = newId();
    c.assetID = QStringLiteral("file:///media/clip.mp4");
    c.timelineRange = t.range;
    c.sourceStart = t.src;
    c.speed = t.speed;
    return c;
}

} // namespace

Project draftFromText(const QString& text)
{
    Project p = Project::create(QStringLiteral("Test"), QStringLiteral("9:16"));
    QJsonArray stickers;
    bool anyStickers = false;
    for (const QString& section : text.split(';', Qt::SkipEmptyParts)) {
        QStringList tokens = section.split(' ', Qt::SkipEmptyParts);
        if (tokens.isEmpty())
            continue;
        const QString kind = tokens.takeFirst();
        for (const QString& tokenText : tokens) {
            const Token t = parseToken(tokenText);
            if (kind == "V") {
                p.videoClips.append(videoFrom(t));
            } else if (kind == "O") {
                Overlay o;
                o.raw.insert(QStringLiteral("id"), newId());
                o.video = videoFrom(t);
                // This 1 must match the default row draftText passes for overlays, or a plain "O
                // 5+1" would come back with an L field.
                o.layer = t.row < 0 ? 1 : t.row;
                p.overlays.append(o);
            } else if (kind == "A") {
                AudioClip a;
                a.id = newId();
                a.assetID = QStringLiteral("file:///media/sound.wav");
                a.timelineRange = t.range;
                a.sourceStart = t.src;
                a.speed = t.speed;
                a.fadeIn = t.fadeIn;
                a.fadeOut = t.fadeOut;
                a.lane = t.row < 0 ? 0 : t.row;
                p.audioClips.append(a);
            } else if (kind == "T") {
                TextOverlay x;
                x.id = newId();
                x.timelineRange = t.range;
                x.lane = t.row < 0 ? 0 : t.row;
                p.textOverlays.append(x);
            } else if (kind == "S") {
                QJsonObject sticker{{QStringLiteral("id"), newId()},
                                    {QStringLiteral("imageName"), QStringLiteral("star")}};
                t.range.writeTo(sticker);
                stickers.append(sticker);
                anyStickers = true;
            } else {
                qFatal("unknown draft text section %s", qPrintable(kind));
            }
        }
    }
    // A text without S tokens adds no empty array to the raw JSON.
    if (anyStickers)
        p.raw.insert(QStringLiteral("stickers"), stickers);
    return p;
}

// Sections come out in a fixed order whatever order they were read in: "T 5+1; V 0+2" becomes "V
// 0+2; T 5+1". Expected strings have to be written in this form.
QString draftText(const Project& p)
{
    QStringList sections;
    const auto add = [&sections](const char* kind, const QStringList& tokens) {
        if (!tokens.isEmpty())
            sections.append(QLatin1String(kind) + ' ' + tokens.join(' '));
    };
    QStringList v, o, a, t, s;
    for (const VideoClip& c : p.videoClips)
        v.append(token(c.timelineRange, c.sourceStart, c.speed));
    for (const Overlay& x : p.overlays)
        o.append(token(x.video.timelineRange, x.video.sourceStart, x.video.speed, 0, 0, x.layer, 1));
    for (const AudioClip& x : p.audioClips)
        a.append(token(x.timelineRange, x.sourceStart, x.speed, x.fadeIn, x.fadeOut, x.lane, 0));
    for (const TextOverlay& x : p.textOverlays)
        t.append(token(x.timelineRange, 0, 1, 0, 0, x.lane, 0));
    for (const QJsonValue& x : p.raw.value(QStringLiteral("stickers")).toArray())
        s.append(token(TimeRange::fromJson(x.toObject())));
    add("V", v);
    add("O", o);
    add("A", a);
    add("T", t);
    add("S", s);
    return sections.join(QStringLiteral("; "));
}

} // namespace kavo::test
