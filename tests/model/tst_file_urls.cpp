/*
 * Checks how ProjectStore turns a local path into a file URL and back. Most cases are rows of a
 * data table: toFileUrl() has to give the exact escaped text, and localPath() has to return the
 * original path, read loosely written URLs, and hand back anything that isn't a file URL. The
 * cases share one temporary directory but don't depend on each other's files.
 */
#include "model/project_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kavo;

class TestFileUrls : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void relativePathUsesAbsoluteForm();
    void referencesWrittenElsewhere_data();
    void referencesWrittenElsewhere();
    void notLocalFileComesBackUnchanged_data();
    void notLocalFileComesBackUnchanged();

private:
    QTemporaryDir dir_;
};

void TestFileUrls::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("encodedName");
    QTest::newRow("space") << "My Clip.mp4" << "My%20Clip.mp4";
    QTest::newRow("hash") << "take #2.mp4" << "take%20%232.mp4";
    QTest::newRow("question mark") << "why?.mov" << "why%3F.mov";
    QTest::newRow("percent") << "100% done.wav" << "100%25%20done.wav";
    // A name that already looks escaped. Its percent sign becomes %25, and decoding once gives
    // "a%20b.mp4" again; decoding twice would turn it into "a b.mp4", another file.
    QTest::newRow("escape lookalike") << "a%20b.mp4" << "a%2520b.mp4";
    QTest::newRow("non-ASCII") << QString::fromUtf8("été 日本.mp4")
                               << "%C3%A9t%C3%A9%20%E6%97%A5%E6%9C%AC.mp4";
    // Square brackets stay as they are, while "#", "?" and "%" must be escaped, since in a URL
    // they would start a fragment, a query or an escape.
    QTest::newRow("everything at once") << QString::fromUtf8("Ünï #1? 50% [b].mov")
                                        << "%C3%9Cn%C3%AF%20%231%3F%2050%25%20[b].mov";
}

void TestFileUrls::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, encodedName);
    QVERIFY(dir_.isValid());
    // The folder has a space and an accent too, so the escaping is checked along the path and not
    // just in the file name.
    const QString folder = dir_.filePath(QString::fromUtf8("sub folder é"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/" + name;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const QString reference = ProjectStore::toFileUrl(path);
    QVERIFY2(reference.startsWith("file:///"), qPrintable(reference));
    QVERIFY2(reference.endsWith("/sub%20folder%20%C3%A9/" + encodedName), qPrintable(reference));
    // The stored text is plain ASCII: every other character is escaped.
    for (QChar c : reference)
        QVERIFY2(c.unicode() > 0x20 && c.unicode() < 0x7F, qPrintable(reference));
    QCOMPARE(ProjectStore::localPath(reference), path);
}

// A relative path is resolved against the current folder at the time of the call, so a saved
// reference doesn't depend on it later. The clips folder is never made: the conversion doesn't
// need the file to exist.
void TestFileUrls::relativePathUsesAbsoluteForm()
{
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_.path()));
    const QString relative = ProjectStore::toFileUrl("clips/a b.mp4");
    const QString absolute = ProjectStore::toFileUrl(dir_.path() + "/clips/a b.mp4");
    // Restored before the comparisons, because a failing one returns at once and would leave the
    // process in the temporary directory.
    QDir::setCurrent(saved);
    QCOMPARE(relative, absolute);
    QVERIFY(relative.endsWith("/clips/a%20b.mp4"));
    QCOMPARE(ProjectStore::toFileUrl("/Media/a b.mp4"), QString("file:///Media/a%20b.mp4"));
}

void TestFileUrls::referencesWrittenElsewhere_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("path");
    // Other devices' writers and hand edits: lower-case escapes, raw spaces
    // and raw UTF-8 are read tolerantly.
    QTest::newRow("lower-case escapes") << "file:///a/%e6%97%a5.mp4" << QString::fromUtf8("/a/日.mp4");
    QTest::newRow("raw space") << "file:///Users/a/My Clip.mov" << "/Users/a/My Clip.mov";
    QTest::newRow("raw UTF-8") << QString::fromUtf8("file:///a/été.mp4") << QString::fromUtf8("/a/été.mp4");
    QTest::newRow("macOS") << "file:///Users/maker/Movies/Beach%20Day/IMG_0412.MOV"
                           << "/Users/maker/Movies/Beach Day/IMG_0412.MOV";
    // A Windows drive path keeps its letter as the first folder here.
    QTest::newRow("Windows") << "file:///C:/Users/a/My%20Clip.mp4" << "/C:/Users/a/My Clip.mp4";
}

void TestFileUrls::referencesWrittenElsewhere()
{
    QFETCH(QString, reference);
    QFETCH(QString, path);
    QCOMPARE(ProjectStore::localPath(reference), path);
}

void TestFileUrls::notLocalFileComesBackUnchanged_data()
{
    QTest::addColumn<QString>("reference");
    QTest::newRow("web address") << "https://example.com/a%20b.mp4";
    QTest::newRow("plain word") << "clip.mp4";
    // The "C:" looks like a URL scheme, but without "file:" the text is no file URL and keeps its
    // space and slashes.
    QTest::newRow("drive path") << "C:/Media/a b.mp4";
    QTest::newRow("empty") << "";
    QTest::newRow("asset library") << "assets-library://asset/asset.MOV?id=1";
}

// Compares with the input itself, so even the %20 in the web address must not be decoded.
void TestFileUrls::notLocalFileComesBackUnchanged()
{
    QFETCH(QString, reference);
    QCOMPARE(ProjectStore::localPath(reference), reference);
}

QTEST_GUILESS_MAIN(TestFileUrls)
#include "tst_file_urls.moc"
