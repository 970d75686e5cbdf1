/*
 * Runs ffprobe on a recording and turns its comma-separated rows into lists of times. Packet times
 * come straight from the video stream; flashes and clicks come from filter graphs that attach a
 * brightness or peak value to each frame, which onsets() reduces to the moments of change.
 * clickOffsets() then pairs the two lists to measure how far sound and picture are apart.
 */
#include "support/recording_timing.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kavo::test {

namespace {

bool probe(const QStringList& args, QString* out, QString* error)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), QStringList{"-v", "error"} + args);
    // Also false when ffprobe can't be started; there is no error output then, and the message
    // ends after its prefix.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ffprobe failed: ") + QString::fromUtf8(process.readAllStandardError()).trimmed();
        return false;
    }
    *out = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

// The path as a filter argument of the movie sources.
QString filterPath(const QString& path)
{
    QString escaped = path;
    // Backslashes go first, or those added by the later replacements would be escaped again. The
    // graph parser and the filter's option parser each remove one level, so a colon gets two
    // backslashes, while a comma, special only to the graph, gets one.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\\\\\"));
    escaped.replace(QLatin1String("'"), QLatin1String("\\\\\\'"));
    escaped.replace(QLatin1String(":"), QLatin1String("\\\\:"));
    escaped.replace(QLatin1String(","), QLatin1String("\\,"));
    return escaped;
}

// "time,value" rows of one lavfi graph's frames.
bool timedValues(const QString& graph, const QString& tag, QList<QPair<double, double>>* rows, QString* error)
{
    QString out;
    if (!probe({"-f", "lavfi", "-i", graph, "-show_entries", QStringLiteral("frame=pts_time:frame_tags=%1").arg(tag),
                "-of", "csv=p=0"},
               &out, error))
        return false;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        bool timeOk = false, valueOk = false;
        if (f.size() < 2)
            continue;
        const double t = f[0].toDouble(&timeOk);
        const double v = f[1].toDouble(&valueOk);
        if (timeOk && valueOk)
            rows->append({t, v});
    }
    return true;
}

QList<double> onsets(const QList<QPair<double, double>>& rows, double low, double high)
{
    QList<double> found;
    // Starting as not quiet keeps a recording that opens bright or loud from counting as an onset.
    // Values between low and high change nothing: with limits 100 and 200, the row 16, 150, 235,
    // 235, 90, 240 gives onsets at the first 235 and at 240.
    bool quiet = false;
    for (const auto& [t, v] : rows) {
        if (v < low)
            quiet = true;
        else if (v > high && quiet) {
            found.append(t);
            quiet = false;
        }
    }
    return found;
}

} // namespace

bool readRecordedVideo(const QString& path, RecordedVideo* video, QString* error)
{
    QString out;
    if (!probe({"-select_streams", "v:0", "-show_entries", "stream=r_frame_rate:packet=pts_time,flags", "-of",
                "csv=p=0", path},
               &out, error))
        return false;
    *video = RecordedVideo();
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        // The stream's row is a lone fraction, such as 30000/1001 for about 29.97; packet rows
        // start with a time.
        if (f.size() == 1 && f[0].contains('/')) {
            const QStringList rate = f[0].split('/');
            if (rate.size() == 2 && rate[1].toDouble() > 0)
                video->frameRate = rate[0].toDouble() / rate[1].toDouble();
            continue;
        }
        bool ok = false;
        const double t = f.value(0).toDouble(&ok);
        if (!ok)
            continue;
        video->frames.append(t);
        if (f.value(1).startsWith('K'))
            video->keyFrames.append(t);
    }
    // Packets are listed in decoding order, which differs from presentation order when the stream
    // has B-frames.
    std::sort(video->frames.begin(), video->frames.end());
    std::sort(video->keyFrames.begin(), video->keyFrames.end());
    if (video->frames.isEmpty()) {
        if (error)
            *error = QStringLiteral("No video packets in ") + path;
        return false;
    }
    return true;
}

bool readFlashesAndClicks(const QString& path, FlashesAndClicks* found, QString* error)
{
    const QString file = filterPath(path);
    // At 48 kHz, 480 samples make a 10 ms block, and reset=1 restarts the statistics for each one;
    // otherwise the peak would stay up after the first click.
    QList<QPair<double, double>> luma, peaks;
    if (!timedValues(QStringLiteral("movie=%1,signalstats").arg(file), QStringLiteral("lavfi.signalstats.YAVG"), &luma,
                     error)
        || !timedValues(QStringLiteral("amovie=%1,asetnsamples=n=480:p=0,astats=metadata=1:reset=1").arg(file),
                        QStringLiteral("lavfi.astats.Overall.Peak_level"), &peaks, error))
        return false;
    // Peak levels come in dBFS.
    for (auto& row : peaks)
        row.second = std::pow(10.0, row.second / 20.0);
    found->flashes = onsets(luma, 100, 200);
    found->clicks = onsets(peaks, 0.05, 0.25);
    return true;
}

QList<double> clickOffsets(const FlashesAndClicks& found)
{
    QList<double> offsets;
    for (double flash : found.flashes) {
        // The huge start value fails the half-second test, so a flash is dropped when there are no
        // clicks. For a flash at 3.00 and clicks at 1.02 and 3.04, best goes from -1.98 to 0.04.
        double best = 1e9;
        for (double click : found.clicks)
            if (std::abs(click - flash) < std::abs(best))
                best = click - flash;
        if (std::abs(best) < 0.5)
            offsets.append(best);
    }
    return offsets;
}

} // namespace kavo::test
