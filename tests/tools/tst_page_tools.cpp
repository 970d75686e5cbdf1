// The reading and page tools over the real Studio page: golden replies of
// the overview and the lists, frames, the clip resolver, the two steps of a
// reversal with other changes, opening and saving, and the details of new
// texts and sounds that the edit table only counts.

#include "tools_fixture.h"

#include "media/sound_effects.h"
#include "media/text_motion.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace kavo;
using namespace kavo::toolstest;

namespace {

// Calls the editor tools in-process on a real page and compares their replies word for word, then
// looks at the page's project, its undo depth or the files on disk to see that the reply tells the
// truth. Each test starts with an empty draft store and a new page; most open the same fixture,
// three clips over 9 s with one piece of music and two texts, and the expected times and counts
// follow from it. Arguments are often written as JSON text, which this helper turns into an
// object. Refusals are checked as closely as successes, since they must leave project and history
// alone.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Works on its own copy, so the caller's object keeps the stamp. Without the stamp, two snapshots
// of a draft are equal when their content is, whatever time either was written.
QJsonObject withoutStamp(QJsonObject o)
{
    o.remove(QStringLiteral("modifiedAt"));
    return o;
}

// Rewrites a saved draft's modification time, which decides the list order.
bool stamp(const QString& id, double secondsSince2001)
{
    // Edits the file directly instead of going through ProjectStore::save, so the test alone
    // decides the time that the list sorts by.
    QFile file(ProjectStore::draftFolder(id) + QStringLiteral("/project.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    // An open QFile can't be opened a second time, so it is closed before being reopened for
    // writing.
    file.close();
    o.insert(QStringLiteral("modifiedAt"), secondsSince2001);
    // Truncating matters when the new JSON is shorter than the old; leftover bytes at the end
    // would make the file invalid.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(o).toJson()) > 0;
}

} // namespace

class TestPageTools : public QObject {
    Q_OBJECT

    FixtureMedia media;
    // Made anew in init() and dropped in cleanup(), so undo history, playhead and messages don't
    // pass from one test to the next.
    std::unique_ptr<Page> p;

    QJsonObject call(const QString& name, const QJsonObject& args = {}) { return p->tools->call(name, args); }
    QString reply(const QString& name, const QJsonObject& args = {})
    {
        return wire::toolResultText(call(name, args));
    }
    // Opens a fresh fixture draft on the current page. Tests then read p->page->project, not the
    // local draft, which is gone when this returns.
    void openFixture()
    {
        Project draft = fixtureDraft(media);
        QVERIFY(p->open(draft));
    }

private slots:
    void initTestCase() { QVERIFY(media.make()); }
    // Qt runs this before every test function and every data row. The stored drafts are removed
    // first, because list_projects and open_project look at the whole store and would find those
    // of earlier tests.
    void init()
    {
        for (const Project& draft : ProjectStore::list())
            ProjectStore::remove(draft.id);
        p = std::make_unique<Page>();
    }
    void cleanup() { p.reset(); }

    void withoutADraft();
    void projectOverview();
    void textListBoundaries_data();
    void textListBoundaries();
    void projectsNewestFirst();
    void openingByIdOnly();
    void frames_data();
    void frames();
    void clipResolver_data();
    void clipResolver();
    void reversalWithOtherChangesIsTwoSteps();
    void reversalAloneAndWithAll();
    void newTextDetails();
    void soundLevels();
    void failedEditKeepsTheHistory();
    void failedSaveIsReported();
    void catalogues();
};

// The same reply for a real tool and for an unknown one shows that the missing draft is noticed
// before the name is looked up. Listing and opening projects are the way out of this state, so
// they must answer without a draft.
void TestPageTools::withoutADraft()
{
    for (const QString& name : {QStringLiteral("get_project"), QStringLiteral("no_such_tool")}) {
        const QJsonObject r = call(name);
        QVERIFY(wire::toolResultIsError(r));
        QCOMPARE(wire::toolResultText(r), QString::fromUtf8("No project is open \u2014 open one with open_project, or "
                                                            "ask the user to import a video."));
    }
    QCOMPARE(reply("list_projects"), QStringLiteral("No saved projects."));
    const QJsonObject r = call("open_project", {{"id", "00000000-0000-4000-8000-000000000000"}});
    QVERIFY(wire::toolResultIsError(r));
    QCOMPARE(wire::toolResultText(r), QStringLiteral("Couldn't open that project."));
}

void TestPageTools::projectOverview()
{
    openFixture();
    // The stickers are put straight into the raw JSON. Two empty objects are enough, as the
    // overview only counts them.
    p->page->project.raw.insert("stickers", QJsonArray{QJsonObject{}, QJsonObject{}});
    p->page->seek(1.25);
    QCOMPARE(reply("get_project"),
             QString::fromUtf8("Fixture \u00b7 9:16 (1080\u00d71920) \u00b7 9.00 s \u00b7 playhead 1.25 s\n"
                               "Main track:\n"
                               "  [0] C0C0C0C0-0000-4000-8000-000000000000  0.00\u20132.00  speed 1  volume 1  clip 0.mp4\n"
                               "  [1] C1C1C1C1-0000-4000-8000-000000000001  2.00\u20135.00  speed 1  volume 1  clip 1.mp4\n"
                               "  [2] C2C2C2C2-0000-4000-8000-000000000002  5.00\u20139.00  speed 1  volume 1  clip 2.mp4\n"
                               "Audio:\n"
                               "  A0A0A0A0-0000-4000-8000-00000000000A  A1  1.00\u20136.00  volume 1  music\n"
                               "Texts: 2 (1 captions) \u00b7 overlays: 0 \u00b7 stickers: 2"));

    // Speeds and volumes in their shortest form; no audio heading without audio.
    QVERIFY(!wire::toolResultIsError(call("set_clip", parse(R"({"clip": 1, "speed": 1.5, "volume": 0.25})"))));
    // Cleared behind the tools' back, to see the overview of a project that has no audio at all.
    p->page->project.audioClips.clear();
    const QStringList lines = reply("get_project").split('\n');
    // Title line, track heading, three clips and the line of counts; an empty "Audio:" heading
    // would make it seven.
    QCOMPARE(lines.size(), 6);
    // Clip 1 lasted 3.00 s, from 2.00 to 5.00; at speed 1.5 it takes 3 / 1.5 = 2.00 s and so ends
    // at 4.00.
    QCOMPARE(lines.at(3), QString::fromUtf8("  [1] C1C1C1C1-0000-4000-8000-000000000001  2.00\u20134.00  speed 1.5  "
                                            "volume 0.25  clip 1.mp4"));
    QCOMPARE(lines.at(5), QString::fromUtf8("Texts: 2 (1 captions) \u00b7 overlays: 0 \u00b7 stickers: 2"));
}

// The title runs from 0.50 to 2.50 and the caption from 3.00 to 5.00. The bounds in the rows are
// laid on these edges, where a comparison that includes the edge would give another list.
void TestPageTools::textListBoundaries_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("expected");
    const QString title = QString::fromUtf8("7E7E7E7E-0000-4000-8000-0000000000E1  0.50\u20132.50  T1  Hello *world*");
    const QString caption =
        QString::fromUtf8("CCCCCCCC-0000-4000-8000-0000000000E2  3.00\u20135.00  T2  welcome to the show");
    QTest::newRow("everything") << "{}" << title + "\n" + caption;
    QTest::newRow("captions") << R"({"kind": "captions"})" << caption;
    QTest::newRow("titles") << R"({"kind": "titles"})" << title;
    QTest::newRow("a kind not listed") << R"({"kind": "Captions"})"
                                       << QString::fromUtf8("\u201ckind\u201d must be one of all, captions, titles (got the string \"Captions\").");
    QTest::newRow("ending exactly at from is left out") << R"({"from": 2.5})" << caption;
    QTest::newRow("starting exactly at to is left out") << R"({"to": 3})" << title;
    QTest::newRow("limit 1") << R"({"limit": 1})" << title;
    // Zero is taken literally as no texts, not as no limit, and is no error either.
    QTest::newRow("limit 0") << R"({"limit": 0})" << "No texts there.";
    // A wrong value is refused with its name, the rule and what was given, rather than rounded to
    // 1 or 2.
    QTest::newRow("a limit that is no whole number") << R"({"limit": 1.5})"
                                                     << QString::fromUtf8("\u201climit\u201d must be a whole number (got the number 1.5).");
    QTest::newRow("a from of the wrong type") << R"({"from": "4"})"
                                              << QString::fromUtf8("\u201cfrom\u201d must be a number (got the string \"4\").");
    // Only selecting bounds: any number does, however far.
    QTest::newRow("bounds past a day") << R"({"from": -1e12, "to": 1e300})" << title + "\n" + caption;
    // The caption ends exactly at 5.00, so a range that starts there doesn't touch it.
    QTest::newRow("nothing in the range") << R"({"from": 5, "to": 9})" << "No texts there.";
}

void TestPageTools::textListBoundaries()
{
    QFETCH(QString, args);
    QFETCH(QString, expected);
    openFixture();
    QCOMPARE(reply("list_texts", QJsonDocument::fromJson(args.toUtf8()).object()), expected);
}

// Saved in the order Old, Newest, Middle and expected as Newest, Middle, Old: neither the order of
// saving, its reverse nor the alphabet gives that, so only sorting by the stamp can pass.
void TestPageTools::projectsNewestFirst()
{
    QStringList ids;
    for (const char* name : {"Old", "Newest", "Middle"}) {
        Project draft = fixtureDraft(media, QLatin1String(name));
        // Without its last clip, which runs from 5.00 to 9.00, this draft lasts 6.00 s; the list
        // must give each draft its own length.
        if (QByteArray(name) == "Old")
            draft.videoClips.removeLast();
        QVERIFY(ProjectStore::save(draft));
        ids << draft.id;
    }
    // 2026-01-01 09:05, 2026-03-01 18:30 and 2026-02-01 00:00 UTC.
    const double times[] = {788951100, 794082600, 791596800};
    // Stamped after all three are saved, so that no later save can write over a time set here.
    for (int i = 0; i < 3; ++i)
        QVERIFY(stamp(ids[i], times[i]));
    // The stored times count seconds from the start of 2001 in UTC: 788951100 is 9131 days and
    // 32700 s, so 2026-01-01 09:05. The list shows local time, and converting here the same way
    // lets the test pass in any time zone.
    const auto local = [](double t) {
        return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())
            .addMSecs(qint64(t * 1000))
            .toLocalTime()
            .toString("yyyy-MM-dd HH:mm");
    };
    QCOMPARE(reply("list_projects"), QStringLiteral("%1  Newest  9.00 s  %2\n%3  Middle  9.00 s  %4\n%5  Old  6.00 s  %6")
                                         .arg(ids[1], local(times[1]), ids[2], local(times[2]), ids[0],
                                              local(times[0])));
}

