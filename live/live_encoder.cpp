/*
 * Turns canvases and interleaved stereo sound into encoded packets and hands them to packetSink.
 * open creates both codecs and the frames, packet and scaler that every later call reuses.
 * encodeVideo and encodeAudio fill a frame, send it and collect finished packets through drain;
 * flush fetches the packets the codecs still hold, after which input is ignored until open runs
 * again. Nothing here locks, so calls must come one at a time.
 */
#include "live/live_encoder.h"

#include "media/encoders.h"
#include "media/ffmpeg_compat.h"
#include "media/rgb_to_yuv.h"
#include "media/slice_scaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kavo {

namespace {

// The audio encoder's frame size, or the AAC frame length when the encoder
// takes frames of any size.
constexpr int kFallbackAudioFrameSize = 1024;
constexpr int kAudioKbps = 160;
// Sound isn't resampled in this class, so callers must deliver it at this rate.
constexpr int kSampleRate = 48000;
// Converting a 1080p canvas to the encoder's format takes a few
// milliseconds; split over a few threads it stays a small part of a tick.
constexpr int kScalerThreads = 4;

} // namespace

LiveEncoder::LiveEncoder() = default;

LiveEncoder::~LiveEncoder()
{
    close();
}

// Works on a half-opened encoder as well, since the free functions accept null. That lets open
// call it both before starting and after a failure. sws_freeContext doesn't clear the pointer it
// is given, unlike the others, so m_scaler is reset by hand.
void LiveEncoder::close()
{
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_frame_free(&m_videoFrame);
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    avcodec_parameters_free(&m_videoParams);
    avcodec_parameters_free(&m_audioParams);
    m_encoderId.clear();
    m_pendingAudio.clear();
    m_audioSamples = 0;
    m_flushed = false;
}

// A false return leaves nothing allocated, and error may be null. Opening again first discards the
// previous codecs along with any sound still waiting.
bool LiveEncoder::open(QSize size, int fps, int videoKbps, const QString& encoder, QString* error)
{
    close();
    m_fps = fps;

    EncoderSettings settings;
    settings.width = size.width();
    settings.height = size.height();
    settings.fps = fps;
    settings.kbps = videoKbps;
    settings.live = true;
    settings.globalHeader = true;
    settings.encoder = encoder;

    QString failures;
    m_video = openVideoEncoder(settings, &m_encoderId, &failures);
    if (!m_video) {
        if (error)
            *error = QStringLiteral("No video encoder would open:\n") + failures;
        close();
        return false;
    }
    m_audio = openAacEncoder(kAudioKbps, true, error);
    if (!m_audio) {
        close();
        return false;
    }

    // Shared exit for the steps below: it names the part that failed and releases whatever was
    // built so far.
    auto fail = [&](const char* what) {
        if (error)
            *error = QStringLiteral("Couldn't prepare the live encoder (%1).").arg(QLatin1String(what));
        close();
        return false;
    };

    // The parameters are copies taken from the contexts, codec headers included, so this has to
    // come after both encoders are open.
    m_videoParams = avcodec_parameters_alloc();
    m_audioParams = avcodec_parameters_alloc();
    if (!m_videoParams || !m_audioParams
        || avcodec_parameters_from_context(m_videoParams, m_video) < 0
        || avcodec_parameters_from_context(m_audioParams, m_audio) < 0)
        return fail("codec parameters");

    m_videoFrame = av_frame_alloc();
    if (!m_videoFrame)
        return fail("video frame");
    // av_frame_get_buffer works out the buffer from format and size, so these must be set before
    // it.
    m_videoFrame->format = m_video->pix_fmt;
    m_videoFrame->width = size.width();
    m_videoFrame->height = size.height();
    if (av_frame_get_buffer(m_videoFrame, 0) < 0)
        return fail("video frame");

    m_audioFrameSize = m_audio->frame_size > 0 ? m_audio->frame_size : kFallbackAudioFrameSize;
    m_audioFrame = av_frame_alloc();
    if (!m_audioFrame)
        return fail("audio frame");
    // Planar float keeps each channel in its own plane: data[0] is left and data[1] is right,
    // which encodeAudio relies on.
    m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
    m_audioFrame->sample_rate = kSampleRate;
    m_audioFrame->nb_samples = m_audioFrameSize;
    if (av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audio->ch_layout) < 0
        || av_frame_get_buffer(m_audioFrame, 0) < 0)
        return fail("audio frame");

    m_packet = av_packet_alloc();
    if (!m_packet)
        return fail("packet");
    // The stream is tagged BT.709, so the conversion uses its coefficients.
    m_scaler = makeRgbToYuvScaler(size, m_video->pix_fmt, SWS_BILINEAR, kScalerThreads);
    if (!m_scaler)
        return fail("scaler");

    m_audioSamples = 0;
    m_pendingAudio.clear();
    m_flushed = false;
    return true;
}

