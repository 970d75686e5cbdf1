/*
 * Runs command-line programs to their end and turns what they print into values a test can check.
 * Everything passes through one runner, which collects the output and reports failure as false.
 * The ffmpeg and ffprobe wrappers add their fixed arguments around the caller's, print the tool's
 * error text as a warning, and return false or an empty result. Calls block until the program ends
 * or its time runs out, and no state is kept between them.
 */
#include "media_tools.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <cstring>

namespace kavo::test {

bool runTool(const QString& program, const QStringList& args, QByteArray* out, QString* err, int timeoutMs)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(30000)) {
        if (err)
            *err = program + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    // Closing standard input gives the tool an end of file at once, so one that reads from it, as
    // ffmpeg does for key commands, doesn't wait for input.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // After the kill the process is waited for, so that the QProcess isn't destroyed while its
        // program still runs. On this path *out is left untouched.
        process.kill();
        process.waitForFinished();
        if (err)
            *err = program + QStringLiteral(" timed out");
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = QString::fromLocal8Bit(process.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool makeMedia(const QStringList& args, const QString& outPath)
{
    QString err;
    // The output path comes last because ffmpeg applies options to the file that follows them.
    // With -y an existing file is overwritten instead of prompting.
    const bool ok = runTool(QStringLiteral("ffmpeg"),
                            QStringList{"-y", "-hide_banner", "-loglevel", "error"} + args + QStringList{outPath},
                            nullptr, &err);
    if (!ok)
        qWarning("ffmpeg failed for %s: %s", qPrintable(outPath), qPrintable(err));
    return ok;
}

QJsonObject ffprobe(const QString& path, const QStringList& extra)
{
    QByteArray out;
    QString err;
    const QStringList args = QStringList{"-v", "error", "-print_format", "json", "-show_format", "-show_streams"}
                             + extra + QStringList{path};
    if (!runTool(QStringLiteral("ffprobe"), args, &out, &err)) {
        qWarning("ffprobe failed for %s: %s", qPrintable(path), qPrintable(err));
        return {};
    }
    // Output that isn't a JSON object gives an empty object, the same result as a failed run.
    return QJsonDocument::fromJson(out).object();
}

std::vector<float> ffmpegDecodeAudio(const QString& path)
{
    QByteArray out;
    QString err;
    // The final "-" sends raw samples without a header to standard output, and -vn leaves out any
    // picture. Ten seconds of sound come to 960000 floats, or 3840000 bytes.
    const QStringList args{"-hide_banner", "-loglevel", "error", "-i", path, "-vn", "-f", "f32le",
                           "-acodec", "pcm_f32le", "-ar", "48000", "-ac", "2", "-"};
    if (!runTool(QStringLiteral("ffmpeg"), args, &out, &err)) {
        qWarning("ffmpeg decode failed for %s: %s", qPrintable(path), qPrintable(err));
        return {};
    }
    // The division drops an incomplete sample at the end, and the copy uses the rounded size, so
    // it stays within both buffers.
    std::vector<float> samples(size_t(out.size()) / sizeof(float));
    std::memcpy(samples.data(), out.constData(), samples.size() * sizeof(float));
    return samples;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace kavo::test
