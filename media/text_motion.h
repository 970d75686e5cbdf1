#pragma once

// Kinetic-text settings of a text overlay. They live in the text's raw JSON
// under "motion" (TextMotion) and "card" (CardStyle); a text without a
// "motion" object is static and one without a "card" object has no card.
// Text values are kept as read: names outside the known sets get a fixed
// meaning when animated (media/motion_animation.h), never an error here.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavo {

struct TextMotion {
    QString presetID = QStringLiteral("pop"); // entrance preset
    QString unit = QStringLiteral("word");    // "character", "word" or "line"
    double duration = 0.45;                   // seconds of one unit's entrance
    double stagger = 0.07;                    // seconds between unit starts
    QString order = QStringLiteral("forward"); // "forward", "backward", "center", "random"
    QString feel;                             // empty: the preset's own feel
    double intensity = 1.0;
    QString exitID;                           // empty: no exit
    double exitDuration = 0.3;
    double exitStagger = 0.03;
    QString loopID;                           // empty: no loop
    double loopAmount = 1.0;
    QString highlight = QStringLiteral("none"); // "none", "current" or "fill"
    QString highlightHex = QStringLiteral("#FFD60A");
    QString box = QStringLiteral("grow"); // "grow", "wipe", "fade", "pop", "still"

    // None unless the value is a JSON object; wrong types give defaults and
    // numbers are clamped to their ranges.
    static std::optional<TextMotion> fromJson(const QJsonValue& value);
    // Always the twelve fixed keys; "feel", "exitID" and "loopID" only when set.
    QJsonObject toJson() const;

    // A named complete look; none for a name that is not listed (exact case).
    static std::optional<TextMotion> fromRecipe(const QString& name);
    static QStringList recipeNames();

    // Seconds the background box takes to appear.
    double boxDuration() const;

    bool operator==(const TextMotion&) const = default;
};

// The full-frame card behind a text. Only read here; the editor tools and
// drafts made on other devices write it.
struct CardStyle {
    QString fillHex = QStringLiteral("#FBFBFB");
    QString shadeHex = QStringLiteral("#3B4556");
    QString entrance = QStringLiteral("shade"); // "shade", "fade" or "slide"
    QString exit = QStringLiteral("slideUp");   // "slideUp", "shade" or "fade"
    double inDuration = 0.3;
    double outDuration = 0.35;

    static std::optional<CardStyle> fromJson(const QJsonValue& value);

    bool operator==(const CardStyle&) const = default;
};

namespace motion {

struct EntrancePreset {
    const char* name;
    const char* feel; // the easing used when the motion names none
};

// Exact, case-sensitive lookup in the entrance table; null when not listed.
const EntrancePreset* findEntrancePreset(const QString& name);
bool isEntrancePreset(const QString& name);
// The presets that slide each unit within its line band, clipped to it.
bool isRevealPreset(const QString& name);
QStringList entrancePresetNames();
QStringList loopPresetNames();

} // namespace motion
} // namespace kavo
