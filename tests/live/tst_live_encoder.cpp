/*
 * Drives a live encoder through its public calls and judges it by what comes out: the stream
 * parameters after open(), and the packets its sink receives from encodeVideo(), encodeAudio() and
 * flush(). A small sink copies the packet fields the tests compare, and a generated picture with a
 * moving square serves as video input. Packets are counted only after flush(), since an encoder
 * may hold some back until then. The last test goes further and decodes a packet to check the
 * colour of a pixel.
 */
#include "live/live_encoder.h"

#include <QImage>
#include <QTest>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

using kavo::LiveEncoder;

namespace {

// Plain values copied during the callback, so a test can look at them after the packet itself is
// gone.
struct Captured
{
    bool video = false;
    qint64 pts = 0;
    int duration = 0;
    bool key = false;
};

// Collects what the encoder hands its sink.
struct Sink
{
    std::vector<Captured> packets;

    void attach(LiveEncoder& encoder)
    {
        // The lambda keeps a pointer to this Sink, so the Sink must neither move nor be destroyed
        // while the encoder can still call it.
        encoder.packetSink = [this](const AVPacket* packet, bool isVideo) {
            packets.push_back({isVideo, packet->pts, int(packet->duration), (packet->flags & AV_PKT_FLAG_KEY) != 0});
        };
    }
    std::vector<Captured> of(bool video) const
    {
        std::vector<Captured> out;
        for (const Captured& c : packets)
            if (c.video == video)
                out.push_back(c);
        return out;
    }
};

// A still background with a small square that moves `step` pixels a frame:
// no scene cut that would make the encoder choose a key frame by itself.
QImage canvas(QSize size, QImage::Format format, int step)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(70, 90, 120));
    // A quarter of the height, kept between 1 and 16: 240 rows give 16, while the 2 × 2 canvas
    // gives 2 / 4 = 0, raised to 1.
    const int side = std::max(1, std::min(16, size.height() / 4));
    // The square's left edge is at step * 4, so step 7 starts at column 28. The modulo wraps it at
    // the right border, which keeps every column valid.
    for (int y = 0; y < side && y < size.height(); ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel((step * 4 + x) % size.width(), y, qRgb(230, 200, 40));
    return image.convertToFormat(format);
}

} // namespace

// QTest calls the private slots in the order declared; a slot ending in _data supplies the rows
// for the test of the same name. Each test makes its own encoder, so none depends on another
// having run.
class TestLiveEncoder : public QObject
{
    Q_OBJECT

private slots:
    void opensWithStreamParameters();
    void failsWhenNoVideoEncoderOpens();
    void reopenReplacesTheEncoders();
    void canvasFormatsAndSizes_data();
    void canvasFormatsAndSizes();
    void keyFrameRequests();
    void audioFraming_data();
    void audioFraming();
    void encodeAfterFlushDoesNothing();
    void coloursFollowTheStreamsMatrix();
};

void TestLiveEncoder::opensWithStreamParameters()
{
    LiveEncoder encoder;
    QString error;
    QVERIFY2(encoder.open(QSize(320, 240), 25, 800, QString(), &error), qPrintable(error));
    QVERIFY(!encoder.encoderId().isEmpty());
    const LiveEncoder::StreamParams params = encoder.streamParams();
    // Must come before the lines that dereference the two pointers: a failed QVERIFY leaves the
    // test at once.
    QVERIFY(params.video && params.audio);
    QCOMPARE(params.fps, 25);
    QCOMPARE(params.sampleRate, 48000);
    QCOMPARE(params.video->width, 320);
    QCOMPARE(params.video->height, 240);
    QCOMPARE(params.audio->codec_id, AV_CODEC_ID_AAC);
    QCOMPARE(params.audio->sample_rate, 48000);
    QCOMPARE(params.audio->ch_layout.nb_channels, 2);
    // The outputs carry the codec configuration only in their headers.
    QVERIFY(params.video->extradata_size > 0);
    QVERIFY(params.audio->extradata_size > 0);
}

// After a failed open() the object has to stay usable: no parameters, no id, and encode calls and
// flush() that produce nothing.
void TestLiveEncoder::failsWhenNoVideoEncoderOpens()
{
    LiveEncoder encoder;
    Sink sink;
    sink.attach(encoder);
    QString error;
    // No encoder takes a picture without pixels.
    QVERIFY(!encoder.open(QSize(0, 0), 30, 800, QString(), &error));
    QVERIFY2(error.startsWith(QStringLiteral("No video encoder would open:\n")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("libx264: ")), qPrintable(error));
    QVERIFY(!encoder.streamParams().video);
    QVERIFY(!encoder.streamParams().audio);
    QVERIFY(encoder.encoderId().isEmpty());
    encoder.encodeVideo(canvas(QSize(2, 2), QImage::Format_RGB32, 0), 0, true);
    // 4096 floats are 2048 stereo pairs, two whole AAC frames of 1024, so an open audio encoder
    // would have had something to deliver.
    std::vector<float> audio(4096, 0.0f);
    encoder.encodeAudio(audio.data(), 2048);
    encoder.flush();
    QVERIFY(sink.packets.empty());
}

