// Pictures scaled with swscale's slice threads against the same scaler on
// one thread: byte for byte the same, whatever the sizes, the crop into a
// larger picture, the colours and the number of threads.

#include "media/rgb_to_yuv.h"
#include "media/slice_scaler.h"

#include <QTest>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

using namespace kavo;

namespace {

// A picture in its own aligned planes, filled with a fixed noise that no
// filter can smooth into the same values by chance.
struct Planes {
    // All planes share one buffer that starts at data[0]; the other entries point into it, so
    // data[0] is the only pointer to free.
    uint8_t* data[4] = {};
    int stride[4] = {};
    QSize size;
    AVPixelFormat format;

    Planes(QSize s, AVPixelFormat f, bool noise)
        : size(s), format(f)
    {
        // The 64-byte alignment pads each row, so stride can be larger than the bytes a row of
        // pixels needs. If allocation fails the constructor returns early, and the test finds out
        // by checking data[0].
        if (av_image_alloc(data, stride, s.width(), s.height(), f, 64) < 0)
            return;
        // The seed is fixed, so a failing row fails again with the same picture. The state is
        // meant to wrap at 32 bits, which is well defined for unsigned arithmetic.
        uint32_t state = 12345;
        for (int plane = 0; plane < 4 && data[plane]; ++plane) {
            // Planes 1 and 2 are chroma, with their height rounded up: 363 rows of YUV420P have
            // 182 chroma rows. Planes 0 and 3 keep the full height.
            const int rows = plane == 0 || plane == 3 ? s.height()
                                                      : AV_CEIL_RSHIFT(s.height(), av_pix_fmt_desc_get(f)->log2_chroma_h);
            for (int y = 0; y < rows; ++y) {
                // Runs over the whole stride, so the padding after each row has known content too.
                for (int x = 0; x < stride[plane]; ++x) {
                    state = state * 1664525u + 1013904223u;
                    // Takes the top byte because the low bits of such a generator repeat after
                    // very short periods.
                    data[plane][y * stride[plane] + x] = noise ? uint8_t(state >> 24) : 0;
                }
            }
        }
    }
    ~Planes() { av_freep(&data[0]); }
    // A copy would hold the same data[0], and both destructors would free it.
    Planes(const Planes&) = delete;
    Planes& operator=(const Planes&) = delete;

    // Packs the visible pixels of each plane one after another, leaving out row padding, so
    // whatever a scaler writes there can't affect the comparison.
    QByteArray bytes() const
    {
        QByteArray all;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        int lineSizes[4] = {};
        // Row sizes without alignment: a BGRA picture 405 wide has 1620 bytes a row here, while
        // its stride is 1664.
        av_image_fill_linesizes(lineSizes, format, size.width());
        for (int plane = 0; plane < 4 && data[plane]; ++plane) {
            const int rows = plane == 0 || plane == 3 ? size.height() : AV_CEIL_RSHIFT(size.height(), desc->log2_chroma_h);
            for (int y = 0; y < rows; ++y)
                all.append(reinterpret_cast<const char*>(data[plane] + y * stride[plane]), lineSizes[plane]);
        }
        return all;
    }
};

// Sets the source matrix and range, with full-range output. The current details are read first
// because the setter replaces them all at once; the output table, brightness, contrast and
// saturation go back as they were.
void useColours(SwsContext* scaler, int colorspace, bool fullRange)
{
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    QVERIFY(sws_getColorspaceDetails(scaler, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0);
    sws_setColorspaceDetails(scaler, sws_getCoefficients(colorspace), fullRange, table, 1, brightness, contrast,
                             saturation);
}

} // namespace

class SliceScalerTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsOneThread_data()
    {
        QTest::addColumn<QSize>("whole");
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<int>("fromFormat");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<int>("toFormat");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("colorspace");
        QTest::addColumn<bool>("fullRange");

