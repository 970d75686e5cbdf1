/*
 * Picks, sets up and opens the FFmpeg encoders for video and AAC sound. For video it walks a list
 * of encoder names, the caller's choice first, and tries to open each, because an encoder built
 * into the library may still lack its hardware or driver on this machine. The first one that opens
 * is returned, and the errors of those that failed before it are gathered as text. Every attempt
 * uses a fresh context: common fields first, then options for that encoder, then the open. The
 * caller owns the returned context and frees it with avcodec_free_context.
 */
#include "media/encoders.h"

#include "media/ffmpeg_compat.h"
#include "media/ffmpeg_log.h"
#include "media/media_probe.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace kavo {

namespace {

struct EncoderRow
{
    const char* id;
    const char* name;
};

// The row order is the order of trial: hardware encoders come before the software ones.
constexpr EncoderRow kEncoders[] = {
    {"h264_nvenc", "NVIDIA (NVENC)"},
    {"h264_qsv", "Intel (Quick Sync)"},
    {"h264_amf", "AMD (AMF)"},
    {"h264_mf", "Windows (Media Foundation)"},
    {"libx264", "Software (x264)"},
    {"libopenh264", "Software (OpenH264)"},
};

// Media Foundation forced to software, tried after every other H.264 encoder.
const QString kMfSoftware = QStringLiteral("h264_mf_software");

const AVCodec* findEncoder(const QString& id)
{
    return avcodec_find_encoder_by_name(id.toLatin1().constData());
}

AVPixelFormat choosePixelFormat(const AVCodec* codec)
{
    // An empty list means the encoder doesn't state its formats, and planar 4:2:0 is the usual
    // one. Otherwise that is preferred, then NV12, then whatever the encoder lists first.
    const std::vector<AVPixelFormat> formats = compat::supportedPixelFormats(codec);
    if (formats.empty())
        return AV_PIX_FMT_YUV420P;
    for (AVPixelFormat wanted : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
        if (std::find(formats.begin(), formats.end(), wanted) != formats.end())
            return wanted;
    }
    return formats.front();
}

void set(AVDictionary** options, const char* key, const char* value)
{
    // The dictionary copies key and value, so passing the text of a temporary is fine; with flags
    // 0 a repeated key replaces the earlier value.
    av_dict_set(options, key, value, 0);
}

// Only private options go here. avcodec_open2 leaves names it doesn't know in the dictionary
// instead of failing, and ids without a branch run on the common context fields alone.
void addOptions(const QString& id, bool live, bool hardware, AVDictionary** o)
{
    if (id == QLatin1String("libx264")) {
        set(o, "preset", live ? "veryfast" : "medium");
        if (live) {
            set(o, "tune", "zerolatency");
            // Zero latency encodes each picture in slices, one per thread;
            // left to itself x264 makes a thread per core, and every picture
            // then waits for the slowest of them, which on a busy machine is
            // one that isn't running. A few slices keep a 1080p picture well
            // inside a tick.
            set(o, "threads", QByteArray::number(kLiveX264Threads).constData());
            // Key frames come on the stream's own 2 s schedule (which
            // services expect), not also at every scene cut.
            set(o, "x264-params", "scenecut=0");
        }
        set(o, "profile", "high");
        set(o, "forced-idr", "1");
    } else if (id == QLatin1String("h264_nvenc")) {
        set(o, "preset", "p4");
        set(o, "forced-idr", "1");
        // Live streams want a steady bit rate, so constant rate control is asked for here and in
        // the AMF and Media Foundation branches.
        if (live) {
            set(o, "tune", "ll");
            set(o, "rc", "cbr");
        }
        set(o, "profile", "high");
    } else if (id == QLatin1String("h264_qsv")) {
        set(o, "preset", live ? "veryfast" : "medium");
    } else if (id == QLatin1String("h264_amf")) {
        set(o, "usage", live ? "lowlatency" : "transcoding");
        if (live)
            set(o, "rc", "cbr");
    } else if (id == QLatin1String("h264_mf")) {
        set(o, "hw_encoding", hardware ? "1" : "0");
        set(o, "rate_control", live ? "cbr" : "quality");
        if (live)
            set(o, "scenario", "live_streaming");
    }
}

} // namespace

QString encoderDisplayName(const QString& id)
{
    for (const EncoderRow& row : kEncoders) {
        if (id == QLatin1String(row.id))
            return QString::fromLatin1(row.name);
    }
    // Kept out of the table because the table also feeds availableVideoEncoders, which would then
    // offer it as a choice.
    if (id == QLatin1String("mpeg4"))
        return QStringLiteral("Software (MPEG-4, fallback)");
    return id;
}

