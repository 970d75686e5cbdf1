#pragma once

// The live encoder on a thread of its own. The compositor hands it one job
// per tick (the canvas, its frame index and the sound up to its time)
// through a short queue and never waits for x264: when the encoder falls
// behind, the oldest waiting picture is dropped and counted, while its sound
// and any key frame asked for go on with the next job.

#include "live/live_encoder.h"

#include <QImage>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavo {

class LiveEncodeThread
{
public:
    struct Job
    {
        QImage canvas;             // null: sound only
        qint64 frameIndex = -1;
        bool keyFrame = false;     // an output asked for one
        std::vector<float> audio;  // 48 kHz interleaved stereo, up to this frame's time
    };

    // About 100 ms of pictures at 30 fps: enough to ride out a slow frame,
    // short enough that a stream that can't keep up drops early.
    static constexpr int DefaultCapacity = 3;
    // Key frames come this often in stream time, whatever was dropped.
    static constexpr int KeyFrameSeconds = 2;

    // Takes an open encoder whose packet sink is set; the sink then runs on
    // this object's thread.
    LiveEncodeThread(std::unique_ptr<LiveEncoder> encoder, int fps, int capacity = DefaultCapacity);
    ~LiveEncodeThread();
    LiveEncodeThread(const LiveEncodeThread&) = delete;
    LiveEncodeThread& operator=(const LiveEncodeThread&) = delete;

    // Any thread; returns at once. Ignored after finish().
    void push(Job job);

    // Encodes what is still queued, flushes the encoder (its last packets go
    // to the sink) and ends the thread. Later calls do nothing.
    void finish();

    // Pictures dropped because the queue was full.
    qint64 dropped() const;

private:
    void run();

    std::unique_ptr<LiveEncoder> m_encoder;
    const int m_fps;
    const int m_capacity;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    int m_pictures = 0;        // queued jobs that hold a canvas
    qint64 m_dropped = 0;
    bool m_closed = false;
    qint64 m_lastKeyFrame = -1; // encode thread only
    std::thread m_thread;
};

} // namespace kavo
