/*
 * Checks that FFmpeg's log output stops reaching stderr after silenceFfmpegLog(). The process's
 * stderr is redirected to a temporary file around a few av_log calls, and the file is read back
 * once the redirection has ended. The capture before the silencing has to stay first: it proves
 * that FFmpeg's messages do land in the file, so that an empty file afterwards means something.
 */
#include "media/ffmpeg_log.h"
#include "media/media_probe.h"

#include "media_tools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace kavo;

namespace {

// Sends this process's error output to a file while it lives.
class CapturedStderr
{
public:
    explicit CapturedStderr(const QString& path)
    {
        // Text still buffered for the old target would otherwise end up in the capture.
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStderr()
    {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        ::close(saved);
    }

private:
    int saved = -1;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFfmpegLog : public QObject
{
    Q_OBJECT

private slots:
    // Stream URLs carry keys, and failing opens print them; nothing of FFmpeg's
    // may reach the terminal once the media code is in use.
    void messagesAreDropped()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("stderr.txt");
        QVERIFY(test::writeFile(dir.filePath("junk.mp4"), QByteArray(4000, 'z')));
        {
            CapturedStderr capture(log);
            av_log(nullptr, AV_LOG_ERROR, "before: rtmp://example/live/key-one\n");
        }
        QVERIFY(contents(log).contains("key-one"));

        silenceFfmpegLog();
        // The repeated call checks that silencing twice changes nothing.
        silenceFfmpegLog();
        {
            // O_TRUNC empties the file again, so the first capture's text cannot linger here.
            CapturedStderr capture(log);
            av_log(nullptr, AV_LOG_ERROR, "after: rtmp://example/live/key-two\n");
            av_log(nullptr, AV_LOG_PANIC, "panic\n");
            probeMedia(dir.filePath("junk.mp4"));
        }
        QCOMPARE(contents(log), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestFfmpegLog)
#include "tst_ffmpeg_log.moc"
