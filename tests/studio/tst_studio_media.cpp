// The media commands of the real Studio page over a real draft folder:
// export (checked with ffprobe), still pictures, clip reversal (frames
// compared with ffmpeg's decode), voice effects (sox statistics), sound
// effects, sound design and motion graphics from the sync folder.

#include "studio_fixture.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "core/settings.h"
#include "media/sound_effects.h"
#include "media/text_motion.h"
#include "media/voice_effects.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "studio/timeline_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

using kavo::Project;
using kavo::ProjectStore;
using kavo::StudioPage;
using kavo::TimelineView;
using namespace kavo::studiotest;

namespace {

// Runs the page's media commands on drafts saved to disk, then checks the draft's JSON, the files
// left in the folders, and the pictures and sounds that ffprobe, ffmpeg and sox read back.
// Scripted answers take the place of dialogs: a test queues a reply before the command that asks,
// and afterwards reads the recorded titles, proposals and messages. The source clips are made once
// and shared, while drafts are removed before each test. Drafts are compared as JSON without
// modifiedAt, so that a draft brought back by undo can equal its earlier self.
QJsonObject content(const Project& p)
{
    QJsonObject o = p.toJson();
    o.remove(QStringLiteral("modifiedAt"));
    return o;
}

QJsonObject probe(const QString& path)
{
    QString out;
    // -count_frames makes ffprobe decode the streams, which is what fills in nb_read_frames. If
    // the program fails the result is an empty object, so a later lookup reads 0 or an empty
    // string and the caller's comparison fails there.
    if (!kavo::test::runProgram(QStringLiteral("ffprobe"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                 QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
                                 QStringLiteral("-of"), QStringLiteral("json"), path},
                                &out, 120000))
        return {};
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

// Gives the first stream of that type, "video" or "audio", from what probe returned. Without one
// the object is empty and its numbers read as 0.
QJsonObject stream(const QJsonObject& info, const QString& type)
{
    for (const QJsonValue& s : info.value(QStringLiteral("streams")).toArray()) {
        if (s.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return s.toObject();
    }
    return {};
}

// One frame at time t as ffmpeg decodes it, scaled to 64 x 48 RGB.
QByteArray frameAt(const QString& path, double t)
{
    QProcess ffmpeg;
    // With -ss before -i ffmpeg seeks in the input by time, here to four decimals. The picture
    // comes back on standard output as 64 x 48 x 3 = 9216 bytes, three per pixel from the top
    // left; if nothing is decoded the array is empty, which callers catch by its size.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(t, 'f', 4),
                  QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-s"),
                  QStringLiteral("64x48"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("rgb24"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

// Frame number n of the file, decoded as frameAt does.
QByteArray frameNumber(const QString& path, int n)
{
    QProcess ffmpeg;
    // The select filter counts pictures from 0 at the start of the file, so this picks by index
    // where frameAt picks by time. The backslash before the comma is for ffmpeg, whose filter
    // syntax would otherwise take the comma as the start of another filter.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-vf"),
                  QStringLiteral("select=eq(n\\,%1)").arg(n), QStringLiteral("-frames:v"), QStringLiteral("1"),
                  QStringLiteral("-s"), QStringLiteral("64x48"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

double meanDifference(const QByteArray& a, const QByteArray& b)
{
    // Pictures of different sizes, or none at all, count as very far apart. A failed decode then
    // can't pass as a match, and no division by zero happens below.
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    double sum = 0;
    // Through uchar a byte stays in 0 to 255; where char is signed, a level of 200 would otherwise
    // be read as -56. The result is the mean difference per colour byte, so 0 for equal pictures
    // and at most 255.
    for (int i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return sum / a.size();
}

// sox's statistics of a sound file ("Length (seconds)", "RMS amplitude", …).
QMap<QString, double> soxStat(const QString& path)
{
    QProcess sox;
    // The stat effect prints its figures to standard error, and -n means no sound file is written.
    sox.start(QStringLiteral("sox"), {path, QStringLiteral("-n"), QStringLiteral("stat")});
    sox.waitForFinished(60000);
    QMap<QString, double> values;
    for (const QString& line : QString::fromLocal8Bit(sox.readAllStandardError()).split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // Lines without a colon are skipped. Only the ends of a name are trimmed, so runs of
        // spaces inside it stay part of the key, and a caller has to spell them the same way. Text
        // that isn't a number is stored as 0.
        if (colon > 0)
            values.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed().toDouble());
    }
    return values;
}

// Finds the button by its visible text, and gives null if the dialog has none with that text.
QPushButton* cancelButton(QProgressDialog* dialog)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Cancel"))
            return b;
    }
    return nullptr;
}

QStringList filesIn(const QString& folder, const QString& pattern)
{
    // Hidden files are listed too, so a leftover work file with a leading dot is seen. A folder
    // that doesn't exist gives an empty list, so the "nothing left" checks hold whether or not the
    // command made the folder.
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

// One studio page with its scripted answers. The answers are installed in the constructor, before
// a test can call a command that asks something.
struct Page {
    std::unique_ptr<StudioPage> page = std::make_unique<StudioPage>(nullptr);
    ScriptedDialogs answers;
    Page() { answers.installOn(*page); }
    TimelineView* timeline() const { return page->findChild<TimelineView*>(); }
    // Follows the id of the draft now open, so it has to be asked for after open().
    QString mediaFolder() const { return ProjectStore::draftFolder(page->project.id) + QStringLiteral("/media"); }
    void open(Project& draft) const
    {
        // Saves first because openDraft gets only the id. A failing check here returns from this
        // helper alone: the test is marked as failed, but the caller goes on with its next line.
        QVERIFY(ProjectStore::save(draft));
        page->openDraft(draft.id);
        QCOMPARE(page->project.id, draft.id);
    }
};

} // namespace

class TestStudioMedia : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls this before each test function and before each row of a data-driven one, so no
    // draft is carried over from one to the next.
    void init() { removeAllDrafts(); }

    void exportWritesTheDraft();
    void exportCancelLeavesNothing();
    void closingThePageDuringAnExport();
    void exportWithNothingToExport();
    void exportProposesAFileNameThatWorks_data();
    void exportProposesAFileNameThatWorks();
    void stillSizes_data();
    void stillSizes();
    void stillFollowsTheDraft();
    void reversal();
    void reversalIsModalAndRefusesASecond();
    void reversalWhenTheDraftChanged();
    void reversalCancelled();
    void voiceEffects();
    void voiceEffectFailures();
    void soundEffectsAndDesign();
    void motionGraphics();

private:
    // Lives as long as the test object and is deleted with it. Tests that count leftovers use a
    // subfolder of their own, as the shared clips are here.
    QTemporaryDir media = kavo::test::makeTempDir();
    // Paths set once in initTestCase; the tests use the files as sources.
    QString red, counter, tone;
};

void TestStudioMedia::initTestCase()
{
    // If a check in this function fails, Qt Test skips the test functions, so none of them runs
    // with a source clip missing.
    QVERIFY(media.isValid());
    red = media.filePath(QStringLiteral("red.mp4"));
    // 8 s at 30 frames a second give 240 frames. Their grey goes from 16 at frame 0 to 16 + 49 x 4
    // = 212 at frame 49, and frame 50 is back at 16.
    counter = media.filePath(QStringLiteral("counter.mp4"));
    tone = media.filePath(QStringLiteral("tone.wav"));
    QVERIFY(makeClip(red, QStringLiteral("red"), QSize(320, 240), 2));
    // Each frame a flat grey of its own (steps of 4 levels, repeating every
    // 50 frames), so frame order can be read off the pictures.
    QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=black:size=320x240:rate=30:duration=8,"
                                      "geq=lum='16+mod(N\\,50)*4':cb=128:cr=128"),
                       QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=500:sample_rate=48000:duration=8"), QStringLiteral("-c:v"),
                       QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                       QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")},
                      counter));
    QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=440:sample_rate=48000:duration=2")},
                      tone));
}