        const int yuv = AV_PIX_FMT_YUV420P, bgra = AV_PIX_FMT_BGRA;
        // The part of a landscape picture that covers a portrait frame.
        QTest::newRow("crop up to 1080x1920") << QSize(1920, 1080) << QRect(656, 0, 608, 1080) << yuv
                                               << QSize(1080, 1920) << bgra << SWS_BILINEAR << 8 << SWS_CS_ITU709
                                               << false;
        // The crop is centred, 652 + 616 / 2 = 960, and its left edge is even, so it falls on a
        // whole chroma column.
        QTest::newRow("down to 405x720, full range") << QSize(1920, 1080) << QRect(652, 0, 616, 1080) << yuv
                                                     << QSize(405, 720) << bgra << SWS_BILINEAR << 3
                                                     << SWS_CS_ITU601 << true;
        // Odd source sizes make the chroma planes round up, to 321x182, and 701 output rows don't
        // divide evenly among 5 threads.
        QTest::newRow("odd sizes") << QSize(641, 363) << QRect(0, 0, 641, 363) << yuv << QSize(333, 701) << bgra
                                   << SWS_BILINEAR << 5 << SWS_CS_ITU709 << false;
        // A colorspace of -1 marks the rows that take their scaler from makeRgbToYuvScaler;
        // useColours is skipped for them.
        QTest::newRow("to the encoder") << QSize(1080, 1920) << QRect(0, 0, 1080, 1920) << bgra << QSize(1080, 1920)
                                        << yuv << SWS_BICUBIC << 8 << -1 << false;
        QTest::newRow("to the encoder, small") << QSize(362, 646) << QRect(0, 0, 362, 646) << bgra << QSize(362, 646)
                                               << yuv << SWS_BICUBIC << 7 << -1 << false;
    }

    void sameAsOneThread()
    {
        QFETCH(QSize, whole);
        QFETCH(QRect, crop);
        QFETCH(int, fromFormat);
        QFETCH(QSize, to);
        QFETCH(int, toFormat);
        QFETCH(int, flags);
        QFETCH(int, threads);
        QFETCH(int, colorspace);
        QFETCH(bool, fullRange);
        const auto from = AVPixelFormat(fromFormat), target = AVPixelFormat(toFormat);

        Planes source(whole, from, true);
        QVERIFY(source.data[0]);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(from);
        const uint8_t* planes[4] = {};
        // Moves each plane pointer to the crop's top left corner. The strides stay those of the
        // whole picture, so stepping down a row still lands in the right column.
        for (int plane = 0; plane < 4 && source.data[plane]; ++plane) {
            const bool chroma = plane == 1 || plane == 2;
            // Chroma offsets shrink with the subsampling: a crop starting at column 656 starts at
            // chroma column 328 in YUV420P.
            const int sx = chroma ? desc->log2_chroma_w : 0, sy = chroma ? desc->log2_chroma_h : 0;
            // Bytes per pixel: 1 in the separate planes of YUV420P, 4 in packed BGRA. A new source
            // format in the table must fit one of these two cases.
            const int step = desc->flags & AV_PIX_FMT_FLAG_PLANAR ? 1 : 4;
            planes[plane] = source.data[plane] + (crop.top() >> sy) * source.stride[plane] + (crop.left() >> sx) * step;
        }

        // The encoder's scaler is made by its own maker, colours and all.
        const bool toEncoder = colorspace < 0;
        SwsContext* one = toEncoder ? makeRgbToYuvScaler(to, target, flags, 1)
                                    : sws_getContext(crop.width(), crop.height(), from, to.width(), to.height(), target,
                                                     flags, nullptr, nullptr, nullptr);
        SwsContext* many = toEncoder ? makeRgbToYuvScaler(to, target, flags, threads)
                                     : makeSliceScaler(crop.size(), from, to, target, flags, threads);
        QVERIFY(one && many);
        // Both scalers need identical colours before either runs, or the outputs would differ for
        // reasons unrelated to threading.
        if (!toEncoder) {
            useColours(one, colorspace, fullRange);
            useColours(many, colorspace, fullRange);
        }

        Planes expected(to, target, false), got(to, target, false);
        // The slice starts at row 0, not at crop.top(), because the plane pointers already include
        // the crop's offset.
        sws_scale(one, planes, source.stride, 0, crop.height(), expected.data, expected.stride);
        QVERIFY(scaleSlices(many, crop.size(), from, planes, source.stride, to, target, got.data, got.stride));
        const QByteArray want = expected.bytes(), have = got.bytes();
        QCOMPARE(have.size(), want.size());
        // Stays -1 when the pictures match. Otherwise it is an offset into the packed bytes: for
        // BGRA 405 wide, 1620 is the first byte of the second row.
        qsizetype first = -1;
        for (qsizetype i = 0; i < want.size() && first < 0; ++i) {
            if (have[i] != want[i])
                first = i;
        }
        QVERIFY2(first < 0, qPrintable(QStringLiteral("first difference at byte %1").arg(first)));

        // A scaler whose sizes differ from the picture's is refused, not run.
        QVERIFY(!scaleSlices(nullptr, crop.size(), from, planes, source.stride, to, target, got.data, got.stride));
        sws_freeContext(one);
        sws_freeContext(many);
    }
};

QTEST_GUILESS_MAIN(SliceScalerTest)
#include "tst_slice_scaler.moc"
