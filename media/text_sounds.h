#pragma once

// Automatic sound design for animated text: from a text's "motion", "bold"
// and "card" objects a list of cues (effect, time, loudness) is derived and
// added as sound-effect clips of the group "auto-text:" + the text's id in
// upper case, so a later run can find and replace them. Unit sounds are
// placed with the same unit timing the text painter animates with, so they
// land on the animation.

#include "model/project.h"

#include <QJsonObject>
#include <QSize>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavo {

struct SoundCue {
    QString effectId;
    double time = 0; // seconds on the timeline
    double volume = 0;
};

// The sounds that suit one entrance preset.
struct MotionSounds {
    QString entranceSound; // empty: none
    QString unitSound;     // empty: none
    int maxUnitSounds = 8;
    QString exitSound;
};

// Replaces the automatic sounds of the chosen texts (all texts when ids is
// empty); returns how many clips were added.
int addTextSounds(Project& draft, const QStringList& textIds, double level);
// Removes the automatic sounds of the chosen texts (every automatic sound
// when ids is empty); returns how many clips were removed.
int removeTextSounds(Project& draft, const QStringList& textIds);

// The cues of one text on a canvas of the draft's render size: unit sounds
// follow the units the text painter animates there (its own layout).
QList<SoundCue> textSoundCues(const TextOverlay& text, QSize canvas, double level);
// The same on the default 1080x1920 canvas.
QList<SoundCue> textSoundCues(const TextOverlay& text, double level);
MotionSounds motionSounds(const QString& presetID);
// Times of the shine sounds of a bold text, seconds from its start.
QList<double> shineTimes(const QJsonObject& bold, double duration);
// Visible characters (grapheme clusters), words, or non-blank lines (any
// other unit) of a plain text; the cues count the painter's units instead.
int countTextUnits(const QString& text, const QString& unit);

} // namespace kavo