QStringList availableVideoEncoders()
{
    // Lists what this FFmpeg was built with; whether an encoder works here shows only when it is
    // opened.
    QStringList ids;
    for (const EncoderRow& row : kEncoders) {
        if (avcodec_find_encoder_by_name(row.id))
            ids << QString::fromLatin1(row.id);
    }
    return ids;
}

AVCodecContext* openH264Encoder(const QString& id, const EncoderSettings& settings, QString* failures,
                                bool hardware)
{
    silenceFfmpegLog();
    const AVCodec* codec = findEncoder(id);
    // An encoder that isn't built in returns null without a line in failures.
    if (!codec)
        return nullptr;
    // Appends rather than assigns, so one string collects a line for each failed attempt.
    const auto fail = [&](int code) {
        if (failures)
            *failures += QStringLiteral("%1: %2\n").arg(id, ffmpegErrorText(code));
    };
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        fail(AVERROR(ENOMEM));
        return nullptr;
    }
    const int fps = std::max(settings.fps, 1);
    ctx->width = settings.width;
    ctx->height = settings.height;
    // One tick per frame, so picture timestamps are plain frame numbers.
    ctx->time_base = AVRational{1, fps};
    ctx->framerate = AVRational{fps, 1};
    ctx->pix_fmt = choosePixelFormat(codec);
    ctx->bit_rate = int64_t(settings.kbps) * 1000;
    // A key frame at least every two seconds: 60 frames at 30 fps.
    ctx->gop_size = 2 * fps;
    // Without B-frames packets leave in display order, and no picture waits for a later one.
    ctx->max_b_frames = 0;
    // These fields only label the stream as limited-range BT.709; the pictures handed in must
    // already be converted that way.
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    if (settings.live) {
        // The peak equals the average, with a buffer of one second: 6000 kbps gives 6,000,000
        // bits.
        ctx->rc_max_rate = ctx->bit_rate;
        ctx->rc_buffer_size = int(ctx->bit_rate);
    }
    // Puts the parameter sets in the context's extradata, where containers such as MP4 need them.
    // Like the other fields, it must be set before the open.
    if (settings.globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    addOptions(id, settings.live, hardware, &options);
    const int ret = avcodec_open2(ctx, codec, &options);
    // Whatever the encoder didn't take is still in the dictionary, so it is freed whether or not
    // the open worked.
    av_dict_free(&options);
    if (ret < 0) {
        fail(ret);
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

AVCodecContext* openVideoEncoder(const EncoderSettings& settings, QString* usedEncoder, QString* failures)
{
    QStringList candidates = availableVideoEncoders();
    if (!settings.encoder.isEmpty()) {
        // Removing it first avoids trying the chosen encoder twice.
        candidates.removeAll(settings.encoder);
        candidates.prepend(settings.encoder);
    }
    candidates << kMfSoftware << QStringLiteral("mpeg4");

    for (const QString& id : candidates) {
        AVCodecContext* ctx = nullptr;
        QString opened = id;
        // This id is a marker, not an FFmpeg name. It stands for a second try of h264_mf with
        // hardware off, and the caller is told the real name.
        if (id == kMfSoftware) {
            opened = QStringLiteral("h264_mf");
            if (findEncoder(opened))
                ctx = openH264Encoder(opened, settings, failures, false);
        } else {
            ctx = openH264Encoder(id, settings, failures, true);
        }
        if (ctx) {
            // Written only on success; when every candidate fails, the caller's string stays as it
            // was.
            if (usedEncoder)
                *usedEncoder = opened;
            return ctx;
        }
    }
    return nullptr;
}

AVCodecContext* openAacEncoder(int kbps, bool globalHeader, QString* error)
{
    silenceFfmpegLog();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        if (error)
            *error = QStringLiteral("This FFmpeg has no AAC encoder.");
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        if (error)
            *error = QStringLiteral("AAC: ") + ffmpegErrorText(AVERROR(ENOMEM));
        return nullptr;
    }
    ctx->sample_rate = 48000;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&ctx->ch_layout, &stereo);
    // FFmpeg's own AAC encoder takes planar float, so interleaved sound has to be split by channel
    // before it is sent.
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = int64_t(kbps) * 1000;
    // One tick per sample, so sound timestamps are sample counts.
    ctx->time_base = AVRational{1, 48000};
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int ret = avcodec_open2(ctx, codec, nullptr);
    if (ret < 0) {
        if (error)
            *error = QStringLiteral("AAC: ") + ffmpegErrorText(ret);
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace kavo
