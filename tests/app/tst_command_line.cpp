// The program itself, started as a user would: its command line, and the
// screenshot mode on a real X server (Xvfb).

#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "app/theme.h"
#include "live/destination_store.h"
#include "model/project.h"
#include "model/project_store.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString program = QStringLiteral(KAVO_BUILD_DIR "/kavo-studio");

// Pixels within a few levels of a colour.
int countNear(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) <= 8 && std::abs(c.green() - colour.green()) <= 8
                && std::abs(c.blue() - colour.blue()) <= 8;
        }
    return count;
}

struct Run {
    int exitCode = -1;
    QString output;
};

// Runs the program with this test's private settings and data folders (so it
// sees the drafts saved here); with xvfb on a fresh X server, else on Qt's
// offscreen platform, or with no display at all.
enum class Platform { Offscreen, Xvfb, None };

Run run(const QStringList& args, Platform display = Platform::Offscreen, int timeoutMs = 60000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess process;
    if (display == Platform::None) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        process.setProgram(program);
        process.setArguments(args);
    } else if (display == Platform::Xvfb) {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        process.setProgram(QStringLiteral("xvfb-run"));
        // -a alone starts every search at display 99, where parallel runs race.
        const QString firstDisplay = QString::number(100 + QCoreApplication::applicationPid() % 800);
        process.setArguments(QStringList{QStringLiteral("-a"), QStringLiteral("-n"), firstDisplay, QStringLiteral("-s"),
                                         QStringLiteral("-screen 0 1920x1080x24"), program} + args);
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProgram(program);
        process.setArguments(args);
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("timed out: ") + QString::fromLocal8Bit(process.readAll());
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void screenshotsUnderXvfb();

private:
    QTemporaryDir root = kavo::test::makeTempDir();
};

void TestCommandLine::initTestCase()
{
    QVERIFY2(QFile::exists(program), qPrintable(program + QStringLiteral(" is not built")));
    QVERIFY(root.isValid());
}

void TestCommandLine::answers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("withDisplay");
    QTest::newRow("help") << QStringList{"--help"} << true << "--screenshot <folder>" << true;
    QTest::newRow("help names the mode") << QStringList{"-h"} << true
                                         << "Save live.png and studio.png into <folder>, then quit." << true;
    QTest::newRow("version") << QStringList{"--version"} << true << "Kavo Studio 0.2.0" << true;
    QTest::newRow("help without a display") << QStringList{"--help"} << true << "--screenshot <folder>" << false;
    QTest::newRow("version without a display") << QStringList{"-v"} << true << "Kavo Studio 0.2.0" << false;
    QTest::newRow("unknown option") << QStringList{"--record-everything"} << false << "Unknown option" << true;
    QTest::newRow("screenshot without folder") << QStringList{"--screenshot"} << false << "Missing value" << true;
    QTest::newRow("screenshot with empty folder") << QStringList{"--screenshot", ""} << false << "needs a folder"
                                                  << true;
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, args);
    QFETCH(bool, succeeds);
    QFETCH(QString, says);
    QFETCH(bool, withDisplay);
    const Run r = run(args, withDisplay ? Platform::Offscreen : Platform::None);
    QVERIFY2(r.output.contains(says), qPrintable(r.output));
    if (succeeds)
        QCOMPARE(r.exitCode, 0);
    else
        QVERIFY2(r.exitCode > 0, qPrintable(r.output));
}

void TestCommandLine::screenshotsUnderXvfb()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        QSKIP("xvfb-run is not installed");
    struct Shots {
        QImage live, studio;
    };
    auto takeShots = [this](const QString& name) -> Shots {
        // The folder does not exist yet: the mode makes it with its parents.
        const QString folder = root.path() + QLatin1Char('/') + name + QStringLiteral("/shots");
        const Run r = run({QStringLiteral("--screenshot"), folder}, Platform::Xvfb);
        if (r.exitCode != 0)
            qWarning("%s", qPrintable(r.output));
        return {QImage(folder + QStringLiteral("/live.png")), QImage(folder + QStringLiteral("/studio.png"))};
    };

    // A destination to list on the Live page (the screenshot's child reads
    // this test's settings).
    {
        kavo::DestinationStore store;
        store.upsert(kavo::DestinationStore::makeDestination(QStringLiteral("twitch")));
    }
    const Shots empty = takeShots(QStringLiteral("no-drafts"));
    QVERIFY(!empty.live.isNull());
    QVERIFY(!empty.studio.isNull());
    QCOMPARE(empty.live.size(), QSize(1500, 900));
    QCOMPARE(empty.studio.size(), empty.live.size());
    // The dark window, and the second picture shows another page.
    QCOMPARE(empty.live.pixelColor(empty.live.width() / 2, empty.live.height() - 2), QColor(0x0A, 0x0A, 0x0C));
    QVERIFY(empty.live != empty.studio);
    // No camera here: the preview shows the test picture, and the Twitch
    // destination is listed with its platform's dot.
    QVERIFY2(countNear(empty.live, QColor(Qt::yellow)) > 2000, "no test picture in the Live preview");
    QVERIFY2(countNear(empty.live, QColor(Qt::cyan)) > 2000, "no test picture in the Live preview");
    QVERIFY2(countNear(empty.live, kavo::platformColor(QStringLiteral("twitch"))) > 20, "no destination listed");

    // With a draft stored the Studio picture shows it; the Live one still
    // shows its preview (whose moving bar makes the two pictures differ).
    kavo::Project draft = kavo::Project::create(QStringLiteral("Screenshot draft"), QStringLiteral("9:16"));
    QVERIFY(kavo::ProjectStore::save(draft));
    const Shots withDraft = takeShots(QStringLiteral("one-draft"));
    QVERIFY(!withDraft.studio.isNull());
    QVERIFY(countNear(withDraft.live, QColor(Qt::yellow)) > 2000);
    QVERIFY(withDraft.studio != empty.studio);
    kavo::ProjectStore::remove(draft.id);
    kavo::DestinationStore().remove(kavo::DestinationStore().destinations().value(0).id);
}

KAVO_GUI_TEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
