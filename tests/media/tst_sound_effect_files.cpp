// The built-in sound files as other programs see them: ffprobe reads their
// format and ffmpeg decodes their samples.

#include "media/sound_effects.h"
#include "media_tools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QtEndian>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace kavo;

namespace {

// Mono float samples as ffmpeg decodes the file, without any remixing.
std::vector<float> decodeMono(const QString& path)
{
    QByteArray out;
    QString err;
    // No channel count or sample rate is requested, so the output keeps the file's own. The
    // samples arrive on standard output as raw floats with no header.
    const QStringList args{"-hide_banner", "-loglevel", "error", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"};
    // A failed decode gives an empty vector, which soundsLikeItsName rejects with its minimum
    // length.
    if (!test::runTool(QStringLiteral("ffmpeg"), args, &out, &err)) {
        qWarning("ffmpeg couldn't decode %s: %s", qPrintable(path), qPrintable(err));
        return {};
    }
    std::vector<float> samples(size_t(out.size()) / sizeof(float));
    // Copies the bytes unchanged, so this relies on the host storing floats as 32-bit
    // little-endian, like the f32le stream.
    std::memcpy(samples.data(), out.constData(), samples.size() * sizeof(float));
    return samples;
}

// Zero crossings per second: a rough measure of how high a sound sits.
double crossingRate(const std::vector<float>& x, size_t from, size_t to)
{
    // Starts at from + 1 so that both samples of each pair lie inside the half-open range
    // from..to. Zero counts as positive. A steady tone crosses twice per cycle, so 300 Hz gives
    // about 600 a second.
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += (x[i - 1] < 0) != (x[i] < 0) ? 1 : 0;
    // The range must not be empty, since its length in seconds at 48000 Hz is the divisor.
    return crossings / (double(to - from) / 48000);
}

// Where the sound's energy sits, 0 = start, 1 = end.
double energyCentre(const std::vector<float>& x)
{
    // Averages the sample positions weighted by squared amplitude, then divides by the length. If
    // only sample 50 of 100 is non-zero, the result is 0.5. Pure silence gives 0 / 0, a NaN that
    // fails both bounds in the caller.
    double total = 0, weighted = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        total += double(x[i]) * x[i];
        weighted += double(i) * x[i] * x[i];
    }
    return weighted / total / double(x.size());
}

// Reads a little-endian header field on any host. The caller must make sure that four bytes exist
// from the given offset.
quint32 u32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

quint16 u16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

} // namespace

class TestSoundEffectFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyFileProbesAsTheLibraryFormat_data();
    void everyFileProbesAsTheLibraryFormat();
    void soundsLikeItsName_data();
    void soundsLikeItsName();
    void generatorIsDeterministic();

private:
    // Lives as long as the test object, so the directory exists for every test function and is
    // removed afterwards.
    QTemporaryDir home_;
};

void TestSoundEffectFiles::initTestCase()
{
    QVERIFY(home_.isValid());
    // Set before the first call into the sound library, so a lookup of the XDG data directory
    // finds the temporary one and not the user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path()));
    // Pins the size of the library: adding or removing a sound means changing this number.
    QCOMPARE(soundEffects().size(), 19);
}

// The rows come from the library itself, so a new sound is checked without an edit here.
void TestSoundEffectFiles::everyFileProbesAsTheLibraryFormat_data()
{
    QTest::addColumn<QString>("id");
    for (const SoundEffect& e : soundEffects())
        QTest::newRow(qPrintable(e.id)) << e.id;
}