void TestStudioMedia::exportWritesTheDraft()
{
    Page p;
    Project draft = Project::create(QStringLiteral("My trip"), QStringLiteral("1:1"));
    // Set by hand to a small square, so the size checked in the file must come from the draft and
    // the encode stays short.
    draft.renderSize = QSize(480, 480);
    draft.frameRate = 25;
    draft.appendVideo(red, 2);
    p.open(draft);
    const QString out = media.filePath(QStringLiteral("export/My trip.mp4"));
    QVERIFY(QDir().mkpath(QFileInfo(out).path()));
    // The reply has to be queued before exportVideo, which asks for the file name during the call.
    p.answers.saveAnswers << out;
    p.page->exportVideo();
    QCOMPARE(p.answers.asked, QStringList{QStringLiteral("Export video")});
    // The draft was copied when the export started: a later edit isn't in it.
    p.page->applyEdit([](Project& d) { d.videoClips.clear(); });
    // exportVideo has returned while the encode still runs, so the closing message is what tells
    // that the file is finished. Reading the file before it would find an incomplete one.
    QVERIFY(waitFor([&] { return !p.answers.messages.isEmpty(); }, 120000));
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Exported"));
    QVERIFY2(p.answers.lastText().startsWith(QStringLiteral("Saved ") + out + QStringLiteral("\nEncoder: ")),
             qPrintable(p.answers.lastText()));
    // Something must follow the fixed prefix. The encoder's name itself isn't compared, so the
    // test accepts whichever one was used.
    QVERIFY(p.answers.lastText().size() > (QStringLiteral("Saved ") + out + QStringLiteral("\nEncoder: ")).size());

    const QJsonObject info = probe(out);
    const QJsonObject video = stream(info, QStringLiteral("video"));
    const QJsonObject audio = stream(info, QStringLiteral("audio"));
    QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    QCOMPARE(video.value(QStringLiteral("width")).toInt(), 480);
    QCOMPARE(video.value(QStringLiteral("height")).toInt(), 480);
    QCOMPARE(video.value(QStringLiteral("r_frame_rate")).toString(), QStringLiteral("25/1"));
    // 2 s at 25 frames a second are 50 frames. ffprobe writes this count as a JSON string, hence
    // toString before toInt; toInt on the value itself would give 0.
    QCOMPARE(video.value(QStringLiteral("nb_read_frames")).toString().toInt(), 50);
    const double duration = info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    // The length of the file covers sound as well as picture, and AAC comes in blocks of fixed
    // size, so it needn't be exactly 2 s.
    QVERIFY2(std::abs(duration - 2.0) < 0.1, qPrintable(QString::number(duration)));
    // faststart: the index comes before the media data.
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Both names must be present: a missing "mdat" gives -1, and no position of "moov" is below
    // that.
    QVERIFY(bytes.indexOf("moov") >= 0 && bytes.indexOf("moov") < bytes.indexOf("mdat"));
    // The first frame is the draft's red clip.
    const QByteArray first = frameAt(out, 0);
    // Checked before the bytes are indexed, since a failed decode gives an empty array.
    QVERIFY(first.size() == 64 * 48 * 3);
    // The three bytes are red, green and blue of the top left pixel. Limits are used instead of
    // 255, 0, 0 because H.264 and the conversion from YUV shift the levels a little.
    QVERIFY(uchar(first[0]) > 200 && uchar(first[1]) < 50 && uchar(first[2]) < 50);
    // The unfinished file must not stay beside the finished one.
    QCOMPARE(filesIn(QFileInfo(out).path(), QStringLiteral("*.part")), QStringList());
}

