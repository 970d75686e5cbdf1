/*
 * Feeds one encoder from a bounded queue on a worker thread. push adds jobs under the lock and,
 * once too many pictures wait, gives up the oldest; run takes jobs in order and encodes them with
 * the lock released, so push never waits for an encode. finish closes the queue, lets run empty it
 * and flush the encoder, then joins the thread.
 */
#include "live/live_encode_thread.h"

#include <algorithm>

namespace kavo {

LiveEncodeThread::LiveEncodeThread(std::unique_ptr<LiveEncoder> encoder, int fps, int capacity)
    : m_encoder(std::move(encoder))
    , m_fps(std::max(fps, 1))
    , m_capacity(std::max(capacity, 1))
{
    // Started in the body, when every member is ready, because run uses them at once.
    m_thread = std::thread([this] { run(); });
}

LiveEncodeThread::~LiveEncodeThread()
{
    finish();
}

void LiveEncodeThread::push(Job job)
{
    if (job.canvas.isNull() && job.audio.empty())
        return;
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return;
        // The limit counts pictures, not jobs, so sound alone never causes a drop. With a capacity
        // of 3 and frames 1, 2 and 3 waiting, pushing 4 drops 1.
        if (!job.canvas.isNull() && m_pictures >= m_capacity) {
            auto oldest = std::find_if(m_queue.begin(), m_queue.end(), [](const Job& j) { return !j.canvas.isNull(); });
            if (oldest != m_queue.end()) {
                ++m_dropped;
                --m_pictures;
                // The key frame request moves to the next waiting picture, or to the new job when
                // there is none.
                auto next = std::find_if(oldest + 1, m_queue.end(), [](const Job& j) { return !j.canvas.isNull(); });
                (next != m_queue.end() ? next->keyFrame : job.keyFrame) |= oldest->keyFrame;
                oldest->canvas = QImage();
                oldest->keyFrame = false;
                // Sound stays where it was, merged into the job before when
                // that holds sound only, so the queue stays short.
                if (oldest != m_queue.begin() && (oldest - 1)->canvas.isNull()) {
                    std::vector<float>& before = (oldest - 1)->audio;
                    before.insert(before.end(), oldest->audio.begin(), oldest->audio.end());
                    m_queue.erase(oldest);
                } else if (oldest->audio.empty()) {
                    m_queue.erase(oldest);
                }
            }
        }
        if (!job.canvas.isNull())
            ++m_pictures;
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void LiveEncodeThread::finish()
{
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

qint64 LiveEncodeThread::dropped() const
{
    std::lock_guard lock(m_lock);
    return m_dropped;
}

void LiveEncodeThread::run()
{
    // At 30 fps the spacing is 60 indexes. After a key frame at 0 the next is due at 60, or at 61
    // if 60 was dropped; one requested at 45 moves it to 105.
    const qint64 keySpacing = qint64(KeyFrameSeconds) * m_fps;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_closed || !m_queue.empty(); });
            // The wait ends with an empty queue only after closing, so jobs queued before finish
            // are still encoded.
            if (m_queue.empty())
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            if (!job.canvas.isNull())
                --m_pictures;
        }
        if (!job.canvas.isNull()) {
            // Counted in frame indexes, which follow the clock, so dropped
            // pictures never stretch the distance between key frames.
            const bool key = job.keyFrame || m_lastKeyFrame < 0 || job.frameIndex - m_lastKeyFrame >= keySpacing;
            if (key)
                m_lastKeyFrame = job.frameIndex;
            m_encoder->encodeVideo(job.canvas, job.frameIndex, key);
        }
        if (!job.audio.empty())
            m_encoder->encodeAudio(job.audio.data(), int(job.audio.size() / 2));
    }
    m_encoder->flush();
}

} // namespace kavo