void TestLiveEncoder::reopenReplacesTheEncoders()
{
    LiveEncoder encoder;
    QString error;
    QVERIFY2(encoder.open(QSize(320, 240), 30, 800, QString(), &error), qPrintable(error));
    QVERIFY2(encoder.open(QSize(640, 360), 30, 800, QString(), &error), qPrintable(error));
    QCOMPARE(encoder.streamParams().video->width, 640);
    Sink sink;
    sink.attach(encoder);
    // Has the size of the first open(), which the second one replaced, so this picture must be
    // dropped.
    encoder.encodeVideo(canvas(QSize(320, 240), QImage::Format_RGB32, 1), 0, false);
    encoder.encodeVideo(canvas(QSize(640, 360), QImage::Format_RGB32, 2), 1, false);
    encoder.flush();
    const auto video = sink.of(true);
    QCOMPARE(video.size(), size_t(1));
    // The count alone wouldn't tell which picture got through; pts 1 shows it was the one in the
    // new size.
    QCOMPARE(video[0].pts, qint64(1));
}

void TestLiveEncoder::canvasFormatsAndSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("encoded");
    // Has to match the size canvasFormatsAndSizes() opens the encoder with, or the rows'
    // expectations no longer hold.
    const QSize open(320, 240);
    QTest::newRow("RGB32") << open << int(QImage::Format_RGB32) << true;
    QTest::newRow("ARGB32") << open << int(QImage::Format_ARGB32) << true;
    QTest::newRow("premultiplied, converted") << open << int(QImage::Format_ARGB32_Premultiplied) << true;
    QTest::newRow("RGB888, converted") << open << int(QImage::Format_RGB888) << true;
    // Two pixels off is enough: a picture of another size is neither scaled nor cropped, it yields
    // no packet.
    QTest::newRow("wider") << QSize(322, 240) << int(QImage::Format_RGB32) << false;
    QTest::newRow("shorter") << QSize(320, 238) << int(QImage::Format_RGB32) << false;
    // A default QSize is -1 × -1 and so invalid, which makes the test pass a null QImage.
    QTest::newRow("null picture") << QSize() << int(QImage::Format_RGB32) << false;
}

void TestLiveEncoder::canvasFormatsAndSizes()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QFETCH(bool, encoded);
    LiveEncoder encoder;
    Sink sink;
    sink.attach(encoder);
    QString error;
    QVERIFY2(encoder.open(QSize(320, 240), 30, 800, QString(), &error), qPrintable(error));
    const QImage picture = size.isValid() ? canvas(size, QImage::Format(format), 7) : QImage();
    for (int i = 0; i < 3; ++i)
        encoder.encodeVideo(picture, i, false);
    encoder.flush();
    QCOMPARE(sink.of(true).size(), encoded ? size_t(3) : size_t(0));
}

void TestLiveEncoder::keyFrameRequests()
{
    LiveEncoder encoder;
    Sink sink;
    sink.attach(encoder);
    QString error;
    QVERIFY2(encoder.open(QSize(320, 240), 30, 800, QStringLiteral("libx264"), &error), qPrintable(error));
    QCOMPARE(encoder.encoderId(), QStringLiteral("libx264"));
    // Well inside one regular key-frame interval (2 s = 60 frames).
    const QList<int> requested{5, 17};
    for (int i = 0; i < 30; ++i)
        encoder.encodeVideo(canvas(QSize(320, 240), QImage::Format_RGB32, i), i, requested.contains(i));
    encoder.flush();
    const auto video = sink.of(true);
    QCOMPARE(video.size(), size_t(30));
    // Packets are matched by pts, which is the index given to encodeVideo(), so the order in which
    // they arrive doesn't matter. Frame 0 is a key frame unasked, as the start of the stream.
    for (const Captured& packet : video) {
        const bool expectKey = packet.pts == 0 || requested.contains(int(packet.pts));
        QVERIFY2(packet.key == expectKey, qPrintable(QStringLiteral("frame %1 key %2").arg(packet.pts).arg(packet.key)));
    }
}

void TestLiveEncoder::audioFraming_data()
{
    QTest::addColumn<QList<int>>("calls");
    QTest::addColumn<int>("framesEncoded");
    QTest::newRow("less than one frame") << QList<int>{1000} << 0;
    QTest::newRow("500 pairs in all") << QList<int>{200, 300} << 0;
    QTest::newRow("1000 then 100") << QList<int>{1000, 100} << 1;
    // 1000 + 100 pairs fill one frame of 1024 and leave 76; 948 more make exactly 1024 again.
    QTest::newRow("remainder completes the second") << QList<int>{1000, 100, 948} << 2;
    // 5000 = 4 × 1024 + 904, and the 904 are lost at flush().
    QTest::newRow("one call, several frames") << QList<int>{5000} << 4;
    QTest::newRow("exact frames") << QList<int>{1024, 1024, 1024} << 3;
}