void TestStudioMedia::exportCancelLeavesNothing()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Cancelled"), QStringLiteral("9:16"));
    // The 8 s clip keeps the encode going long enough for the cancel to arrive while it runs.
    draft.appendVideo(counter, 8);
    p.open(draft);
    const QString folder = media.filePath(QStringLiteral("cancel"));
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + QStringLiteral("/out.mp4");
    p.answers.saveAnswers << out;
    p.page->exportVideo();
    auto* dialog = p.page->findChild<QProgressDialog*>(QStringLiteral("exportProgress"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->labelText(), QStringLiteral("Exporting out.mp4…"));
    // Waits until progress is reported, so that the click stops an encode under way and not one
    // that has yet to start.
    QVERIFY(waitFor([&] { return dialog->value() > 0; }, 60000));
    cancelButton(dialog)->click();
    // The dialog is looked up again by name each time, as the pointer from above may belong to a
    // dialog already deleted.
    QVERIFY(waitFor([&] { return !p.page->findChild<QProgressDialog*>(QStringLiteral("exportProgress")); }, 60000));
    // Gives a late message time to arrive; without the wait the next check could pass too early.
    QTest::qWait(50);
    QVERIFY2(p.answers.messages.isEmpty(), qPrintable(p.answers.lastText()));
    QVERIFY(!QFileInfo::exists(out));
    // The pattern takes in every file, so a partial file under another name would show up too.
    QCOMPARE(filesIn(folder, QStringLiteral("*")), QStringList());

    // A second export after the first ended works again.
    p.answers.saveAnswers << QString(); // cancelled at the file dialog
    p.page->exportVideo();
    // With no file chosen no export starts, and so no progress dialog appears.
    QVERIFY(!p.page->findChild<QProgressDialog*>(QStringLiteral("exportProgress")));
}

void TestStudioMedia::closingThePageDuringAnExport()
{
    // Held by pointer so that the page can be destroyed in the middle of the test.
    auto p = std::make_unique<Page>();
    Project draft = Project::create(QStringLiteral("Closing"), QStringLiteral("9:16"));
    draft.appendVideo(counter, 8);
    p->open(draft);
    const QString folder = media.filePath(QStringLiteral("closing"));
    QVERIFY(QDir().mkpath(folder));
    p->answers.saveAnswers << folder + QStringLiteral("/out.mp4");
    p->page->exportVideo();
    auto* dialog = p->page->findChild<QProgressDialog*>(QStringLiteral("exportProgress"));
    QVERIFY(dialog);
    // The encode must have begun, or closing the page would have nothing to stop.
    QVERIFY(waitFor([&] { return dialog->value() > 0; }, 60000));
    p.reset(); // the window closes mid-export
    QTest::qWait(100);
    // Neither the export nor a partial file may outlive the page.
    QCOMPARE(filesIn(folder, QStringLiteral("*")), QStringList());
}

void TestStudioMedia::exportWithNothingToExport()
{
    Page p;
    // Called first with no draft open and then with an empty one; both must give the same message.
    p.page->exportVideo();
    Project draft = Project::create(QStringLiteral("Empty"), QStringLiteral("9:16"));
    p.open(draft);
    p.page->exportVideo();
    QCOMPARE(p.answers.messages.size(), 2);
    for (const Message& m : p.answers.messages) {
        QCOMPARE(m.title, QStringLiteral("Export"));
        QCOMPARE(m.text, QStringLiteral("There's nothing on the timeline to export yet."));
    }
    // The timeline is checked before the file dialog would come up, so no name was asked for.
    QVERIFY(p.answers.asked.isEmpty());
}

void TestStudioMedia::exportProposesAFileNameThatWorks_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder separator") << "Before/after";
    QTest::newRow("backslash and colon") << "C:\\clips\\take: 2";
    QTest::newRow("control characters") << QStringLiteral("Line\nbreak\tand bell\a");
    // 300 letters of 2 bytes are 600 bytes in UTF-8, far above the 204 the proposal may have.
    QTest::newRow("longer than a file name may be") << QStringLiteral("é").repeated(300);
    QTest::newRow("only dots") << "..";
}