void LiveEncoder::encodeVideo(const QImage& canvas, qint64 frameIndex, bool keyFrame)
{
    if (!m_video || m_flushed)
        return;
    // RGB32 and ARGB32 are BGRA in memory on little-endian machines.
    const bool direct = canvas.format() == QImage::Format_RGB32 || canvas.format() == QImage::Format_ARGB32;
    // Kept as a named local because picture may refer to it and its pixels are read until the
    // scaling is done.
    const QImage converted = direct ? QImage() : canvas.convertToFormat(QImage::Format_RGB32);
    const QImage& picture = direct ? canvas : converted;
    // The frame and scaler were made for one size, so a canvas of another size is skipped without
    // a report.
    if (picture.width() != m_video->width || picture.height() != m_video->height)
        return;
    // The codec may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own in that case, so the picture being encoded isn't overwritten.
    if (av_frame_make_writable(m_videoFrame) < 0)
        return;

    const uint8_t* src[4] = {picture.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    const QSize size = picture.size();
    if (!scaleSlices(m_scaler, size, AV_PIX_FMT_BGRA, src, srcStride, size, AVPixelFormat(m_videoFrame->format),
                     m_videoFrame->data, m_videoFrame->linesize))
        return;
    // The index is used unchanged, so dropped pictures leave gaps in the timestamps and later ones
    // keep their place in time.
    m_videoFrame->pts = frameIndex;
    // The frame is reused, so the type must be set back to NONE for ordinary pictures; otherwise
    // one key frame request would carry over to those after it.
    m_videoFrame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    compat::setFrameKey(m_videoFrame, keyFrame);

    if (avcodec_send_frame(m_video, m_videoFrame) >= 0)
        drain(m_video, true);
}

// Cuts sound of any length into the codec's fixed frames and keeps the rest for the next call.
// With 1024-sample frames, 1600 stereo samples are 3200 floats: one frame takes 2048 and 1152
// floats wait. Another 1600 samples make 4352, enough for two frames with 256 left.
void LiveEncoder::encodeAudio(const float* interleavedStereo, int frames)
{
    if (!m_audio || m_flushed || !interleavedStereo || frames <= 0)
        return;
    m_pendingAudio.insert(m_pendingAudio.end(), interleavedStereo, interleavedStereo + size_t(frames) * 2);

    const size_t frameFloats = size_t(m_audioFrameSize) * 2;
    size_t consumed = 0;
    while (m_pendingAudio.size() - consumed >= frameFloats) {
        const float* in = m_pendingAudio.data() + consumed;
        // Advanced before anything can fail, so the continue below moves on to the next frame and
        // the loop still ends.
        consumed += frameFloats;
        if (av_frame_make_writable(m_audioFrame) < 0)
            continue;
        auto* left = reinterpret_cast<float*>(m_audioFrame->data[0]);
        auto* right = reinterpret_cast<float*>(m_audioFrame->data[1]);
        for (int i = 0; i < m_audioFrameSize; ++i) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
        // Audio timestamps count samples, so 1024-sample frames start at 0, 1024, 2048 and so on.
        m_audioFrame->pts = m_audioSamples;
        m_audioSamples += m_audioFrameSize;
        if (avcodec_send_frame(m_audio, m_audioFrame) >= 0)
            drain(m_audio, false);
    }
    // Used sound is removed once after the loop, which avoids shifting the buffer for every frame.
    m_pendingAudio.erase(m_pendingAudio.begin(), m_pendingAudio.begin() + std::ptrdiff_t(consumed));
}

// A null frame tells a codec that no more input comes, so drain then returns its delayed packets.
// Waiting sound shorter than one audio frame is discarded. Repeated calls do nothing.
void LiveEncoder::flush()
{
    if (m_flushed)
        return;
    m_flushed = true;
    if (m_video && avcodec_send_frame(m_video, nullptr) >= 0)
        drain(m_video, true);
    if (m_audio && avcodec_send_frame(m_audio, nullptr) >= 0)
        drain(m_audio, false);
    m_pendingAudio.clear();
}

// A negative result means the codec needs more input, has ended or failed; each ends the loop. The
// packet is reused and unreferenced after the sink returns, so a sink that keeps the data needs
// its own reference.
void LiveEncoder::drain(AVCodecContext* codec, bool isVideo)
{
    while (avcodec_receive_packet(codec, m_packet) >= 0) {
        if (packetSink)
            packetSink(m_packet, isVideo);
        av_packet_unref(m_packet);
    }
}

// The pointers are borrowed: they are null before open succeeds and stop being valid at the next
// open or close.
LiveEncoder::StreamParams LiveEncoder::streamParams() const
{
    StreamParams params;
    params.video = m_videoParams;
    params.audio = m_audioParams;
    params.fps = m_fps;
    params.sampleRate = kSampleRate;
    return params;
}

} // namespace kavo
