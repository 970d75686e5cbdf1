// A pitch-shifting voice effect on 10 minutes of sound, against sox shifting
// the same file by the same amount.

#include "media/voice_effects.h"

#include "support/peer_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace kavo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString in = dir.filePath("talk.wav");
    // A voice-like mix: a wandering tone over a little noise, 48 kHz stereo.
    if (bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                                   "aevalsrc=0.3*sin(2*PI*(180+60*sin(2*PI*0.7*t))*t)+0.05*(random(0)-0.5)"
                                   "|0.3*sin(2*PI*(200+50*sin(2*PI*0.5*t))*t):s=48000:d=600",
                                   "-c:a", "pcm_s16le", in})
        < 0)
        return 1;

    const double ours = bench::bestOf(2, [&] {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!applyVoiceEffect(in, "chipmunk", dir.filePath("ours.wav"), &error)) {
            std::fprintf(stderr, "voice effect failed: %s\n", qPrintable(error));
            return -1.0;
        }
        return double(timer.nsecsElapsed()) / 1e9;
    });
    const double peer = bench::bestOf(2, [&] {
        return bench::timedRun("sox", {in, "-b", "16", dir.filePath("sox.wav"), "pitch", "700"});
    });
    bench::report("chipmunk (+700 cents), 10 min", ours, "sox", peer);
    return 0;
}