// The second draft is only saved while the first is opened on the page, so the switch between them
// goes through the tool.
void TestPageTools::openingByIdOnly()
{
    Project first = fixtureDraft(media, "First");
    Project second = fixtureDraft(media, "Second");
    QVERIFY(ProjectStore::save(second));
    QVERIFY(p->open(first));
    // Moving the playhead is no edit: of these two calls only the change of format counts in the
    // undo depth below.
    QVERIFY(!wire::toolResultIsError(call("seek", {{"time", 1}})));
    QVERIFY(!wire::toolResultIsError(call("set_format", {{"ratio", "1:1"}})));

    // The open draft again: no reload, its history stays.
    QCOMPARE(reply("open_project", {{"id", first.id}}), QStringLiteral("Opened First."));
    // Reloading the draft would have emptied the history, so a depth of 1 shows that it was left
    // as it was.
    QCOMPARE(p->undoDepth(), 1);

    // Another draft, named in lower case; the first one is written first.
    QCOMPARE(reply("open_project", {{"id", second.id.toLower()}}), QStringLiteral("Opened Second."));
    QCOMPARE(p->page->project.id, second.id);
    // The history belongs to the draft that was left; the newly opened one starts with nothing to
    // undo.
    QCOMPARE(p->undoDepth(), 0);
    // The test never calls save, so the new ratio can only be on disk because switching drafts
    // wrote it there.
    QCOMPARE(ProjectStore::load(first.id).aspectRatio, QStringLiteral("1:1"));

    // Ids that aren't a listed draft open nothing, a path least of all.
    const QString outside = QDir(ProjectStore::projectsRoot()).filePath("../escape");
    QDir().mkpath(outside);
    // A readable project file is put where "../escape" leads. The refusal below then can't come
    // from a file that isn't there; the id itself has to be turned down.
    QVERIFY(QFile::copy(ProjectStore::draftFolder(first.id) + "/project.json", outside + "/project.json"));
    // A path, an empty id and a real id with its end cut off. After each refusal the second draft
    // must still be the open one.
    for (const QJsonValue& id : {QJsonValue("../escape"), QJsonValue(""), QJsonValue(first.id.left(35))}) {
        const QJsonObject r = call("open_project", {{"id", id}});
        QVERIFY(wire::toolResultIsError(r));
        QCOMPARE(wire::toolResultText(r), QStringLiteral("Couldn't open that project."));
        QCOMPARE(p->page->project.id, second.id);
    }
    // A value of the wrong type gets the message about types, not the one for an id that matches
    // no draft.
    const QJsonObject number = call("open_project", {{"id", 7}});
    QVERIFY(wire::toolResultIsError(number));
    QCOMPARE(wire::toolResultText(number), QString::fromUtf8("\u201cid\u201d must be a string (got the number 7)."));
    QCOMPARE(p->page->project.id, second.id);
    // Refusals go back to the caller as tool results only; the page shows the user no message for
    // them.
    QVERIFY(p->messages.isEmpty());
}