// The proposal is a name the file dialog accepts as it stands, in the
// videos folder, and one a file can be made with.
void TestStudioMedia::exportProposesAFileNameThatWorks()
{
    QFETCH(QString, name);
    Page p;
    Project draft = Project::create(name, QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    p.open(draft);
    p.page->exportVideo(); // cancelled at the file dialog
    // The name offered is recorded even though no answer was queued and the export goes no
    // further.
    QCOMPARE(p.answers.proposed.size(), 1);
    const QFileInfo proposal(p.answers.proposed.first());
    QCOMPARE(proposal.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    QVERIFY(proposal.fileName().endsWith(QStringLiteral(".mp4")));
    // The limit is in UTF-8 bytes and not characters: up to 200 for the name and 4 for the suffix.
    QVERIFY(proposal.fileName().toUtf8().size() <= 204);

    const QTemporaryDir folder = kavo::test::makeTempDir();
    QFile made(folder.filePath(proposal.fileName()));
    // Making a real file lets the file system judge the name, on top of the checks on its text.
    QVERIFY2(made.open(QIODevice::WriteOnly), qPrintable(made.errorString()));
    made.close();
    QVERIFY(QFile::remove(made.fileName()));

    QFileDialog dialog(nullptr, QStringLiteral("Export video"), folder.path(), QStringLiteral("MP4 video (*.mp4)"));
    // Qt's own dialog is needed here, because the Save button of a native one can't be reached
    // through findChild.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(proposal.fileName());
    dialog.show();
    QPushButton* save = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    QVERIFY(save);
    // Save becoming enabled is the sign that the dialog takes the name as it was proposed.
    QVERIFY(waitFor([&] { return save->isEnabled(); }, 2000));
}

void TestStudioMedia::stillSizes_data()
{
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<int>("width");
    QTest::addColumn<QSize>("size");
    // Both sides come out even and are rounded down. Here 500 x 16 / 9 is 888.9, which gives 888;
    // in the next row 500 x 9 / 16 is 281.25, which gives 280.
    QTest::newRow("9:16 at 500") << "9:16" << 500 << QSize(500, 888);
    QTest::newRow("16:9 at 500") << "16:9" << 500 << QSize(500, 280);
    QTest::newRow("9:16 at 480") << "9:16" << 480 << QSize(480, 852);
    // The width is made even as well: 301 becomes 300, and the square's height with it.
    QTest::newRow("1:1 at 301") << "1:1" << 301 << QSize(300, 300);
    QTest::newRow("4:5 at 1080") << "4:5" << 1080 << QSize(1080, 1350);
    // A null QImage has the size 0 x 0, so this row expects no picture at all.
    QTest::newRow("no width") << "9:16" << 0 << QSize(0, 0);
}

void TestStudioMedia::stillSizes()
{
    QFETCH(QString, aspect);
    QFETCH(int, width);
    QFETCH(QSize, size);
    Page p;
    Project draft = Project::create(QStringLiteral("Still"), aspect);
    draft.appendVideo(red, 2);
    p.open(draft);
    // Second 1.0 lies in the middle of the 2 s clip, away from both of its ends.
    const QImage still = p.page->renderStill(1.0, width);
    QCOMPARE(still.size(), size);
    // The row without a width has no pixel to look at.
    if (!still.isNull()) {
        // The red clip, covering the frame as in the export.
        const QColor c = still.pixelColor(still.width() / 2, still.height() / 2);
        QVERIFY2(c.red() > 200 && c.green() < 50 && c.blue() < 50, qPrintable(c.name()));
    }
}

// A still is the draft as it is now: after an edit that swaps a clip's media,
// after undo, and after another draft is opened; a picture already handed out
// keeps its pixels when the next one is drawn.
void TestStudioMedia::stillFollowsTheDraft()
{
    const QString blue = media.filePath(QStringLiteral("still-blue.mp4"));
    QVERIFY(makeClip(blue, QStringLiteral("blue"), QSize(320, 240), 2, false));
    // A null still gives an invalid colour whose parts are all 0, so it is neither red nor blue
    // and the checks below fail without reading a pixel.
    auto centre = [](const QImage& still) {
        return still.isNull() ? QColor() : still.pixelColor(still.width() / 2, still.height() / 2);
    };
    auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 50 && c.blue() < 50; };
    auto isBlue = [](const QColor& c) { return c.blue() > 200 && c.red() < 50 && c.green() < 50; };

    Page p;
    Project first = Project::create(QStringLiteral("First"), QStringLiteral("9:16"));
    first.appendVideo(red, 2);
    p.open(first);
    // Kept until after the next still is drawn, to show that the two don't share pixels.
    const QImage before = p.page->renderStill(1.0, 480);
    QVERIFY2(isRed(centre(before)), qPrintable(centre(before).name()));

    // Only the media changes; the clip keeps its place and length, so a still that went by those
    // alone would stay red.
    p.page->applyEdit([&](Project& d) { d.videoClips[0].assetID = ProjectStore::toFileUrl(blue); });
    const QImage edited = p.page->renderStill(1.0, 480);
    QVERIFY2(isBlue(centre(edited)), qPrintable(centre(edited).name()));
    // Reads the first picture again after the second was drawn. It must still be red.
    QVERIFY2(isRed(centre(before)), "an earlier still was drawn over");

    p.page->undo();
    QVERIFY2(isRed(centre(p.page->renderStill(1.0, 480))), "the still shows the undone edit");

    Project second = Project::create(QStringLiteral("Second"), QStringLiteral("16:9"));
    second.appendVideo(blue, 2);
    p.open(second);
    const QImage other = p.page->renderStill(1.0, 480);
    // 480 x 9 / 16 = 270, the new draft's shape and no longer the first one's 852 high.
    QCOMPARE(other.size(), QSize(480, 270));
    QVERIFY2(isBlue(centre(other)), qPrintable(centre(other).name()));

    // Going back must bring the first draft's shape as well as its clip.
    p.open(first);
    const QImage back = p.page->renderStill(1.0, 480);
    QCOMPARE(back.size(), QSize(480, 852));
    QVERIFY2(isRed(centre(back)), qPrintable(centre(back).name()));
}

void TestStudioMedia::reversal()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Backwards"), QStringLiteral("4:5"));
    draft.appendVideo(counter, 8);
    // The clip starts 1 s into the source and plays 3 s at double speed, so it uses 3 x 2 = 6 s of
    // it, seconds 1 to 7. At 30 frames a second those are frames 30 to 209.
    draft.videoClips[0].sourceStart = 1.0;
    draft.videoClips[0].speed = 2.0;
    draft.videoClips[0].timelineRange.duration = 3.0;
    // A key the commands don't know; it has to come through the reversal unchanged.
    draft.videoClips[0].raw.insert(QStringLiteral("customKey"), 7);
    p.open(draft);
    const QJsonObject before = content(p.page->project);
    const kavo::VideoClip original = p.page->project.videoClips.at(0);

    // Through the inspector's box.
    p.timeline()->setSelection({TimelineView::Clip, 0});
    auto* box = p.page->findChild<QCheckBox*>(QStringLiteral("reverseBox"));
    QVERIFY(!box->isChecked());
    // The click returns when the reversal is over, so the results can be checked straight away
    // without a wait.
    box->click();
    QVERIFY2(p.answers.messages.isEmpty(), qPrintable(p.answers.lastText()));
    QVERIFY(box->isChecked());
    const kavo::VideoClip& clip = p.page->project.videoClips.at(0);
    QVERIFY(clip.raw.value(QStringLiteral("isReversed")).toBool());
    // The new file holds just the stretch that was used, so the clip now starts at its beginning.
    // Speed and length on the timeline stay as they were.
    QCOMPARE(clip.sourceStart, 0.0);
    QCOMPARE(clip.speed, 2.0);
    QCOMPARE(clip.timelineRange.duration, 3.0);
    QCOMPARE(clip.raw.value(QStringLiteral("customKey")).toInt(), 7);
    const QString file = ProjectStore::localPath(clip.assetID);
    // The new file belongs in the draft's own media folder, not beside the source clip.
    QCOMPARE(QFileInfo(file).path(), QFileInfo(p.mediaFolder()).absoluteFilePath());
    QVERIFY2(QFileInfo(file).fileName().contains(QRegularExpression(QStringLiteral("^reversed-[0-9a-z]+\\.mp4$"))),
             qPrintable(file));

    // 6 s of source (3 s at speed 2), backwards: it starts with the source's
    // last frame of that stretch, and ends with its first.
    const QJsonObject info = probe(file);
    const double duration = info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    QVERIFY2(std::abs(duration - 6.0) < 0.1, qPrintable(QString::number(duration)));
    const int frames = stream(info, QStringLiteral("video")).value(QStringLiteral("nb_read_frames")).toString().toInt();
    // 6 s at 30 frames a second are 180 frames, with one either way allowed for rounding at the
    // cut.
    QVERIFY2(std::abs(frames - 180) <= 1, qPrintable(QString::number(frames)));
    // Source frames 30 to 209 are the stretch; each neighbour is 4 levels off.
    auto closest = [&](const QByteArray& frame, int expected) {
        // The frame must be nearly equal to the expected one and nearer to it than to both
        // neighbours. Frame 209 has level 16 + 9 x 4 = 52, while 208 has 48 and 210 has 56, so
        // being one frame off is noticed.
        const double d = meanDifference(frame, frameNumber(counter, expected));
        return d < 2 && d < meanDifference(frame, frameNumber(counter, expected - 1))
            && d < meanDifference(frame, frameNumber(counter, expected + 1));
    };
    QVERIFY(closest(frameAt(file, 0), 209));
    // The last frame is taken from the count just read, since that may be 179 or 181.
    QVERIFY(closest(frameNumber(file, frames - 1), 30));

    // Undo gives the clip back exactly; redo and a second reversal flip the
    // flag back and keep both files.
    const QJsonObject reversed = content(p.page->project);
    p.page->undo();
    // The whole draft is equal again after one undo, so the reversal was a single step.
    QCOMPARE(content(p.page->project), before);
    p.page->redo();
    QCOMPARE(content(p.page->project), reversed);
    QString error;
    QVERIFY(p.page->reverseClip(0, &error));
    // The default of true makes a missing flag fail too: the second reversal has to store false
    // and not just drop the key.
    QVERIFY(!p.page->project.videoClips.at(0).raw.value(QStringLiteral("isReversed")).toBool(true));
    // The second reversal writes a file of its own and leaves the first, which the undo history
    // still refers to.
    QCOMPARE(filesIn(p.mediaFolder(), QStringLiteral("reversed-*.mp4")).size(), 2);
    // No work file with a leading dot may be left.
    QCOMPARE(filesIn(p.mediaFolder(), QStringLiteral(".*")), QStringList());
    QVERIFY(QFileInfo::exists(file));
    Q_UNUSED(original);

    // Bad index or no draft: false without a reason.
    error.clear();
    // The draft has one clip, so index 5 is out of range.
    QVERIFY(!p.page->reverseClip(5, &error));
    QVERIFY(error.isEmpty());
}

