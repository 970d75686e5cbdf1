/*
 * Builds what the editor tool tests share: generated media, an unsaved draft over it, and a Studio
 * page driven through EditorTools. A test runs FixtureMedia::make(), passes the media to
 * fixtureDraft(), gives the draft to Page::open(), and compares the JSON before and after a tool
 * call with jsonDiff(). The media lengths are written both in make() and in fixtureDraft(), so the
 * two have to change together.
 */
#include "tools_fixture.h"

#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "support/process_helpers.h"
#include "tools/tool_host.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace kavo::toolstest {

// The hexadecimal digits are in upper case, the form uuidPattern() accepts. Their sort order
// matters as well: jsonDiff() lists entries by id, so clip0 comes before clip1 and the title
// before the caption.
const QString kClip0 = QStringLiteral("C0C0C0C0-0000-4000-8000-000000000000");
const QString kClip1 = QStringLiteral("C1C1C1C1-0000-4000-8000-000000000001");
const QString kClip2 = QStringLiteral("C2C2C2C2-0000-4000-8000-000000000002");
const QString kMusic = QStringLiteral("A0A0A0A0-0000-4000-8000-00000000000A");
const QString kTitle = QStringLiteral("7E7E7E7E-0000-4000-8000-0000000000E1");
const QString kCaption = QStringLiteral("CCCCCCCC-0000-4000-8000-0000000000E2");

QMap<QString, QString> fixtureAliases()
{
    return {{kClip0, "clip0"}, {kClip1, "clip1"}, {kClip2, "clip2"},
            {kMusic, "music"}, {kTitle, "title"}, {kCaption, "caption"}};
}

bool makeMedia(const QStringList& args, const QString& out)
{
    QString output;
    // The output name goes last because ffmpeg applies options to the file that follows them. -y
    // keeps it from asking before it overwrites a file.
    const bool ok = test::runProgram(QStringLiteral("ffmpeg"),
                                     QStringList{"-y", "-v", "error"} + args + QStringList{out}, &output, 120000);
    if (!ok)
        qWarning("ffmpeg failed for %s: %s", qPrintable(out), qPrintable(output));
    return ok;
}

bool makeClip(const QString& out, const QString& colour, QSize size, double seconds)
{
    // Picture and sound are two generated inputs of the same length. H.264 in yuv420p needs an
    // even width and height, so sizes passed in must be even, as the default 108 by 192 is.
    return makeMedia({"-f", "lavfi", "-i",
                      QStringLiteral("color=c=%1:s=%2x%3:r=30:d=%4")
                          .arg(colour)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(seconds),
                      "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(seconds), "-c:v",
                      "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
                     out);
}

bool makeTone(const QString& out, double seconds)
{
    return makeMedia({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds)},
                     out);
}

bool FixtureMedia::make(QSize clipSize)
{
    if (!dir.isValid())
        return false;
    const char* colours[] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        clips[i] = dir.filePath(QStringLiteral("clip %1.mp4").arg(i));
        // The lengths are 2 + i, so 2, 3 and 4 s, and fixtureDraft() counts on the same sum.
        if (!makeClip(clips[i], QLatin1String(colours[i]), clipSize, 2 + i))
            return false;
    }
    music = dir.filePath(QStringLiteral("music.wav"));
    return makeTone(music, 5);
}

Project fixtureDraft(const FixtureMedia& media, const QString& name)
{
    Project p = Project::create(name, QStringLiteral("9:16"));
    const QString ids[] = {kClip0, kClip1, kClip2};
    for (int i = 0; i < 3; ++i) {
        p.appendVideo(media.clips[i], 2 + i);
        // Replaces the id given on creation, which relies on appendVideo() having put this clip at
        // index i.
        p.videoClips[i].id = ids[i];
    }
    p.addAudio(media.music, 5, 1, QStringLiteral("music"));
    p.audioClips[0].id = kMusic;
    p.audioClips[0].title = QStringLiteral("music");
    const int title = p.addText(0.5, QStringLiteral("Hello *world*"), 2);
    p.textOverlays[title].id = kTitle;
    const int caption = p.addText(3, QStringLiteral("welcome to the show"), 2);
    p.textOverlays[caption].id = kCaption;
    // addText() is called the same way for both texts; this flag and the lane are what set the
    // caption apart from the title.
    p.textOverlays[caption].isCaption = true;
    p.textOverlays[caption].lane = 1;
    return p;
}

// The dialogs are replaced so that no modal window can stop a test run. The callbacks keep a
// pointer to this object, which stays valid because Page can be neither copied nor moved: it has
// unique_ptr members and a destructor of its own.
Page::Page() : page(std::make_unique<StudioPage>(nullptr))
{
    StudioDialogs d;
    d.openFiles = [](QWidget*, const QString&, const QString&, const QString&) { return QStringList(); };
    d.saveFile = [](QWidget*, const QString&, const QString&, const QString&) { return QString(); };
    d.chooseItem = [](QWidget*, const QString&, const QString&, const QStringList&) -> std::optional<QString> {
        return std::nullopt;
    };
    d.confirm = [this](QWidget*, const QString& title, const QString& text) {
        messages << Message{"confirm", title, text};
        return false;
    };
    d.inform = [this](QWidget*, const QString& title, const QString& text) {
        messages << Message{"inform", title, text};
    };
    d.warn = [this](QWidget*, const QString& title, const QString& text) {
        messages << Message{"warn", title, text};
    };
    d.runMenu = [](QMenu&) -> QAction* { return nullptr; };
    page->setDialogs(d);
    page->resize(1280, 800);
    tools = std::make_unique<EditorTools>(page.get());
}

