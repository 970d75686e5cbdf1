// Preparing the upload of a 10-minute draft for speech-to-text (its mix made
// into one 16 kHz mono WAV part), against ffmpeg turning the draft's sound
// file into the same kind of WAV: ffmpeg -i draft-audio -ac 1 -ar 16000 out.wav.
// Goal: within 1.5x of ffmpeg.

#include "model/project.h"
#include "studio/transcription.h"

#include "support/peer_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace kavo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString audio = dir.filePath("talk.m4a");
    // A voice-like sound, 48 kHz stereo AAC, just under ten minutes so that
    // one part holds it all.
    if (bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                                   "aevalsrc=0.3*sin(2*PI*(180+60*sin(2*PI*0.7*t))*t)+0.05*(random(0)-0.5)"
                                   "|0.3*sin(2*PI*(200+50*sin(2*PI*0.5*t))*t):s=48000:d=599.9",
                                   "-c:a", "aac", "-b:a", "160k", audio})
        < 0)
        return 1;

    Project draft = Project::create("Talk", "9:16");
    draft.addAudio(audio, 599.9, 0, "music");

    int parts = 0;
    const double ours = bench::bestOf(3, [&] {
        QElapsedTimer timer;
        timer.start();
        QList<captions::AudioPart> list;
        QString error;
        if (!captions::prepareAudio(draft, dir.filePath("parts"), &list, &error)) {
            std::fprintf(stderr, "preparation failed: %s\n", qPrintable(error));
            return -1.0;
        }
        parts = int(list.size());
        return double(timer.nsecsElapsed()) / 1e9;
    });
    const double peer = bench::bestOf(3, [&] {
        return bench::timedRun("ffmpeg", {"-y", "-v", "error", "-i", audio, "-ac", "1", "-ar", "16000",
                                          dir.filePath("ffmpeg.wav")});
    });
    std::printf("parts written: %d\n", parts);
    bench::report("upload preparation, 10 min draft", ours, "ffmpeg -ac 1 -ar 16000", peer);
    std::printf("goal: ratio at most 1.5\n");
    return 0;
}
