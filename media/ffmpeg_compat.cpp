/*
 * Chooses at compile time, by library version, between the older and newer FFmpeg interfaces for
 * stream side data, encoder pixel formats and the key-frame mark. Callers get the same signatures
 * and results either way. Nothing is kept between calls.
 */
#include "media/ffmpeg_compat.h"

extern "C" {
#include <libavutil/version.h>
}

namespace kavo::compat {

const int32_t* displayMatrix(const AVStream* stream, size_t* size)
{
    *size = 0;
    if (!stream)
        return nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 100)
    const AVPacketSideData* sd = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                         stream->codecpar->nb_coded_side_data,
                                                         AV_PKT_DATA_DISPLAYMATRIX);
    if (!sd)
        return nullptr;
    *size = sd->size;
    // Points into the stream's own side data: the caller must not free it or use it after the
    // stream is gone.
    return reinterpret_cast<const int32_t*>(sd->data);
#else
    size_t sdSize = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sdSize);
    if (!data)
        return nullptr;
    *size = sdSize;
    return reinterpret_cast<const int32_t*>(data);
#endif
}

std::vector<AVPixelFormat> supportedPixelFormats(const AVCodec* codec)
{
    std::vector<AVPixelFormat> formats;
    if (!codec)
        return formats;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    // Newer libraries answer through a context; a scratch one is enough.
    AVCodecContext* scratch = avcodec_alloc_context3(codec);
    if (!scratch)
        return formats;
    const void* list = nullptr;
    int count = 0;
    // A successful call can still leave list null, when the codec states no restriction; the
    // result then stays empty.
    if (avcodec_get_supported_config(scratch, codec, AV_CODEC_CONFIG_PIX_FORMAT, 0, &list, &count) >= 0
        && list) {
        const auto* p = static_cast<const AVPixelFormat*>(list);
        // Copied, so the result doesn't depend on the scratch context freed below.
        formats.assign(p, p + count);
    }
    avcodec_free_context(&scratch);
#else
    if (codec->pix_fmts) {
        // The array carries no count; AV_PIX_FMT_NONE ends it.
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            formats.push_back(*p);
    }
#endif
    return formats;
}

bool frameIsKey(const AVFrame* frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return frame->key_frame != 0;
#endif
}

void setFrameKey(AVFrame* frame, bool key)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    // Only the key bit changes; the frame's other flags, such as interlacing, stay as they were.
    if (key)
        frame->flags |= AV_FRAME_FLAG_KEY;
    else
        frame->flags &= ~AV_FRAME_FLAG_KEY;
#else
    frame->key_frame = key ? 1 : 0;
#endif
}

} // namespace kavo::compat