void TestPageTools::frames_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    // Without a time the frame is taken at the playhead, and without a width it is 480 wide. The
    // exact height would be 480 × 16 / 9 = 853.3; the expected 852 is the even number below it.
    QTest::newRow("default width at the playhead") << "{}" << QString::fromUtf8("The edit at 2.50 s (480\u00d7852).")
                                                   << QSize(480, 852);
    // Widths out of range are brought to the nearest bound instead of being refused: 2000 becomes
    // 1080 here, and 100 becomes 160 in the next row.
    QTest::newRow("too wide") << R"({"time": 1, "width": 2000})"
                              << QString::fromUtf8("The edit at 1.00 s (1080\u00d71920).") << QSize(1080, 1920);
    QTest::newRow("too narrow") << R"({"time": 6, "width": 100})"
                                << QString::fromUtf8("The edit at 6.00 s (160\u00d7284).") << QSize(160, 284);
}

void TestPageTools::frames()
{
    QFETCH(QString, args);
    QFETCH(QString, text);
    QFETCH(QSize, size);
    openFixture();
    // Only the row without a time depends on this position; the others name their own.
    p->page->seek(2.5);
    const QJsonObject r = call("get_frame", QJsonDocument::fromJson(args.toUtf8()).object());
    QVERIFY(!wire::toolResultIsError(r));
    QCOMPARE(wire::toolResultText(r), text);
    const auto pictures = wire::toolResultPictures(r);
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(pictures.at(0).first, QStringLiteral("image/png"));
    const QImage picture = QImage::fromData(QByteArray::fromBase64(pictures.at(0).second.toLatin1()), "PNG");
    QCOMPARE(picture.size(), size);
    // The clip under the time shows: red, green and blue clips in turn.
    const QColor centre = picture.pixelColor(size.width() / 2, size.height() / 2);
    // A loose check that something other than black is at the centre: one strong channel is
    // enough, with a lower bar for green. The exact pixels are compared below.
    QVERIFY2(centre.red() > 150 || centre.green() > 80 || centre.blue() > 150, qPrintable(centre.name()));
    // Every pixel as the page renders it: the file loses nothing.
    const QJsonObject given = QJsonDocument::fromJson(args.toUtf8()).object();
    // The fallback of 2.5 repeats the seek above. The width comes from the expected size, not the
    // arguments, so the page renders at the width after clamping, as the tool did.
    const QImage rendered = p->page->renderStill(given.value("time").toDouble(2.5), size.width());
    // Both are brought to one format first, since images in different formats would differ in more
    // than their pixels.
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB888), rendered.convertToFormat(QImage::Format_RGB888));
}