void TestStudioMedia::reversalIsModalAndRefusesASecond()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Modal"), QStringLiteral("9:16"));
    draft.appendVideo(counter, 4);
    p.open(draft);
    // These start at the opposite of what is expected, so the test fails if the timer's code never
    // runs.
    bool modalAtOnce = false;
    QString secondError;
    bool secondResult = true;
    // Runs inside the reversal's first report.
    QTimer::singleShot(0, p.page.get(), [&] {
        auto* dialog = p.page->findChild<QProgressDialog*>(QStringLiteral("reverseProgress"));
        modalAtOnce = dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal
            && dialog->labelText() == QStringLiteral("Reversing the clip…");
        // A second call from inside the first. It must come back at once with a reason, leaving
        // the first to finish.
        secondResult = p.page->reverseClip(0, &secondError);
    });
    QString error;
    // The zero timer set above can fire only once this call lets events through, which is how its
    // code runs in the middle of the reversal.
    QVERIFY2(p.page->reverseClip(0, &error), qPrintable(error));
    QVERIFY(modalAtOnce);
    QVERIFY(!secondResult);
    QCOMPARE(secondError, QStringLiteral("A clip is being reversed already."));
    // One file shows that the refused call wrote nothing.
    QCOMPARE(filesIn(p.mediaFolder(), QStringLiteral("reversed-*.mp4")).size(), 1);
    // The progress dialog is gone by the time reverseClip returns.
    QVERIFY(!p.page->findChild<QProgressDialog*>(QStringLiteral("reverseProgress")));
}

void TestStudioMedia::reversalWhenTheDraftChanged()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Changing"), QStringLiteral("9:16"));
    draft.appendVideo(counter, 4);
    draft.appendVideo(red, 2);
    p.open(draft);
    // An edit from elsewhere removes the clip while it is being reversed.
    QTimer::singleShot(0, p.page.get(), [&] { p.page->applyEdit([](Project& d) { d.removeVideo(0); }); });
    // What the draft should be afterwards, worked out on a copy. The timer hasn't fired yet, so
    // the page still has both clips here and the same removal is applied to the copy.
    const QJsonObject afterEdit = [&] {
        Project copy = p.page->project;
        copy.removeVideo(0);
        return content(copy);
    }();
    QString error;
    // The clip at index 0 is now another one, the red clip. The result has to be thrown away, or
    // it would end up on a clip that was never reversed.
    QVERIFY(!p.page->reverseClip(0, &error));
    QCOMPARE(error, QStringLiteral("The draft changed while reversing."));
    // The reversed file is removed as well, because no clip refers to it.
    QCOMPARE(filesIn(p.mediaFolder(), QStringLiteral("*")), QStringList());
    // The edit from elsewhere is kept as it was made.
    QCOMPARE(content(p.page->project), afterEdit);
    // Only the edit's step is there.
    p.page->undo();
    QCOMPARE(p.page->project.videoClips.size(), 2);
    QVERIFY(!p.page->project.videoClips.at(0).raw.contains(QStringLiteral("isReversed")));
}