void TestLiveEncoder::audioFraming()
{
    QFETCH(QList<int>, calls);
    QFETCH(int, framesEncoded);
    LiveEncoder encoder;
    Sink sink;
    sink.attach(encoder);
    QString error;
    QVERIFY2(encoder.open(QSize(320, 240), 30, 800, QString(), &error), qPrintable(error));
    qint64 written = 0;
    for (int frames : calls) {
        std::vector<float> block(size_t(frames) * 2);
        // Counting from the samples already written carries the sawtooth on across calls: after
        // 1024 pairs the next block starts at sample 2048, with 48 / 400 = 0.12.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = float((written * 2 + qint64(i)) % 200) / 400.0f;
        encoder.encodeAudio(block.data(), frames);
        written += frames;
    }
    encoder.flush();

    // The AAC encoder primes with one frame before 0 and ends after the last
    // frame it was given; the remainder below one frame is dropped, not padded.
    const auto audio = sink.of(false);
    if (framesEncoded == 0) {
        QVERIFY(audio.empty());
        return;
    }
    QVERIFY(!audio.empty());
    // The end is compared rather than the number of packets, because the priming packet adds one.
    // For one encoded frame, packets at -1024 and 0 end at 1024.
    qint64 end = 0;
    for (const Captured& packet : audio)
        end = std::max(end, packet.pts + packet.duration);
    QCOMPARE(end, qint64(framesEncoded) * 1024);
    for (size_t i = 1; i < audio.size(); ++i)
        QCOMPARE(audio[i].pts - audio[i - 1].pts, qint64(1024));
}

void TestLiveEncoder::encodeAfterFlushDoesNothing()
{
    LiveEncoder encoder;
    Sink sink;
    sink.attach(encoder);
    QString error;
    QVERIFY2(encoder.open(QSize(320, 240), 30, 800, QString(), &error), qPrintable(error));
    encoder.encodeVideo(canvas(QSize(320, 240), QImage::Format_RGB32, 3), 0, false);
    encoder.flush();
    const size_t afterFlush = sink.packets.size();
    QCOMPARE(afterFlush, size_t(1));
    // Asks for a key frame, and the audio below fills four whole frames, so neither call is
    // ignored merely for lack of input.
    encoder.encodeVideo(canvas(QSize(320, 240), QImage::Format_RGB32, 4), 1, true);
    std::vector<float> audio(8192, 0.1f);
    encoder.encodeAudio(audio.data(), 4096);
    encoder.flush();
    QCOMPARE(sink.packets.size(), afterFlush);
}

void TestLiveEncoder::coloursFollowTheStreamsMatrix()
{
    LiveEncoder encoder;
    std::vector<AVPacket*> packets;
    // The clone is a reference of the test's own, needed because the packet is decoded after the
    // callback has returned; it is freed at the end.
    encoder.packetSink = [&packets](const AVPacket* packet, bool isVideo) {
        if (isVideo)
            packets.push_back(av_packet_clone(packet));
    };
    QString error;
    QVERIFY2(encoder.open(QSize(320, 240), 30, 4000, QString(), &error), qPrintable(error));
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    encoder.encodeVideo(red, 0, true);
    encoder.flush();
    QCOMPARE(packets.size(), size_t(1));

    const AVCodecParameters* params = encoder.streamParams().video;
    QCOMPARE(params->color_space, AVCOL_SPC_BT709);
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    QVERIFY(codec);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    QVERIFY(decoder && frame);
    // Hands over the extradata too, without which the decoder would lack the codec configuration.
    QVERIFY(avcodec_parameters_to_context(decoder, params) >= 0);
    QVERIFY(avcodec_open2(decoder, codec, nullptr) >= 0);
    QVERIFY(avcodec_send_packet(decoder, packets[0]) >= 0);
    // A null packet starts draining, so the decoder gives out its only frame instead of waiting
    // for more input.
    avcodec_send_packet(decoder, nullptr);
    QVERIFY(avcodec_receive_frame(decoder, frame) >= 0);
    // The pixel at the centre, row 120 and column 160. Rows are linesize bytes apart, which can
    // exceed the width. For red, BT.709 gives 16 + 219 × 0.2126 ≈ 63.
    const int luma = frame->data[0][120 * frame->linesize[0] + 160];
    avcodec_free_context(&decoder);
    av_frame_free(&frame);
    for (AVPacket*& packet : packets)
        av_packet_free(&packet);
    // Pure red is Y 63 in BT.709 limited range; BT.601 coefficients give 81.
    QVERIFY2(std::abs(luma - 63) <= 3, qPrintable(QStringLiteral("Y = %1").arg(luma)));
}

// QImage needs no GUI application for what is done here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLiveEncoder)
#include "tst_live_encoder.moc"
