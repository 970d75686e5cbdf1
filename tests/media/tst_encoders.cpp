/*
 * Checks how encoders are listed, chosen, opened and reported through FFmpeg. Expected lists are
 * built at run time by asking libavcodec which encoders it knows, so the same checks hold for
 * different FFmpeg builds. A test that gets an AVCodecContext owns it and frees it after the last
 * check. Failures come back through an out parameter as text lines of the form "id: reason", which
 * a helper cuts down to the ids so that their order can be compared.
 */
#include "media/encoders.h"
#include "media/ffmpeg_compat.h"

#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

using namespace kavo;

namespace {

// The ids of the failure lines, in the order they were written.
QStringList failedIds(const QString& failures)
{
    QStringList ids;
    // "h264_qsv: no device\nmpeg4: bad size\n" gives h264_qsv, mpeg4. Skipping empty parts drops
    // the piece after the final newline, which would otherwise count as an id.
    for (const QString& line : failures.split('\n', Qt::SkipEmptyParts))
        ids << line.section(QStringLiteral(": "), 0, 0);
    return ids;
}

bool ffmpegHas(const char* name)
{
    // Finds encoders that are built in, without opening them, so a hardware encoder counts even on
    // a machine that lacks the hardware.
    return avcodec_find_encoder_by_name(name) != nullptr;
}

} // namespace