// The tools hold a plain pointer to the page, so they go first. Both are reset here, while
// messages still exists; left to the members' order, messages would be destroyed before the page
// whose callbacks append to it.
Page::~Page()
{
    tools.reset();
    page.reset();
}

bool Page::open(Project& draft)
{
    // openDraft() gets just an id, so the draft has to be in the store beforehand. Success is then
    // read from the page's state.
    if (!ProjectStore::save(draft))
        return false;
    page->openDraft(draft.id);
    return page->draftOpen && page->project.id == draft.id;
}

int Page::undoDepth() const
{
    return int(page->editHistory().undoStack.size());
}

int Page::redoDepth() const
{
    return int(page->editHistory().redoStack.size());
}

QByteArray Page::json() const
{
    return QJsonDocument(page->project.toJson()).toJson(QJsonDocument::Indented);
}

namespace {

QString valueText(const QJsonValue& v)
{
    // Nine significant digits hide rounding noise: 0.1 + 0.2 prints as 0.3, and 4.5 stays 4.5.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 9);
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isString())
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Reached for null and for an undefined value alike.
    return QStringLiteral("null");
}

bool sameValue(const QJsonValue& a, const QJsonValue& b)
{
    // Numbers are equal when they print alike, so a sum that is off in its last bits makes no
    // difference line. Other values must match in type and content.
    if (a.isDouble() && b.isDouble())
        return valueText(a) == valueText(b);
    return a == b;
}

bool allHaveIds(const QJsonArray& array)
{
    // An empty array gives false, since all_of alone would be true for it; diffArrays() treats
    // that case separately.
    return !array.isEmpty() && std::all_of(array.begin(), array.end(), [](const QJsonValue& v) {
        return v.isObject() && v.toObject().value(QLatin1String("id")).isString();
    });
}

void diff(const QJsonValue& a, const QJsonValue& b, const QString& path, const QMap<QString, QString>& aliases,
          QStringList& out);

void diffArrays(const QJsonArray& a, const QJsonArray& b, const QString& path, const QMap<QString, QString>& aliases,
                QStringList& out)
{
    // One side may be empty, so a list that gains its first entry is still matched by id and gives
    // a line such as "+compounds[new]". Two empty arrays fall through to the loop below, which
    // then does nothing.
    if ((allHaveIds(a) || a.isEmpty()) && (allHaveIds(b) || b.isEmpty()) && !(a.isEmpty() && b.isEmpty())) {
        const auto name = [&](const QString& id) { return aliases.value(id, QStringLiteral("new")); };
        // The maps sort by id, so a mere change of order in the array gives no line, and entries
        // with the same id collapse into the last one. Removals and changes come first, additions
        // after them.
        QMap<QString, QJsonObject> before, after;
        for (const QJsonValue& v : a)
            before.insert(v.toObject().value(QLatin1String("id")).toString(), v.toObject());
        for (const QJsonValue& v : b)
            after.insert(v.toObject().value(QLatin1String("id")).toString(), v.toObject());
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString p = path + QLatin1Char('[') + name(it.key()) + QLatin1Char(']');
            if (!after.contains(it.key()))
                out << QLatin1Char('-') + p;
            else
                diff(it.value(), after.value(it.key()), p, aliases, out);
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!before.contains(it.key()))
                out << QStringLiteral("+%1[%2]").arg(path, name(it.key()));
        }
        return;
    }
    // Entries are compared by position: from [1,2] to [2] at path x gives "x/0: 1 → 2" and then
    // "-x/1".
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString p = path + QLatin1Char('/') + QString::number(i);
        if (i >= b.size())
            out << QLatin1Char('-') + p;
        else if (i >= a.size())
            out << QStringLiteral("+%1: %2").arg(p, valueText(b.at(i)));
        else
            diff(a.at(i), b.at(i), p, aliases, out);
    }
}

void diff(const QJsonValue& a, const QJsonValue& b, const QString& path, const QMap<QString, QString>& aliases,
          QStringList& out)
{
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        // The sorted union of both key lists keeps the order of the lines stable, which callers
        // comparing whole lists depend on.
        QStringList keys = x.keys() + y.keys();
        keys.removeDuplicates();
        keys.sort();
        for (const QString& key : keys) {
            const QString p = path.isEmpty() ? key : path + QLatin1Char('/') + key;
            if (!y.contains(key))
                out << QLatin1Char('-') + p;
            else if (!x.contains(key))
                out << QStringLiteral("+%1: %2").arg(p, valueText(y.value(key)));
            else
                diff(x.value(key), y.value(key), p, aliases, out);
        }
        return;
    }
    if (a.isArray() && b.isArray()) {
        diffArrays(a.toArray(), b.toArray(), path, aliases, out);
        return;
    }
    // Also reached when the kind of value changes, such as an object that becomes a string.
    if (!sameValue(a, b))
        out << QStringLiteral("%1: %2 → %3").arg(path, valueText(a), valueText(b));
}

} // namespace

QStringList jsonDiff(const QJsonObject& before, const QJsonObject& after, const QMap<QString, QString>& aliases)
{
    QStringList out;
    diff(before, after, QString(), aliases, out);
    return out;
}

QString uuidPattern()
{
    return QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
}

} // namespace kavo::toolstest
