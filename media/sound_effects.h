#pragma once

// The built-in sound-effect library. The catalogue and the sound files are
// compiled into the resources under ":/sfx/"; a draft never points into the
// resources, so an effect is copied once into the application-data folder
// "SoundFX" and the clip refers to that copy. Everything runs on the GUI
// thread; the catalogue itself is read once and never changes.

#include "model/project.h"

#include <QList>
#include <QString>

namespace kavo {

struct SoundEffect {
    QString id;
    QString name; // display text
    double duration = 0; // seconds
    double volume = 0.4; // default gain
    QString file; // file name under ":/sfx/"
};

// Reads ":/sfx/index.json" afresh; empty when it cannot be read.
QList<SoundEffect> loadSoundEffects();
// The catalogue, read on first use and kept for the life of the program.
const QList<SoundEffect>& soundEffects();
// Exact, case-sensitive id match; null when not listed.
const SoundEffect* findSoundEffect(const QString& id);

// The effect's file in "SoundFX", copied out of the resources on first use.
// Empty for an unknown id or when the copy fails.
QString soundEffectPath(const QString& id);
// Drafts made with earlier library versions name files such as
// "whoosh-v1.caf": the current file of that effect, else empty.
QString legacySoundEffectPath(const QString& fileName);

// Adds the effect at start as a "soundEffect" audio clip that never runs past
// the end of the main track. A negative volume means the effect's own; a
// non-empty designGroup marks the clip as belonging to that group. Returns the
// index of the new clip in draft.audioClips, or -1 when nothing was added.
int addSoundEffect(Project& draft, const QString& effectId, double start, double volume,
                   const QString& designGroup);

// Renumbers the audio lanes in use to 0, 1, 2… keeping their order.
void compactAudioLanes(Project& draft);

} // namespace kavo

// The automatic sounds of animated text are part of the library's interface.
#include "media/text_sounds.h"
