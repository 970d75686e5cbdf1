// The program itself, started as a user would: its command line, and the
// screenshot mode on a real X server (Xvfb).

#include "support/process_helpers.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString program = QStringLiteral(KAVO_BUILD_DIR "/kavo-studio");

struct Run {
    int exitCode = -1;
    QString output;
};

// Runs the program with private settings and data folders under root; with
// xvfb on a fresh X server, else on Qt's offscreen platform.
Run run(const QStringList& args, const QString& root, bool xvfb = false, int timeoutMs = 60000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(name), folder);
    }
    QProcess process;
    if (xvfb) {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        process.setProgram(QStringLiteral("xvfb-run"));
        process.setArguments(QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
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
    QTest::newRow("help") << QStringList{"--help"} << true << "--screenshot <folder>";
    QTest::newRow("help names the mode") << QStringList{"-h"} << true
                                         << "Save live.png and studio.png into <folder>, then quit.";
    QTest::newRow("version") << QStringList{"--version"} << true << "Kavo Studio 0.2.0";
    QTest::newRow("unknown option") << QStringList{"--record-everything"} << false << "Unknown option";
    QTest::newRow("screenshot without folder") << QStringList{"--screenshot"} << false << "Missing value";
    QTest::newRow("screenshot with empty folder") << QStringList{"--screenshot", ""} << false << "needs a folder";
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, args);
    QFETCH(bool, succeeds);
    QFETCH(QString, says);
    const Run r = run(args, root.path());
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
    // The folder does not exist yet: the mode makes it with its parents.
    const QString folder = root.path() + QStringLiteral("/shots/today");
    const Run r = run({QStringLiteral("--screenshot"), folder}, root.path(), true);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));

    const QImage live(folder + QStringLiteral("/live.png"));
    const QImage studio(folder + QStringLiteral("/studio.png"));
    QVERIFY(!live.isNull());
    QVERIFY(!studio.isNull());
    QCOMPARE(live.size(), QSize(1500, 900));
    QCOMPARE(studio.size(), live.size());
    // Both pictures show the dark window, and the second one another page.
    QCOMPARE(live.pixelColor(live.width() / 2, live.height() - 2), QColor(0x0A, 0x0A, 0x0C));
    QVERIFY(live != studio);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
