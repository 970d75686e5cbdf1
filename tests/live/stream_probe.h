#pragma once

#include <QList>
#include <QSize>
#include <QString>

namespace kavo::test {

struct ProbedPacket
{
    bool video = false;
    qint64 pts = 0;
    qint64 dts = 0;
    double ptsTime = 0.0;
    double dtsTime = 0.0;
    bool key = false;
};

struct ProbeReport
{
    bool ok = false;
    QString error;
    double duration = 0.0;
    QString videoCodec;
    QSize videoSize;
    double videoFps = 0.0;
    QString audioCodec;
    int sampleRate = 0;
    int channels = 0;
    QList<ProbedPacket> packets;   // in file order
};

// What ffprobe reads in a file: its streams and every packet.
ProbeReport probeFile(const QString& path);

// Empty when the file holds the live stream as sent: H.264 of that size and
// rate, AAC 48 kHz stereo, a first video packet that is a key frame at 0,
// rising decoding times per stream and a duration within `tolerance` seconds
// of `seconds`. Otherwise what is wrong, for the test's message.
QString liveStreamFault(const ProbeReport& report, QSize size, int fps, double seconds, double tolerance);

} // namespace kavo::test
