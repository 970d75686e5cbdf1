#pragma once

// The draft document: plain value records over project.json. Every record
// keeps the JSON object it was read from in `raw` and is written back by
// overwriting only the keys it models, so keys written by the maker's apps on
// other devices survive a load and save. Copies are cheap (implicit sharing),
// which undo snapshots and the worker threads' copies rely on.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include <optional>

namespace kavo {

// A place on the timeline in seconds: the half-open [start, start + duration).
struct TimeRange {
    double start = 0;
    double duration = 0;

    double end() const { return start + duration; }

    // The element's "timelineRange"; 0 for each missing or non-number member.
    static TimeRange fromJson(const QJsonObject& element);
    QJsonObject toJson() const;
    // Sets "start" and "duration" of the element's "timelineRange", keeping
    // any other keys another device wrote there.
    void writeTo(QJsonObject& element) const;
};

// Base values of an element's transform; keyframes stay in the raw JSON.
// position: offset of the centre from the frame's centre as fractions of the
// frame, y up; rotation in radians, counter-clockwise.
struct Transform {
    QPointF position{0, 0};
    double scale = 1;
    double rotation = 0;
    double opacity = 1;

    // The element's "transform" base values.
    static Transform fromJson(const QJsonObject& element);
    // Writes the element's "transform", keeping its keyframes and other keys.
    void writeTo(QJsonObject& element) const;
};

// A clip of the main track, and the media of an overlay.
struct VideoClip {
    QJsonObject raw;
    QString id;
    QString assetID; // media reference (ProjectStore::toFileUrl)
    TimeRange timelineRange;
    double sourceStart = 0;
    double speed = 1; // media seconds per timeline second
    double volume = 1;
    Transform transform;

    static VideoClip fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

struct Overlay {
    QJsonObject raw; // holds the overlay element's own "id", which compounds refer to
    VideoClip video;
    int layer = 1; // higher layers are drawn above lower ones
};

struct AudioClip {
    QJsonObject raw;
    QString id;
    QString assetID;
    QString kind = QStringLiteral("music"); // "music" or "soundEffect"
    QString title = QStringLiteral("Audio");
    TimeRange timelineRange;
    double sourceStart = 0;
    double speed = 1;
    double volume = 1;
    double fadeIn = 0;
    double fadeOut = 0;
    int lane = 0; // never negative

    static AudioClip fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

struct TextOverlay {
    QJsonObject raw;
    QString id;
    QString text = QStringLiteral("Enter text");
    TimeRange timelineRange;
    QString fontName = QStringLiteral("Helvetica-Bold");
    double fontSize = 32;
    QString colorHex = QStringLiteral("#FFFFFF");
    std::optional<QString> backgroundHex; // unset: no box behind the text
    int alignment = 1;
    double shadow = 0.3;
    Transform transform;
    bool isCaption = false;
    int lane = 0; // never negative

    static TextOverlay fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// The output size for an aspect-ratio text (matched exactly) and a long side.
QSize renderSizeFor(const QString& aspectRatio, int longSide);

struct Project {
    QJsonObject raw;
    QString id;
    QString name = QStringLiteral("Untitled");
    QDateTime createdAt;
    QDateTime modifiedAt;
    QString aspectRatio = QStringLiteral("9:16");
    QSize renderSize{1080, 1920};
    int frameRate = 30;
    QList<VideoClip> videoClips; // the magnetic main track, in play order
    QList<Overlay> overlays;
    QList<AudioClip> audioClips;
    QList<TextOverlay> textOverlays;

    Project() = default;
    static Project create(const QString& name, const QString& aspectRatio);

    static Project fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    // The latest end over every element but stickers; at least 0.
    double duration() const;
    // The latest end over the main track; at least 0.
    double videoEnd() const;
    // The first main-track clip with start <= t < end; -1 when none.
    int clipIndexAt(double t) const;
    // Lays the main track end to end from 0 in list order.
    void relayout();

    // Editing operations (model/timeline_edits.cpp). They record no undo
    // step: callers push the draft on History first. An index outside its
    // list makes an operation do nothing. An operation that would take a
    // time or length past edit::kLongestDraft changes nothing and returns
    // false (addOverlay -1), with the reason in *refusal when given.
    bool appendVideo(const QString& path, double duration, QString* refusal = nullptr);
    int addOverlay(const QString& path, double duration, double at, QString* refusal = nullptr);
    bool addAudio(const QString& path, double duration, double at, const QString& kind, QString* refusal = nullptr);
    int addText(double at, const QString& text, double duration);
    void removeVideo(int index);
    void removeAudio(int index);
    void removeText(int index);
    bool splitAt(double t);
    bool trimHead(int index, double delta, QString* refusal = nullptr);
    bool trimTail(int index, double delta, QString* refusal = nullptr);
    bool setSpeed(int index, double speed, QString* refusal = nullptr);
    void clampToVideoEnd();
    double deleteRanges(QList<TimeRange> ranges);

    // Compounds live only in raw["compounds"] (model/compounds.cpp).
    QString createCompound(double from, double to, const QString& name);
    bool moveCompound(const QString& compoundId, double delta, QString* refusal = nullptr);
};

} // namespace kavo