// A clip may be named by index or by id, each as a number or a string. The rows tell two refusals
// apart: a value that can't name a clip, such as 1.5 or true, breaks the rule for the argument,
// while a well-formed one that matches nothing, such as -1 or "7", is reported as not found.
void TestPageTools::clipResolver_data()
{
    QTest::addColumn<QJsonValue>("clip");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the number 1") << QJsonValue(1) << "Deleted clip 1.";
    QTest::newRow("the string 1") << QJsonValue("1") << "Deleted clip 1.";
    // Ids are matched without regard to case, and the reply gives the clip's index even when it
    // was named by id.
    QTest::newRow("an id in lower case") << QJsonValue(kClip1.toLower()) << "Deleted clip 1.";
    QTest::newRow("an id as it is") << QJsonValue(kClip2) << "Deleted clip 2.";
    QTest::newRow("7 is looked up as an id")
        << QJsonValue("7") << QString::fromUtf8("No main-track clip '7' \u2014 get_project lists them.");
    QTest::newRow("the number 7") << QJsonValue(7)
                                  << QString::fromUtf8("No main-track clip '7' \u2014 get_project lists them.");
    QTest::newRow("1.5 names no clip")
        << QJsonValue(1.5) << QString::fromUtf8("\u201cclip\u201d must be a clip id or index (got the number 1.5).");
    QTest::newRow("true names no clip") << QJsonValue(true)
                                        << QString::fromUtf8("\u201cclip\u201d must be a clip id or index (got true).");
    // Negative numbers don't count from the end: -1 is not the last clip.
    QTest::newRow("a negative number") << QJsonValue(-1)
                                       << QString::fromUtf8("No main-track clip '-1' \u2014 get_project lists them.");
    // 1e20 is beyond a 64-bit integer, which ends near 9.2e18. It must be refused without wrapping
    // round to some valid index, and is written out in full digits.
    QTest::newRow("a whole number past any index")
        << QJsonValue(1e20)
        << QString::fromUtf8("No main-track clip '100000000000000000000' \u2014 get_project lists them.");
    QTest::newRow("digits past any index")
        << QJsonValue("99999999999999999999")
        << QString::fromUtf8("No main-track clip '99999999999999999999' \u2014 get_project lists them.");
    // Blanks aren't trimmed, so " 1" is not index 1 and is looked up as an id.
    QTest::newRow("digits with a blank") << QJsonValue(" 1")
                                         << QString::fromUtf8("No main-track clip ' 1' \u2014 get_project lists them.");
}

