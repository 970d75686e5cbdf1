#pragma once

// A draft turned into one picture at one time: the main track with its
// transitions, the overlay videos by layer, the stickers and the texts, on a
// black canvas. The preview keeps one renderer across frames and edits; a
// still picture or an export makes one for the job. One thread at a time.

#include "media/frame_pool.h"
#include "model/project.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <string>
#include <unordered_map>

class QPainter;

namespace kavo {

class VideoDecoder;

class Renderer {
public:
    explicit Renderer(const Project& project);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Replaces the draft, keeping the decoder of every clip that is still in
    // it (same id and media), so decoders survive edits.
    void setProject(const Project& project);

    // Exactly `size`, Format_RGB32.
    QImage renderFrame(double time, QSize size);

private:
    struct Placement;
    Placement place(const VideoClip& clip, double time, QSize size);
    void drawClip(QPainter& painter, const VideoClip& clip, double time, QSize size);
    // The clip as the whole canvas, when it covers all of it plainly.
    bool coverWith(const VideoClip& clip, double time, QSize size, QImage* canvas);
    QImage blackCanvas(QSize size);
    VideoDecoder* decoderFor(const VideoClip& clip);

    Project project;
    // Keyed by clip id + "|" + media reference: every clip moves its own
    // decoder forward, even when several clips cut the same file. A decoder
    // that failed to open stays here, so a missing file costs one attempt.
    std::unordered_map<std::string, std::unique_ptr<VideoDecoder>> decoders;
    FramePool canvases;
};

} // namespace kavo