void TestSoundEffectFiles::everyFileProbesAsTheLibraryFormat()
{
    QFETCH(QString, id);
    const SoundEffect* effect = findSoundEffect(id);
    const QString path = soundEffectPath(id);
    QVERIFY(!path.isEmpty());
    // Rounded, because a product such as duration * 48000 can land just below a whole number, and
    // truncating would then lose a sample.
    const qint64 samples = std::llround(effect->duration * 48000);

    const QJsonObject probe = test::ffprobe(path);
    QCOMPARE(probe.value("format").toObject().value("format_name").toString(), QStringLiteral("wav"));
    const QJsonArray streams = probe.value("streams").toArray();
    QCOMPARE(streams.size(), 1);
    const QJsonObject s = streams[0].toObject();
    QCOMPARE(s.value("codec_name").toString(), QStringLiteral("pcm_f32le"));
    QCOMPARE(s.value("sample_fmt").toString(), QStringLiteral("flt"));
    QCOMPARE(s.value("channels").toInt(), 1);
    // ffprobe writes the sample rate as a JSON string but the channel count as a number, hence the
    // different conversions.
    QCOMPARE(s.value("sample_rate").toString(), QStringLiteral("48000"));
    QCOMPARE(s.value("bits_per_sample").toInt(), 32);
    // For this stream a tick is one sample, so the duration in ticks equals the sample count.
    QCOMPARE(qint64(s.value("duration_ts").toDouble()), samples);

    // The exact layout: RIFF/WAVE, a 16-byte fmt chunk, then the data chunk.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray b = file.readAll();
    // The header is 12 bytes of RIFF/WAVE, 24 of fmt chunk and 8 of data chunk header, 44 in all,
    // followed by 4 bytes per sample. Checking the size first also guarantees that the reads below
    // stay inside the array.
    QCOMPARE(b.size(), qsizetype(44 + 4 * samples));
    QCOMPARE(b.left(4), QByteArray("RIFF"));
    // The RIFF size leaves out its own tag and size field, 8 bytes together.
    QCOMPARE(u32(b, 4), quint32(b.size() - 8));
    QCOMPARE(b.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(u32(b, 16), 16u);
    QCOMPARE(u16(b, 20), quint16(3)); // IEEE float
    QCOMPARE(u16(b, 22), quint16(1));
    QCOMPARE(u32(b, 24), 48000u);
    // Bytes per second: 48000 samples * 1 channel * 4 bytes. The next field is the size of one
    // frame, 4 bytes.
    QCOMPARE(u32(b, 28), 192000u);
    QCOMPARE(u16(b, 32), quint16(4));
    QCOMPARE(u16(b, 34), quint16(32));
    QCOMPARE(b.mid(36, 4), QByteArray("data"));
    QCOMPARE(u32(b, 40), quint32(4 * samples));

    const std::vector<float> x = decodeMono(path);
    QCOMPARE(qint64(x.size()), samples);
    double peak = 0, sum = 0;
    for (float v : x) {
        // Checked before the peak is updated, because std::max would keep the old peak when given
        // a NaN.
        QVERIFY(std::isfinite(v));
        peak = std::max(peak, double(std::abs(v)));
        sum += v;
    }
    // Full scale, 1.0, is 0 dB, so the peak must lie between about 0.501 and 0.891. A silent file
    // gives minus infinity and fails the lower bound.
    const double peakDb = 20 * std::log10(peak);
    QVERIFY2(peakDb <= -1.0, qPrintable(QStringLiteral("peak %1 dBFS").arg(peakDb)));
    QVERIFY2(peakDb > -6.0, qPrintable(QStringLiteral("peak %1 dBFS").arg(peakDb)));
    QVERIFY2(std::abs(sum / double(x.size())) < 1e-5, "DC offset");
    // Faded at both ends: no click when a clip starts or stops.
    QVERIFY(std::abs(x.front()) < 1e-4);
    // The limit at the end is ten times looser than the one at the start.
    QVERIFY(std::abs(x.back()) < 1e-3);
}

// Loose bounds on how high a sound sits (zero crossings per second), where
// its energy lies in time, and whether its pitch rises or falls.
void TestSoundEffectFiles::soundsLikeItsName_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("minRate");
    QTest::addColumn<double>("maxRate");
    QTest::addColumn<double>("minCentre");
    QTest::addColumn<double>("maxCentre");
    QTest::addColumn<int>("pitch"); // +1 rises, -1 falls, 0 either
    // Works as no upper limit: at 48000 samples a second there can't be more than 48000 crossings.
    const double any = 1e9;
    QTest::newRow("whoosh: noise sweep") << "whoosh" << 3000.0 << any << 0.25 << 0.65 << 0;
    QTest::newRow("swish: bright noise") << "swish" << 8000.0 << any << 0.2 << 0.6 << 0;
    QTest::newRow("pop: falling blip") << "pop" << 0.0 << any << 0.0 << 0.3 << -1;
    QTest::newRow("bubble: rising blip") << "bubble" << 0.0 << any << 0.0 << 0.3 << 1;
    QTest::newRow("tick: click") << "tick" << 2000.0 << any << 0.0 << 0.2 << 0;
    QTest::newRow("typekey: click") << "typekey" << 1000.0 << any << 0.0 << 0.3 << 0;
    // For a plain tone, 600 crossings a second would mean about 300 Hz.
    QTest::newRow("impact: low thump") << "impact" << 0.0 << 600.0 << 0.0 << 0.35 << 0;
    QTest::newRow("slam: low thump") << "slam" << 0.0 << 600.0 << 0.0 << 0.35 << 0;
    QTest::newRow("riser: rising sweep") << "riser" << 0.0 << any << 0.6 << 1.0 << 1;
    QTest::newRow("ding: struck bell") << "ding" << 1000.0 << any << 0.0 << 0.3 << 0;
    QTest::newRow("sparkle: high shimmer") << "sparkle" << 8000.0 << any << 0.0 << 0.5 << 0;
    QTest::newRow("shine: high shimmer") << "shine" << 8000.0 << any << 0.1 << 0.6 << 0;
    QTest::newRow("swell: builds up") << "swell" << 0.0 << any << 0.6 << 1.0 << 0;
    QTest::newRow("verdict low falls") << "verdict-down" << 0.0 << 3000.0 << 0.1 << 0.7 << -1;
    QTest::newRow("verdict high rises") << "verdict-up" << 0.0 << 3000.0 << 0.1 << 0.7 << 1;
    QTest::newRow("verdict Zevk rises") << "verdict-zevk" << 0.0 << any << 0.1 << 0.7 << 1;
    QTest::newRow("verdict Ploon falls") << "verdict-ploon" << 0.0 << 3000.0 << 0.1 << 0.7 << -1;
}