class TestEncoders : public QObject
{
    Q_OBJECT

private slots:
    void displayNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("nvenc") << "h264_nvenc" << "NVIDIA (NVENC)";
        QTest::newRow("qsv") << "h264_qsv" << "Intel (Quick Sync)";
        QTest::newRow("amf") << "h264_amf" << "AMD (AMF)";
        QTest::newRow("mf") << "h264_mf" << "Windows (Media Foundation)";
        QTest::newRow("x264") << "libx264" << "Software (x264)";
        QTest::newRow("openh264") << "libopenh264" << "Software (OpenH264)";
        QTest::newRow("mpeg4") << "mpeg4" << "Software (MPEG-4, fallback)";
        // The id has to match exactly. One that matches no entry, here because of its capitals,
        // comes back unchanged as its own name.
        QTest::newRow("other letter case") << "H264_NVENC" << "H264_NVENC";
        QTest::newRow("unknown") << "h265_fancy" << "h265_fancy";
        QTest::newRow("empty") << "" << "";
    }
    void displayNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(encoderDisplayName(id), name);
    }

    void availableFollowsTableOrder()
    {
        const QStringList table{"h264_nvenc", "h264_qsv", "h264_amf", "h264_mf", "libx264", "libopenh264"};
        QStringList expected;
        for (const QString& id : table) {
            if (ffmpegHas(id.toLatin1().constData()))
                expected << id;
        }
        QCOMPARE(availableVideoEncoders(), expected);
        // The fallback is kept out of the list even though openVideoEncoder can end up using it.
        QVERIFY(!availableVideoEncoders().contains("mpeg4"));
    }

    // Which encoder wins and which failures are reported, for the preferences
    // that matter. Hardware encoders are listed here but cannot open.
    void candidateOrder_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("used");
        QTest::addColumn<bool>("hardwareFailuresFirst");
        QTest::newRow("automatic") << "" << "libx264" << true;
        QTest::newRow("x264 preferred") << "libx264" << "libx264" << false;
        QTest::newRow("unknown preference") << "h264_nosuch" << "libx264" << true;
        // The preferred encoder is tried first and opens, so nothing else is attempted and no
        // failure is written.
        QTest::newRow("fallback preferred") << "mpeg4" << "mpeg4" << false;
    }
    void candidateOrder()
    {
        if (!ffmpegHas("libx264"))
            QSKIP("this FFmpeg has no x264");
        QFETCH(QString, preference);
        QFETCH(QString, used);
        QFETCH(bool, hardwareFailuresFirst);

        EncoderSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.live = false;
        settings.encoder = preference;
        QString usedId;
        QString failures;
        AVCodecContext* ctx = openVideoEncoder(settings, &usedId, &failures);
        QVERIFY(ctx);
        QCOMPARE(usedId, used);

        // Built in the order the encoders are tried. With only h264_qsv compiled in, the failures
        // must be exactly that one id, followed by success with libx264.
        QStringList hardware;
        for (const char* id : {"h264_nvenc", "h264_qsv", "h264_amf"}) {
            if (ffmpegHas(id))
                hardware << id;
        }
        if (hardwareFailuresFirst)
            QCOMPARE(failedIds(failures), hardware);
        else
            QVERIFY2(failures.isEmpty(), qPrintable(failures));
        // An unknown preference is passed over silently rather than reported as a failure.
        QVERIFY(!failures.contains("h264_nosuch"));
        avcodec_free_context(&ctx);
    }

    void everyFailureIsListed()
    {
        // An odd, absurd size no encoder takes.
        EncoderSettings settings;
        settings.width = 0;
        settings.height = 0;
        // A marker value: it shows that the id is left alone when no encoder opens.
        QString usedId = "untouched";
        QString failures;
        AVCodecContext* ctx = openVideoEncoder(settings, &usedId, &failures);
        QVERIFY(!ctx);
        QCOMPARE(usedId, QString("untouched"));
        QStringList expected = availableVideoEncoders();
        // A build with h264_mf is expected to report it twice: once in its place in the list, and
        // once more just before the fallback.
        if (ffmpegHas("h264_mf"))
            expected << "h264_mf";
        expected << "mpeg4";
        QCOMPARE(failedIds(failures), expected);
        // Everything after the first ": " is the reason, and it may not be empty.
        for (const QString& line : failures.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(line.section(": ", 1).size() > 0, qPrintable(line));
        QVERIFY(failures.endsWith('\n'));
    }

    void openedContextMatchesRequest_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("globalHeader");
        QTest::newRow("live, global header") << true << true;
        QTest::newRow("file, in-band headers") << false << false;
    }
    void openedContextMatchesRequest()
    {
        QFETCH(bool, live);
        QFETCH(bool, globalHeader);
        EncoderSettings settings;
        settings.width = 640;
        settings.height = 360;
        settings.fps = 25;
        settings.kbps = 2500;
        settings.live = live;
        settings.globalHeader = globalHeader;
        QString usedId;
        // A caller that doesn't want the failure text passes null for it.
        AVCodecContext* ctx = openVideoEncoder(settings, &usedId, nullptr);
        QVERIFY(ctx);
        QCOMPARE(ctx->width, 640);
        QCOMPARE(ctx->height, 360);
        QCOMPARE(ctx->time_base.num, 1);
        QCOMPARE(ctx->time_base.den, 25);
        // 2500 kbps x 1000. The key frame distance of 50 below is two seconds at 25 fps.
        QCOMPARE(ctx->bit_rate, int64_t(2500000));
        QCOMPARE(ctx->gop_size, 50);
        QCOMPARE(ctx->max_b_frames, 0);
        QCOMPARE(ctx->pix_fmt, AV_PIX_FMT_YUV420P);
        QCOMPARE(ctx->colorspace, AVCOL_SPC_BT709);
        QCOMPARE(ctx->color_range, AVCOL_RANGE_MPEG);
        // A live stream has its peak rate capped at the average, with a buffer of one second of
        // bits. A file has no cap, which FFmpeg expresses as 0.
        QCOMPARE(ctx->rc_max_rate, live ? int64_t(2500000) : int64_t(0));
        QCOMPARE(ctx->rc_buffer_size, live ? 2500000 : 0);
        QCOMPARE((ctx->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0, globalHeader);
        // With global headers the codec's setup data sits in extradata and not in the packets, so
        // a muxer needs it there right after opening.
        if (globalHeader)
            QVERIFY(ctx->extradata_size > 0);
        avcodec_free_context(&ctx);
    }

    // The x264 options of a live stream and of a file, as the opened encoder holds them.
    void x264Options_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("tune");
        QTest::newRow("live") << true << "veryfast" << "zerolatency";
        QTest::newRow("file") << false << "medium" << "";
    }
    void x264Options()
    {
        if (!ffmpegHas("libx264"))
            QSKIP("this FFmpeg has no x264");
        QFETCH(bool, live);
        QFETCH(QString, preset);
        QFETCH(QString, tune);
        EncoderSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.live = live;
        QString failures;
        // Opens x264 directly, without the search through the candidates, so no other encoder can
        // step in and hide a failure.
        AVCodecContext* ctx = openH264Encoder("libx264", settings, &failures, true);
        QVERIFY2(ctx, qPrintable(failures));
        // Reads from priv_data, where the codec's own options live. av_opt_get allocates the text,
        // so it is copied and then freed. An unknown option gives "(missing)", which makes the
        // comparison fail with a readable value.
        const auto option = [&](const char* name) {
            uint8_t* value = nullptr;
            if (av_opt_get(ctx->priv_data, name, 0, &value) < 0)
                return QString("(missing)");
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
            av_free(value);
            return text;
        };
        QCOMPARE(option("preset"), preset);
        QCOMPARE(option("tune"), tune);
        QCOMPARE(option("profile"), QString("high"));
        QCOMPARE(option("forced-idr"), QString("true"));
        avcodec_free_context(&ctx);
    }

    void aacEncoder()
    {
        QString error;
        AVCodecContext* ctx = openAacEncoder(160, true, &error);
        QVERIFY2(ctx, qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(ctx->sample_rate, 48000);
        QCOMPARE(ctx->ch_layout.nb_channels, 2);
        QCOMPARE(ctx->sample_fmt, AV_SAMPLE_FMT_FLTP);
        QCOMPARE(ctx->bit_rate, int64_t(160000));
        QCOMPARE(ctx->time_base.den, 48000);
        QVERIFY(ctx->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
        // The encoder takes a fixed number of samples per frame, and whoever feeds it cuts the
        // sound to that size.
        QVERIFY(ctx->frame_size > 0);
        avcodec_free_context(&ctx);
    }

    void aacFailureIsNamed()
    {
        QString error;
        AVCodecContext* ctx = openAacEncoder(-5, false, &error);
        if (ctx) {
            // QSKIP returns from the test, so the context has to be freed before it.
            avcodec_free_context(&ctx);
            QSKIP("this AAC encoder takes a negative rate");
        }
        // The prefix is 5 characters long, so a longer text means that a reason follows it.
        QVERIFY2(error.startsWith("AAC: ") && error.size() > 5, qPrintable(error));
    }

    void keyFrameFlagRoundTrips()
    {
        AVFrame* frame = av_frame_alloc();
        QVERIFY(frame);
        compat::setFrameKey(frame, false);
        QVERIFY(!compat::frameIsKey(frame));
        compat::setFrameKey(frame, true);
        QVERIFY(compat::frameIsKey(frame));
        // Going back from true to false catches a setter that can only switch the flag on.
        compat::setFrameKey(frame, false);
        QVERIFY(!compat::frameIsKey(frame));
        av_frame_free(&frame);
    }
};

// No window or font is needed here, so a plain core application is enough and no display has to be
// present.
QTEST_GUILESS_MAIN(TestEncoders)
#include "tst_encoders.moc"