void TestPageTools::clipResolver()
{
    QFETCH(QJsonValue, clip);
    QFETCH(QString, expected);
    openFixture();
    const QJsonObject r = call("delete_clip", {{"clip", clip}});
    QCOMPARE(wire::toolResultText(r), expected);
    // Success is read from the expected text, so the rows need no column for it. A refusal must
    // leave all three clips, a deletion two.
    const bool refused = !expected.startsWith("Deleted");
    QCOMPARE(wire::toolResultIsError(r), refused);
    QCOMPARE(p->page->project.videoClips.size(), refused ? 3 : 2);
}

void TestPageTools::reversalWithOtherChangesIsTwoSteps()
{
    openFixture();
    // Taken before the edit, to show at the end that the two undos together restore the entire
    // draft, not just the fields looked at here.
    const QJsonObject before = withoutStamp(p->page->project.toJson());
    const QJsonObject r = call("set_clip", parse(R"({"clip": 1, "reversed": true, "volume": 0.5})"));
    QVERIFY2(!wire::toolResultIsError(r), qPrintable(wire::toolResultText(r)));
    QCOMPARE(wire::toolResultText(r), QStringLiteral("Updated 1 clip."));
    // One call but two history steps: the reversal is recorded first and the other changes after
    // it.
    QCOMPARE(p->undoDepth(), 2);
    const VideoClip& clip = p->page->project.videoClips.at(1);
    QCOMPARE(clip.raw.value("isReversed"), QJsonValue(true));
    QCOMPARE(clip.volume, 0.5);
    // A reversed clip plays from another media file. The clip must point to a new asset, and that
    // file must really be there.
    QVERIFY(QFile::exists(ProjectStore::localPath(clip.assetID)));
    QVERIFY(clip.assetID != before["videoClips"].toArray().at(1).toObject().value("assetID"));

    // The first undo takes back the volume, the second the reversal.
    QCOMPARE(wire::toolResultText(call("undo")), QStringLiteral("Undid 1 step."));
    // After one undo the clip is still reversed, which shows that the volume was the later step.
    QCOMPARE(p->page->project.videoClips.at(1).raw.value("isReversed"), QJsonValue(true));
    QCOMPARE(wire::toolResultText(call("undo")), QStringLiteral("Undid 1 step."));
    QCOMPARE(withoutStamp(p->page->project.toJson()), before);
}

