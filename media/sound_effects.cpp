#include "media/sound_effects.h"

#include "model/json_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

// The library's resources live in an object library of their own. Calling
// their initialiser from the code that reads them makes the link fail loudly
// when they are missing, instead of leaving every program with an empty
// catalogue; registering twice is harmless.
static void initSoundEffectResources()
{
    Q_INIT_RESOURCE(kavo_sfx);
}

namespace kavo {

namespace {

const QString kResourceFolder = QStringLiteral(":/sfx/");

QString copiesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/SoundFX");
}

} // namespace

QList<SoundEffect> loadSoundEffects()
{
    initSoundEffectResources();
    QFile file(kResourceFolder + QStringLiteral("index.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject index = QJsonDocument::fromJson(file.readAll()).object();
    QList<SoundEffect> effects;
    for (const QJsonValue& v : index.value(QLatin1String("effects")).toArray()) {
        const QJsonObject o = v.toObject();
        SoundEffect e;
        e.id = json::stringOr(o, "id", QString());
        e.name = json::stringOr(o, "name", QString());
        e.duration = json::doubleOr(o, "duration", 0);
        e.volume = json::doubleOr(o, "volume", 0.4);
        e.file = json::stringOr(o, "file", QString());
        effects.append(e);
    }
    return effects;
}

const QList<SoundEffect>& soundEffects()
{
    static const QList<SoundEffect> catalogue = loadSoundEffects();
    return catalogue;
}

const SoundEffect* findSoundEffect(const QString& id)
{
    const QList<SoundEffect>& all = soundEffects();
    const auto it = std::find_if(all.cbegin(), all.cend(), [&](const SoundEffect& e) { return e.id == id; });
    return it == all.cend() ? nullptr : &*it;
}

QString soundEffectPath(const QString& id)
{
    const SoundEffect* effect = findSoundEffect(id);
    if (!effect)
        return {};
    const QString folder = copiesFolder();
    const QString path = folder + QLatin1Char('/') + effect->file;
    // Draft storage resolves missing effects from the preview worker and the
    // export thread too: one caller copies, the others wait and find the copy
    // (two copies racing would make the loser's rename fail).
    static QMutex copying;
    const QMutexLocker locker(&copying);
    if (QFileInfo::exists(path))
        return path;
    if (!QDir().mkpath(folder))
        return {};
    // QFile::copy writes through a temporary file, so a failed copy never
    // leaves a half-written file that a later call would take for the effect.
    return QFile::copy(kResourceFolder + effect->file, path) ? path : QString();
}

QString legacySoundEffectPath(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)-v\\d+\\.(caf|wav)$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    return m.hasMatch() ? soundEffectPath(m.captured(1)) : QString();
}

int addSoundEffect(Project& draft, const QString& effectId, double start, double volume,
                   const QString& designGroup)
{
    const SoundEffect* effect = findSoundEffect(effectId);
    const QString path = soundEffectPath(effectId);
    if (!effect || path.isEmpty())
        return -1;

    double length = effect->duration;
    const double videoEnd = draft.videoEnd();
    if (videoEnd > 0)
        length = std::min(length, std::max(0.0, videoEnd - start));
    if (!(length > 0.02))
        return -1;

    draft.addAudio(path, length, start, QStringLiteral("soundEffect"));
    AudioClip& clip = draft.audioClips.last();
    clip.title = effect->name;
    // A volume that is no number would be written to the draft as null; an
    // infinite one is simply loud and is capped below like any other.
    const double gain = volume < 0 || std::isnan(volume) ? effect->volume : volume;
    clip.volume = std::min(std::max(gain, 0.0), 2.0);
    if (!designGroup.isEmpty())
        clip.raw.insert(QLatin1String("designGroup"), designGroup);
    return int(draft.audioClips.size()) - 1;
}

void compactAudioLanes(Project& draft)
{
    QList<int> lanes;
    for (const AudioClip& c : draft.audioClips)
        lanes.append(c.lane);
    std::sort(lanes.begin(), lanes.end());
    lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
    for (AudioClip& c : draft.audioClips)
        c.lane = int(std::lower_bound(lanes.cbegin(), lanes.cend(), c.lane) - lanes.cbegin());
}

} // namespace kavo
