/*
 * Runs ffprobe on a file, turns its JSON into a ProbeReport and compares that report with what a
 * test sent. probeFile() does the reading and sets ok as its last step, so a report that stopped
 * early carries an error text instead. liveStreamFault() works on the report alone and returns the
 * first mismatch it meets, going from the probe's own error through the stream headers to the
 * packets.
 */
#include "stream_probe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>

namespace kavo::test {

namespace {

// ffprobe gives rates as fractions: "30000/1001" becomes about 29.97. Text without exactly one
// slash, or a zero denominator as in "0/0", gives 0.0 instead of a division by zero.
double rate(const QString& fraction)
{
    const QStringList parts = fraction.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[1].toDouble() == 0.0)
        return 0.0;
    return parts[0].toDouble() / parts[1].toDouble();
}

} // namespace

ProbeReport probeFile(const QString& path)
{
    ProbeReport report;
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                   QStringLiteral("-show_streams"), QStringLiteral("-show_packets"), QStringLiteral("-of"),
                   QStringLiteral("json"), path});
    // Also false when ffprobe couldn't be started, so a machine without it ends here too.
    if (!process.waitForFinished(60000)) {
        report.error = QStringLiteral("ffprobe didn't finish");
        return report;
    }
    const QByteArray out = process.readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    // Output that isn't a JSON object parses to an empty root, so it is caught here even with exit
    // code 0.
    if (process.exitCode() != 0 || root.isEmpty()) {
        report.error = QStringLiteral("ffprobe: ") + err;
        return report;
    }
    // Packets name their stream only by index, so the kind of each stream is kept for the packet
    // loop below.
    QHash<int, bool> streamIsVideo;
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = value.toObject();
        const bool video = s.value(QStringLiteral("codec_type")).toString() == QStringLiteral("video");
        streamIsVideo.insert(s.value(QStringLiteral("index")).toInt(), video);
        if (video) {
            report.videoCodec = s.value(QStringLiteral("codec_name")).toString();
            report.videoSize = QSize(s.value(QStringLiteral("width")).toInt(), s.value(QStringLiteral("height")).toInt());
            // The base rate: a stream with a dropped stretch averages less.
            report.videoFps = rate(s.value(QStringLiteral("r_frame_rate")).toString());
        } else {
            report.audioCodec = s.value(QStringLiteral("codec_name")).toString();
            // ffprobe writes the sample rate as a JSON string, for which toInt() on the value
            // itself would give 0; width, height and channels are plain numbers.
            report.sampleRate = s.value(QStringLiteral("sample_rate")).toString().toInt();
            report.channels = s.value(QStringLiteral("channels")).toInt();
        }
    }
    for (const QJsonValue& value : root.value(QStringLiteral("packets")).toArray()) {
        const QJsonObject p = value.toObject();
        ProbedPacket packet;
        packet.video = streamIsVideo.value(p.value(QStringLiteral("stream_index")).toInt());
        packet.pts = p.value(QStringLiteral("pts")).toVariant().toLongLong();
        packet.dts = p.value(QStringLiteral("dts")).toVariant().toLongLong();
        packet.ptsTime = p.value(QStringLiteral("pts_time")).toString().toDouble();
        packet.dtsTime = p.value(QStringLiteral("dts_time")).toString().toDouble();
        packet.key = p.value(QStringLiteral("flags")).toString().startsWith(QLatin1Char('K'));
        report.packets << packet;
    }
    report.duration = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    report.ok = true;
    return report;
}

QString liveStreamFault(const ProbeReport& report, QSize size, int fps, double seconds, double tolerance)
{
    if (!report.ok)
        return report.error;
    if (report.videoCodec != QStringLiteral("h264"))
        return QStringLiteral("video codec %1").arg(report.videoCodec);
    if (report.videoSize != size)
        return QStringLiteral("video size %1x%2").arg(report.videoSize.width()).arg(report.videoSize.height());
    if (std::abs(report.videoFps - fps) > 0.5)
        return QStringLiteral("frame rate %1").arg(report.videoFps);
    if (report.audioCodec != QStringLiteral("aac") || report.sampleRate != 48000 || report.channels != 2)
        return QStringLiteral("audio %1 %2 Hz %3 channels").arg(report.audioCodec).arg(report.sampleRate).arg(report.channels);

    const ProbedPacket* firstVideo = nullptr;
    // One slot per kind, audio at 0 and video at 1, because the two are interleaved in the file
    // and rise independently. The very low start lets a first packet with a negative time pass.
    double lastDts[2] = {-1e9, -1e9};
    double lastTime = 0.0;
    for (const ProbedPacket& packet : report.packets) {
        if (packet.video && !firstVideo)
            firstVideo = &packet;
        double& last = lastDts[packet.video ? 1 : 0];
        // Equal times count as a fault too: the decoding time has to grow with every packet of a
        // kind.
        if (packet.dtsTime <= last)
            return QStringLiteral("%1 decoding time %2 after %3").arg(packet.video ? "video" : "audio").arg(packet.dtsTime).arg(last);
        last = packet.dtsTime;
        // Presentation times needn't rise in file order, so the largest is kept, not the last.
        lastTime = std::max(lastTime, packet.ptsTime);
    }
    if (!firstVideo)
        return QStringLiteral("no video packet");
    if (!firstVideo->key)
        return QStringLiteral("first video packet is not a key frame");
    if (std::abs(firstVideo->ptsTime) > 1e-6)
        return QStringLiteral("first video packet at %1 s").arg(firstVideo->ptsTime);
    // A file whose header has no duration reports 0; the latest presentation time then takes its
    // place.
    const double duration = report.duration > 0.0 ? report.duration : lastTime;
    if (std::abs(duration - seconds) > tolerance)
        return QStringLiteral("duration %1 s, expected about %2 s").arg(duration).arg(seconds);
    return {};
}

} // namespace kavo::test