void TestPageTools::reversalAloneAndWithAll()
{
    openFixture();
    // The clip already plays forwards, so the reply confirms the state but nothing is recorded to
    // undo.
    QCOMPARE(reply("set_clip", parse(R"({"clip": 0, "reversed": false})")), QStringLiteral("Clip 0 now plays forwards."));
    QCOMPARE(p->undoDepth(), 0);
    // With "all" the call succeeds as one step for the three clips, yet none of them is marked as
    // reversed; turning a clip round takes a call that names it.
    QCOMPARE(reply("set_clip", parse(R"({"clip": "all", "reversed": true})")), QStringLiteral("Updated 3 clips."));
    QCOMPARE(p->undoDepth(), 1);
    for (const VideoClip& c : p->page->project.videoClips)
        QVERIFY(!c.raw.contains("isReversed"));
    QCOMPARE(reply("set_clip", parse(R"({"clip": 0, "reversed": true})")), QStringLiteral("Clip 0 now plays backwards."));
    QCOMPARE(p->undoDepth(), 2);
    // Asking again for what is already so gives the same reply and leaves the depth at 2.
    QCOMPARE(reply("set_clip", parse(R"({"clip": 0, "reversed": true})")), QStringLiteral("Clip 0 now plays backwards."));
    QCOMPARE(p->undoDepth(), 2);
    // The lone reversal also resolves its clip first: an unknown one is an error and adds no step.
    const QJsonObject r = call("set_clip", parse(R"({"clip": "9", "reversed": true})"));
    QVERIFY(wire::toolResultIsError(r));
    QCOMPARE(p->undoDepth(), 2);
}