void TestStudioMedia::reversalCancelled()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Cancel"), QStringLiteral("9:16"));
    draft.appendVideo(counter, 8);
    p.open(draft);
    const QJsonObject before = content(p.page->project);
    // Set before the click on the box, since that click doesn't return until the reversal has
    // ended. The timer fires while it runs and presses Cancel.
    QTimer::singleShot(0, p.page.get(), [&] {
        cancelButton(p.page->findChild<QProgressDialog*>(QStringLiteral("reverseProgress")))->click();
    });
    // Through the inspector: a cancel shows nothing and unticks the box.
    p.timeline()->setSelection({TimelineView::Clip, 0});
    auto* box = p.page->findChild<QCheckBox*>(QStringLiteral("reverseBox"));
    box->click();
    // The click had ticked the box, so the cancel must set it back to what the draft says.
    QVERIFY(!box->isChecked());
    QVERIFY(p.answers.messages.isEmpty());
    QCOMPARE(content(p.page->project), before);
    QCOMPARE(filesIn(p.mediaFolder(), QStringLiteral("*")), QStringList());

    // A clip whose media is missing: the reason is shown, nothing changes.
    p.page->applyEdit([](Project& d) { d.videoClips[0].assetID = ProjectStore::toFileUrl(QStringLiteral("/nonexistent/x.mp4")); });
    // Taken after the edit that breaks the clip, so that what follows is compared with the draft
    // in that state.
    const QJsonObject missing = content(p.page->project);
    p.timeline()->setSelection({TimelineView::Clip, 0});
    box->click();
    // Exactly one message also shows that the cancelled attempt before it gave none.
    QCOMPARE(p.answers.messages.size(), 1);
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Couldn't reverse the clip"));
    // Only that there is a reason is checked, not its wording.
    QVERIFY(!p.answers.lastText().isEmpty());
    QVERIFY(!box->isChecked());
    QCOMPARE(content(p.page->project), missing);
    QCOMPARE(filesIn(p.mediaFolder(), QStringLiteral("*")), QStringList());
}

void TestStudioMedia::voiceEffects()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Voices"), QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    draft.addAudio(tone, 2, 0, QStringLiteral("music"));
    p.open(draft);
    // The sound's own asset, which every later effect has to start from and "none" has to bring
    // back.
    const QString original = p.page->project.audioClips.at(0).assetID;

    // Robot, chosen in the inspector.
    p.timeline()->setSelection({TimelineView::Audio, 0});
    auto* box = p.page->findChild<QComboBox*>(QStringLiteral("voiceEffectBox"));
    QVERIFY(box->isEnabled());
    QCOMPARE(box->currentText(), QStringLiteral("None"));
    // Looked up by the stored id and not by the label the user sees.
    const int robot = box->findData(QStringLiteral("robot"));
    QCOMPARE(box->itemText(robot), QStringLiteral("Robot"));
    box->setCurrentIndex(robot);
    // QComboBox sends activated only when a user picks an entry, not on setCurrentIndex, so the
    // test sends it itself.
    emit box->activated(robot);
    QVERIFY2(p.answers.messages.isEmpty(), qPrintable(p.answers.lastText()));
    // A copy, because the edits below change the clip in the draft.
    const kavo::AudioClip robotClip = p.page->project.audioClips.at(0);
    QCOMPARE(robotClip.raw.value(QStringLiteral("voiceEffect")).toString(), QStringLiteral("robot"));
    // The untouched sound is remembered beside the effect, which is what lets the next effect
    // start from it.
    QCOMPARE(robotClip.raw.value(QStringLiteral("originalAssetID")).toString(), original);
    const QString robotFile = ProjectStore::localPath(robotClip.assetID);
    QVERIFY2(QFileInfo(robotFile).fileName().contains(QRegularExpression(QStringLiteral("^voice-robot-[0-9a-z]+\\.wav$"))),
             qPrintable(robotFile));
    QCOMPARE(box->currentText(), QStringLiteral("Robot"));
    const auto robotStat = soxStat(robotFile);
    QVERIFY(std::abs(robotStat.value(QStringLiteral("Length (seconds)")) - 2.0) < 0.05);
    // Above 0.01 the file isn't silent. The key has five spaces, as sox prints it and soxStat
    // keeps it; spelt otherwise the value would read as 0.
    QVERIFY(robotStat.value(QStringLiteral("RMS     amplitude")) > 0.01);

    // Echo is made from the untouched sound, not from the robot file.
    QString error;
    QVERIFY2(p.page->applyVoiceEffect(0, QStringLiteral("echo"), &error), qPrintable(error));
    const kavo::AudioClip echoClip = p.page->project.audioClips.at(0);
    QCOMPARE(echoClip.raw.value(QStringLiteral("originalAssetID")).toString(), original);
    const QString echoFile = ProjectStore::localPath(echoClip.assetID);
    const QString reference = media.filePath(QStringLiteral("echo-reference.wav"));
    // The same effect made directly from the tone, to be compared byte for byte with the page's
    // file. Had echo been laid over the robot voice, the two would differ.
    QVERIFY(kavo::applyVoiceEffect(tone, QStringLiteral("echo"), reference, &error));
    QFile a(echoFile), b(reference);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), b.readAll());
    // The robot file stays although no clip uses it now, as undo can return to it.
    QVERIFY(QFileInfo::exists(robotFile));

    // None brings the first sound back.
    QVERIFY(p.page->applyVoiceEffect(0, QStringLiteral("none"), &error));
    const kavo::AudioClip plain = p.page->project.audioClips.at(0);
    QCOMPARE(plain.assetID, original);
    // With the first sound back in place there is nothing to remember, so the key goes, while
    // voiceEffect stays and says "none".
    QVERIFY(!plain.raw.contains(QStringLiteral("originalAssetID")));
    QCOMPARE(plain.raw.value(QStringLiteral("voiceEffect")).toString(), QStringLiteral("none"));
    // Each effect was one step.
    p.page->undo();
    // Three steps were made: robot, echo and none. One undo gives echo back, and the two after it
    // take away echo and robot.
    QCOMPARE(p.page->project.audioClips.at(0).assetID, echoClip.assetID);
    p.page->undo();
    p.page->undo();
    QCOMPARE(p.page->project.audioClips.at(0).assetID, original);
    QVERIFY(!p.page->project.audioClips.at(0).raw.contains(QStringLiteral("originalAssetID")));
}