void TestSoundEffectFiles::soundsLikeItsName()
{
    QFETCH(QString, id);
    QFETCH(double, minRate);
    QFETCH(double, maxRate);
    QFETCH(double, minCentre);
    QFETCH(double, maxCentre);
    QFETCH(int, pitch);
    const std::vector<float> x = decodeMono(soundEffectPath(id));
    // Besides catching a failed decode, this keeps the windows below from being empty: with over
    // 100 samples, a fifth is at least 20.
    QVERIFY(x.size() > 100);
    const double rate = crossingRate(x, 0, x.size());
    QVERIFY2(rate >= minRate && rate <= maxRate, qPrintable(QStringLiteral("%1 crossings/s").arg(rate)));
    const double centre = energyCentre(x);
    QVERIFY2(centre >= minCentre && centre <= maxCentre, qPrintable(QStringLiteral("energy centre %1").arg(centre)));
    if (pitch != 0) {
        // Compares the first fifth with the stretch from 60% to 80%. For 48000 samples these are 0
        // to 9600 and 28800 to 38400, equally long; the last fifth of the sound is left out.
        const double early = crossingRate(x, 0, x.size() / 5);
        const double late = crossingRate(x, x.size() * 6 / 10, x.size() * 8 / 10);
        const QString what = QStringLiteral("%1 then %2 crossings/s").arg(early).arg(late);
        // The change has to be clear in either direction: from 1000 crossings a second early on, a
        // rising sound must exceed 1150 later and a falling one must stay below 870.
        QVERIFY2(pitch > 0 ? late > early * 1.15 : late < early * 0.87, qPrintable(what));
    }
}

// Runs the built generator again into an empty directory and compares its output, byte for byte,
// with the files compiled into the program as resources.
void TestSoundEffectFiles::generatorIsDeterministic()
{
    const QString generator = QStringLiteral(KAVO_BUILD_DIR "/resources/sfx_generator");
    QVERIFY2(QFile::exists(generator), qPrintable(generator));
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QString err;
    QVERIFY2(test::runTool(generator, {out.path()}, nullptr, &err), qPrintable(err));
    // The index is generated along with the sounds, so it is counted and compared too: 19 sounds
    // make 20 files.
    QStringList names{QStringLiteral("index.json")};
    for (const SoundEffect& e : soundEffects())
        names.append(e.file);
    // Catches additional files, which the loop below would miss because it only opens the expected
    // names.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), names.size());
    for (const QString& name : names) {
        QFile fresh(out.filePath(name));
        QFile built(":/sfx/" + name);
        QVERIFY2(fresh.open(QIODevice::ReadOnly) && built.open(QIODevice::ReadOnly), qPrintable(name));
        QVERIFY2(fresh.readAll() == built.readAll(), qPrintable(name));
    }
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSoundEffectFiles)
#include "tst_sound_effect_files.moc"