void TestPageTools::newTextDetails()
{
    openFixture();
    // Gives the JSON of the text just added, relying on new texts going to the end of the list. A
    // refusal is logged, so that a failed comparison below can be traced to its cause.
    const auto added = [&](const char* args) -> QJsonObject {
        const QJsonObject r = call("add_text", parse(args));
        if (wire::toolResultIsError(r))
            qWarning("%s", qPrintable(wire::toolResultText(r)));
        return p->page->project.textOverlays.last().toJson();
    };
    QJsonObject t = added(R"({"text": "A", "start": 1, "end": 4, "color": "#112233", "bold": true, "card": true,
                              "align": "left", "accent": "#FF0000", "size": 4000, "x": 0.25, "y": -2})");
    // Plain true gives the bold style the text's own colour as its fill.
    QCOMPARE(t["bold"].toObject(), parse(R"({"fillHex": "#112233"})"));
    // Plain true gives a card with the two default colours and no animation; compare the empty
    // object in the next text.
    QCOMPARE(t["card"].toObject(), parse(R"({"fillHex": "#FBFBFB", "shadeHex": "#3B4556"})"));
    QCOMPARE(t["accentHex"].toString(), QStringLiteral("#FF0000"));
    QCOMPARE(t["alignment"].toInt(), 0);
    // Sizes and positions are kept as given; the painter clamps them.
    QCOMPARE(t["fontSize"].toDouble(), 4000.0);
    QCOMPARE(TimeRange::fromJson(t).start, 1.0);
    // The tool takes start and end, but the draft stores start and duration: 4 - 1 = 3.
    QCOMPARE(TimeRange::fromJson(t).duration, 3.0);
    QCOMPARE(p->page->project.textOverlays.last().transform.position, QPointF(0.25, -2));
    QVERIFY(!t.contains("motion"));

    t = added(R"({"text": "B", "start": 1, "end": 2, "bold": false, "card": {}, "background": "none",
                  "motion": {"recipe": "hype", "duration": 9}})");
    // False leaves the key out instead of storing a style that is switched off.
    QVERIFY(!t.contains("bold"));
    // An empty object also means a card, but one with the default entrance, exit and durations
    // filled in as well.
    QCOMPARE(t["card"].toObject(), parse(R"({"fillHex": "#FBFBFB", "shadeHex": "#3B4556", "entrance": "shade",
                                             "exit": "slideUp", "inDuration": 0.3, "outDuration": 0.35})"));
    QCOMPARE(t["backgroundHex"].toString(), QStringLiteral("none"));
    TextMotion hype = *TextMotion::fromRecipe("hype");
    // The 9 s asked for are cut to 3, although the text lasts only 1 s, so this limit is the
    // motion's own and not the text's length.
    hype.duration = 3;
    QCOMPARE(t["motion"].toObject(), hype.toJson());

    t = added(R"({"text": "C", "start": 1, "end": 2, "bold": {"dark": "#000000"}, "color": "#ABCDEF",
                  "motion": {"preset": "drop", "feel": "auto", "exit": "none", "loop": "wave"}})");
    // An object that gives only the dark colour still takes its fill from the text's colour.
    QCOMPARE(t["bold"].toObject(), parse(R"({"fillHex": "#ABCDEF", "darkHex": "#000000"})"));
    const TextMotion m = *TextMotion::fromJson(t["motion"]);
    QCOMPARE(m.presetID, QStringLiteral("drop"));
    // "auto" for the feel and "none" for the exit are stored as empty, and the check on the JSON
    // below shows that an empty feel isn't written at all.
    QVERIFY(m.feel.isEmpty());
    QVERIFY(m.exitID.isEmpty());
    QCOMPARE(m.loopID, QStringLiteral("wave"));
    QVERIFY(!t["motion"].toObject().contains("feel"));

    // A text at the end of the footage is fitted into it.
    QCOMPARE(reply("add_text", parse(R"({"text": "late", "start": 20, "end": 25})")).section(' ', 3),
             QString::fromUtf8("at 8.90\u20139.00."));
}

void TestPageTools::soundLevels()
{
    openFixture();
    const SoundEffect* pop = findSoundEffect("pop");
    // Checked first, as the pointer is followed further down.
    QVERIFY(pop);
    QCOMPARE(reply("add_sound_effect", parse(R"({"effect": "pop", "time": 1, "volume": 5})")),
             QStringLiteral("Added pop at 1.00 s."));
    // A volume of 5 is brought down to 2, without an error or a word in the reply.
    QCOMPARE(p->page->project.audioClips.last().volume, 2.0);
    QCOMPARE(reply("add_sound_effect", parse(R"({"effect": "pop", "time": 1})")), QStringLiteral("Added pop at 1.00 s."));
    // Without a volume the effect's own level from the catalogue is used, not 1.
    QCOMPARE(p->page->project.audioClips.last().volume, pop->volume);
    QCOMPARE(p->page->project.audioClips.last().kind, QStringLiteral("soundEffect"));

    // Sound design of an animated title, then removal: only the automatic
    // sounds go unless all is asked for; music always stays.
    QVERIFY(!wire::toolResultIsError(call("set_text_motion", parse(R"({"target": "titles", "preset": "pop",
                                                                        "unit": "character"})"))));
    const QString placed = reply("auto_sound_design", parse(R"({"target": "titles", "gain": 9})"));
    QVERIFY2(placed.startsWith("Placed ") && placed.endsWith(" sounds."), qPrintable(placed));
    // The number of sounds isn't fixed here; it is read from the reply, the second word of "Placed
    // N sounds.", and must match what the removal reports.
    const int automatic = placed.section(' ', 1, 1).toInt();
    QVERIFY(automatic > 1);
    QCOMPARE(reply("remove_sound_effects"), QStringLiteral("Removed %1 sound effects.").arg(automatic));
    // The music and the two pops added by hand. Those two are sound effects as well, but not
    // automatic ones, so they go only with "all".
    QCOMPARE(p->page->project.audioClips.size(), 3);
    QCOMPARE(reply("remove_sound_effects", {{"all", true}}), QStringLiteral("Removed 2 sound effects."));
    QCOMPARE(p->page->project.audioClips.size(), 1);
    QCOMPARE(p->page->project.audioClips.at(0).id, kMusic);
}

void TestPageTools::failedEditKeepsTheHistory()
{
    openFixture();
    QVERIFY(!wire::toolResultIsError(call("set_format", {{"ratio", "1:1"}})));
    QVERIFY(!wire::toolResultIsError(call("split", {{"time", 1}})));
    // The first clip has none before it, so this is refused. The depth stays at 2, for the format
    // and the split.
    QVERIFY(wire::toolResultIsError(call("set_transition", parse(R"({"clip": 0, "kind": "glitch"})"))));
    QCOMPARE(p->undoDepth(), 2);
    // Undo must take back the split, the last edit that worked, and not an empty step left by the
    // refused one. That brings four clips back to three and leaves the ratio at 1:1.
    QCOMPARE(reply("undo"), QStringLiteral("Undid 1 step."));
    QCOMPARE(p->page->project.videoClips.size(), 3);
    QCOMPARE(p->page->project.aspectRatio, QStringLiteral("1:1"));
}

void TestPageTools::failedSaveIsReported()
{
    openFixture();
    // project.json can't be replaced by a file while a folder of that name
    // with something in it stands there.
    const QString file = ProjectStore::draftFolder(p->page->project.id) + "/project.json";
    // The fixture is already on disk once it is open, so its file has to go before a folder can
    // take the name.
    QVERIFY(QFile::remove(file));
    QVERIFY(QDir().mkpath(file + "/inside"));
    const QJsonObject r = call("save");
    QVERIFY(wire::toolResultIsError(r));
    QVERIFY2(wire::toolResultText(r).startsWith("Couldn't save the project: "), qPrintable(wire::toolResultText(r)));
    // Longer than the prefix alone, so some reason follows it; its wording isn't fixed here.
    QVERIFY(wire::toolResultText(r).size() > QStringLiteral("Couldn't save the project: ").size());
    QVERIFY(QDir(file).removeRecursively());
    // With the obstacle gone the same call works: a failed save doesn't keep the page from saving
    // later.
    QCOMPARE(reply("save"), QStringLiteral("Saved."));
    QVERIFY(QFile::exists(file));
}

void TestPageTools::catalogues()
{
    openFixture();
    const QStringList motions = reply("list_text_motions").split('\n');
    QCOMPARE(motions.size(), 8);
    // Built from the code's own list, so a new preset needs no change here, while the loops and
    // recipes below are spelled out and do.
    QCOMPARE(motions.at(0), "presets (entrance / exit): " + motion::entrancePresetNames().join(", "));
    QCOMPARE(motions.at(1), QStringLiteral("loops: wave, float, pulse, shake, jelly, swing"));
    QCOMPARE(motions.at(2), QStringLiteral("recipes: hype, cinematic, typewriter, karaoke, glitch, bouncy, slam, story, "
                                           "flipper"));
    QCOMPARE(motions.at(7), QStringLiteral("box: still, grow, wipe, fade, pop"));
    const QStringList sounds = reply("list_sound_effects").split('\n');
    // One line for each sound in the catalogue; the two lines compared below fix the format and
    // the places of those sounds.
    QCOMPARE(sounds.size(), soundEffects().size());
    QCOMPARE(sounds.at(0), QStringLiteral("whoosh  Whoosh  0.6 s  level 0.19"));
    QCOMPARE(sounds.at(2), QStringLiteral("pop  Pop  0.1 s  level 0.33"));
}

KAVO_GUI_TEST_MAIN(TestPageTools)
#include "tst_page_tools.moc"