void TestStudioMedia::voiceEffectFailures()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Bad voices"), QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    draft.addAudio(tone, 2, 0, QStringLiteral("music"));
    // This file is never made, so the second sound in the draft has nothing behind it.
    draft.addAudio(media.filePath(QStringLiteral("gone.wav")), 2, 0, QStringLiteral("music"));
    p.open(draft);
    const QJsonObject before = content(p.page->project);

    QString error;
    // A name that isn't in the catalogue is refused with a reason that quotes it, even when it
    // looks like a path.
    QVERIFY(!p.page->applyVoiceEffect(0, QStringLiteral("../../escape"), &error));
    QCOMPARE(error, QStringLiteral("There's no voice effect called “../../escape”."));
    error.clear();
    // There are two sounds, so index 7 is out of range. As with reverseClip, that is false with no
    // reason given.
    QVERIFY(!p.page->applyVoiceEffect(7, QStringLiteral("robot"), &error));
    QVERIFY(error.isEmpty());

    // A sound that is gone: the reason, through the inspector.
    p.timeline()->setSelection({TimelineView::Audio, 1});
    auto* box = p.page->findChild<QComboBox*>(QStringLiteral("voiceEffectBox"));
    const int giant = box->findData(QStringLiteral("giant"));
    box->setCurrentIndex(giant);
    emit box->activated(giant);
    QCOMPARE(p.answers.messages.size(), 1);
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Couldn't apply the voice effect"));
    QVERIFY(!p.answers.lastText().isEmpty());
    // The box showed the effect that was picked; after the failure it must go back to what the
    // clip really has.
    QCOMPARE(box->currentText(), QStringLiteral("None"));
    QCOMPARE(content(p.page->project), before);
    QCOMPARE(filesIn(p.mediaFolder(), QStringLiteral("*")), QStringList());
    // A failed effect must not leave a step behind: undo finds nothing to take back and the draft
    // stays the same.
    p.page->undo();
    QCOMPARE(content(p.page->project), before);
}

void TestStudioMedia::soundEffectsAndDesign()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Sounds"), QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    draft.appendVideo(counter, 6);
    draft.addAudio(tone, 2, 0, QStringLiteral("music"));
    // Keeps the index of the text, which is given its animation further down.
    const int text = draft.addText(1, QStringLiteral("Hello sound design"), 3);
    p.open(draft);

    // Sound design without an animated text says what to do.
    p.page->soundDesign();
    QCOMPARE(p.answers.messages.size(), 1);
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Sound design"));
    QCOMPARE(p.answers.lastText(),
             QStringLiteral("Sound design adds sounds to animated text. Pick an Animation for a text first."));

    // "+ Sound": the catalogue, then sound design; the effect lands at the
    // playhead on a lane where nothing else sounds.
    const kavo::SoundEffect& effect = kavo::soundEffects().first();
    p.page->seek(1.0);
    // Queued before the click, as the menu asks for its choice while the click is handled.
    p.answers.menuChoices << effect.name;
    for (QPushButton* b : p.page->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("+ Sound ▾"))
            b->click();
    }
    // One entry for each effect in the catalogue, and the sound design entry after them.
    QCOMPARE(p.answers.menuSeen.size(), kavo::soundEffects().size() + 1);
    QCOMPARE(p.answers.menuSeen.last(), QStringLiteral("Sound design for animated text"));
    QCOMPARE(p.page->project.audioClips.size(), 2);
    const kavo::AudioClip added = p.page->project.audioClips.last();
    QCOMPARE(added.kind, QStringLiteral("soundEffect"));
    QCOMPARE(added.timelineRange.start, 1.0);
    QCOMPARE(added.lane, 1); // the music holds lane 0 there
    p.page->undo();
    QCOMPARE(p.page->project.audioClips.size(), 1);

    // Sound design twice: one set of cues, one step each time.
    p.page->applyEdit([text](Project& d) {
        // The animation is what sound design looks for; without it the command only gave the
        // message checked above.
        d.textOverlays[text].raw.insert(QStringLiteral("motion"),
                                        kavo::TextMotion::fromRecipe(QStringLiteral("typewriter"))->toJson());
    });
    p.answers.menuChoices << QStringLiteral("Sound design for animated text");
    for (QPushButton* b : p.page->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("+ Sound ▾"))
            b->click();
    }
    // Counts the music and the cues together, so more than 1 means that cues were added.
    const int once = p.page->project.audioClips.size();
    QVERIFY(once > 1);
    const QJsonObject afterOnce = content(p.page->project);
    p.page->soundDesign();
    // The second run replaces the cues of the first. If it added to them the count would grow.
    QCOMPARE(p.page->project.audioClips.size(), once);
    int designed = 0;
    for (const kavo::AudioClip& c : p.page->project.audioClips)
        designed += c.raw.contains(QStringLiteral("designGroup"));
    // Every sound but the music carries the designGroup key, which marks it as made by sound
    // design.
    QCOMPARE(designed, once - 1);
    p.page->undo();
    // One undo takes back the whole second run, the removal of old cues together with the adding
    // of new ones.
    QCOMPARE(content(p.page->project), afterOnce);
    p.page->undo();
    QCOMPARE(p.page->project.audioClips.size(), 1);
    // Still just the message from the start: the runs with an animated text gave none.
    QCOMPARE(p.answers.messages.size(), 1);
}

void TestStudioMedia::motionGraphics()
{
    QTemporaryDir sync = kavo::test::makeTempDir();
    kavo::setSyncFolderPath(sync.path());
    // The sync folder is a setting for the whole program, so it is reset however the test ends,
    // even by a failing check. The guard is declared before the page, so it runs after the page is
    // gone.
    const auto restore = qScopeGuard([] { kavo::setSyncFolderPath(QString()); });
    Page p;
    auto* button = [&]() -> QPushButton* {
        for (QPushButton* b : p.page->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("From Kavo Motion ▾"))
                return b;
        }
        return nullptr;
    }();
    QVERIFY(button);
    p.page->refreshDraftsPanel();
    // isHidden tells whether the button itself was hidden. isVisible would be false in any case,
    // because the page is never shown.
    QVERIFY(button->isHidden()); // no Motion folder yet

    // Without graphics, and without a draft.
    QVERIFY(QDir().mkpath(sync.filePath(QStringLiteral("Motion"))));
    p.page->refreshDraftsPanel();
    QVERIFY(!button->isHidden());
    p.page->showMotionMenu();
    // An empty folder still gives a menu, with one line that says so.
    QCOMPARE(p.answers.menuSeen, QStringList{QStringLiteral("No graphics yet")});
    const QString motion = sync.filePath(QStringLiteral("Motion"));
    QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=blue:s=320x180:r=30:d=2"), QStringLiteral("-c:v"),
                       QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
                      motion + QStringLiteral("/outro.mp4")));
    // The menu lists the newest file first. The pause makes the two times differ even where the
    // file system keeps whole seconds.
    QTest::qWait(1100); // a later modification time
    QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=green:s=320x180:r=30:d=1.5"), QStringLiteral("-c:v"),
                       QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
                      motion + QStringLiteral("/intro.mov")));
    // Written last, so it heads the menu. The list goes by the file's suffix, and this one gets in
    // although it holds no video.
    QVERIFY(writeFile(motion + QStringLiteral("/broken.m4v"), "no video here"));
    QVERIFY(writeFile(motion + QStringLiteral("/notes.txt"), "not a graphic"));
    p.answers.menuChoices << QStringLiteral("intro");
    p.page->showMotionMenu();
    // Three of the four files; the text file is left out.
    QCOMPARE(p.answers.menuSeen.size(), 3);
    QCOMPARE(p.answers.menuSeen.at(0), QStringLiteral("broken"));
    QCOMPARE(p.answers.menuSeen.mid(1), (QStringList{QStringLiteral("intro"), QStringLiteral("outro")}));
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Kavo Motion"));
    // The menu can be opened without a draft, but choosing a graphic then gives only this message.
    QCOMPARE(p.answers.lastText(), QStringLiteral("Open or make a draft first."));

    Project draft = Project::create(QStringLiteral("Motion"), QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    draft.appendVideo(red, 2);
    draft.addOverlay(red, 3, 0); // layer 1 is taken up to 3 s
    p.open(draft);
    // Within the overlay that covers 0 to 3 s, so the new graphic meets it and needs another
    // layer.
    p.page->seek(1.0);
    const QJsonObject before = content(p.page->project);
    p.page->addMotionGraphic(QFileInfo(motion + QStringLiteral("/intro.mov")));
    QCOMPARE(p.page->project.overlays.size(), 2);
    const kavo::Overlay& overlay = p.page->project.overlays.last();
    QCOMPARE(overlay.layer, 2);
    QCOMPARE(overlay.video.timelineRange.start, 1.0);
    // The overlay's length is that of the graphic, 1.5 s, give or take about a frame.
    QVERIFY(std::abs(overlay.video.timelineRange.duration - 1.5) < 0.05);
    const QString copied = ProjectStore::localPath(overlay.video.assetID);
    QVERIFY2(QFileInfo(copied).fileName().contains(QRegularExpression(QStringLiteral("^motion-[0-9a-z]+-intro\\.mov$"))),
             qPrintable(copied));
    // The draft gets a copy in its own media folder and doesn't point into the sync folder.
    QCOMPARE(QFileInfo(copied).absolutePath(), QFileInfo(p.mediaFolder()).absoluteFilePath());
    // The new overlay, second in the list and so at index 1, is selected on the timeline.
    QCOMPARE(p.timeline()->selection(), (TimelineView::Selection{TimelineView::Overlay, 1}));
    p.page->undo();
    // Adding the graphic was one step, so a single undo takes the overlay away.
    QCOMPARE(content(p.page->project), before);

    // A file that isn't a graphic.
    p.page->addMotionGraphic(QFileInfo(motion + QStringLiteral("/broken.m4v")));
    QCOMPARE(p.answers.messages.last().kind, QStringLiteral("warn"));
    QVERIFY2(p.answers.lastText().startsWith(QStringLiteral("That graphic couldn't be read: ")),
             qPrintable(p.answers.lastText()));
    // The reason after the prefix must not be empty.
    QVERIFY(p.answers.lastText().size() > QStringLiteral("That graphic couldn't be read: ").size());
    QCOMPARE(content(p.page->project), before);
    // No copy of the unreadable file may stay in the draft's folder.
    QCOMPARE(filesIn(p.mediaFolder(), QStringLiteral("motion-*broken*")), QStringList());
}

KAVO_GUI_TEST_MAIN(TestStudioMedia)
#include "tst_studio_media.moc"
