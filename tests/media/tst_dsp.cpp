/*
 * Checks pitch shifting, time stretching, reverb and the named voice effects by measuring
 * generated sound rather than comparing it with stored recordings. Samples are interleaved stereo
 * floats at 48000 frames a second, so frame i of channel c sits at index 2 * i + c and the frame
 * count is half the vector size. A typical test builds a tone, ramp, impulse or constant level,
 * passes it through one call, then measures frequency, loudness or single samples. A _data slot
 * supplies the rows for the slot it is named after, and the tests share no state.
 */
#include "media/dsp.h"
#include "media/voice_effects.h"

#include "sound_measure.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace kavo;
using namespace kavo::test;

class TestDsp : public QObject
{
    Q_OBJECT

private slots:
    void pitchShiftMovesTheTone_data()
    {
        QTest::addColumn<double>("cents");
        QTest::newRow("up a fifth") << 700.0;
        QTest::newRow("up 1000") << 1000.0;
        QTest::newRow("down 500") << -500.0;
        QTest::newRow("down 800") << -800.0;
        QTest::newRow("down 200") << -200.0;
    }
    void pitchShiftMovesTheTone()
    {
        QFETCH(double, cents);
        const std::vector<float> tone = sineTone(440, 2.0);
        const std::vector<float> shifted = dsp::pitchShift(tone, cents);
        QCOMPARE(shifted.size(), tone.size());
        // 1200 cents double the frequency, so 700 cents turn 440 Hz into about 659.3 Hz and -500
        // cents into about 329.6 Hz. The 1% tolerance below is roughly 17 cents.
        const double want = 440 * std::pow(2.0, cents / 1200);
        const double got = toneFrequency(shifted, 4800, 48000);
        QVERIFY2(std::abs(got - want) < want * 0.01, qPrintable(QString("%1 Hz, wanted %2").arg(got).arg(want)));
        // The level holds up through the middle.
        QVERIFY(channelRms(shifted, 0, 4800, 48000) > 0.3);
    }

    // To the last moment of a steady tone the shifted sound holds its level:
    // no stretch window leaves a gap (a dropout and a click) near the end.
    void pitchShiftHasNoDropout_data()
    {
        // The generated rows grow by 0.01713 s, about 822 frames, from 2.0 s to roughly 2.394 s,
        // and alternate between 700 and 1000 cents.
        QTest::addColumn<double>("cents");
        QTest::addColumn<double>("seconds");
        QTest::newRow("chipmunk, 3 s") << 700.0 << 3.0;
        QTest::newRow("helium, 3 s") << 1000.0 << 3.0;
        QTest::newRow("deep voice, 3 s") << -500.0 << 3.0;
        QTest::newRow("giant, 3 s") << -800.0 << 3.0;
        // Lengths that each end the last stretch window differently.
        for (int i = 0; i < 24; ++i)
            QTest::newRow(qPrintable(QString("%1 s").arg(2.0 + i * 0.01713))) << (i % 2 ? 1000.0 : 700.0)
                                                                              << 2.0 + i * 0.01713;
    }
    void pitchShiftHasNoDropout()
    {
        QFETCH(double, cents);
        QFETCH(double, seconds);
        const std::vector<float> tone = sineTone(440, seconds);
        const std::vector<float> shifted = dsp::pitchShift(tone, cents);
        const long frames = long(shifted.size() / 2);
        const double level = channelRms(shifted, 0, 4800, 48000);
        // 2 ms windows from 0.1 s to the last 2 ms.
        for (long from = 4800; from + 96 <= frames; from += 48) {
            // The lowest tone in the rows is about 277 Hz (-800 cents), whose half wave lasts 1.8
            // ms. A 96-frame window therefore spans at least one half wave, and a zero crossing
            // alone cannot pull the level under the limit. Shorter windows would fail on a good
            // tone.
            const double rms = channelRms(shifted, 0, from, from + 96);
            QVERIFY2(rms > 0.5 * level, qPrintable(QString("%1 at %2 s, level %3")
                                                       .arg(rms).arg(from / 48000.0).arg(level)));
        }
    }

    void tinyShiftIsNoShift()
    {
        const std::vector<float> tone = sineTone(300, 0.5);
        // Within one cent either way the input has to come back sample for sample, not just close
        // to it.
        QCOMPARE(dsp::pitchShift(tone, 0.5), tone);
        QCOMPARE(dsp::pitchShift(tone, -0.99), tone);
    }

    // Too short to stretch, so a shift speeds the sound up and pads it.
    void shortSoundIsResampled()
    {
        // 4000 frames is below the 4095 that shortSoundsAreNotStretched shows passing through
        // timeStretch unchanged. On a ramp a sample's value tells which source frame it came from,
        // and the negated right channel exposes swapped or mixed channels.
        const int n = 4000;
        std::vector<float> ramp(2 * n);
        for (int i = 0; i < n; ++i) {
            ramp[size_t(2 * i)] = float(i) / n;
            ramp[size_t(2 * i + 1)] = -float(i) / n;
        }
        const std::vector<float> out = dsp::pitchShift(ramp, 700);
        QCOMPARE(out.size(), ramp.size());
        const double r = std::pow(2.0, 700.0 / 1200);
        // Output frame i reads source position i * r. Frame 100 lands on 149.83, and dropping the
        // fraction would miss by 0.0002, more than the tolerance. The last probe, 2600, reads
        // about 3895.6 and is still inside the source.
        for (int i : {0, 100, 1000, 2000, 2600}) {
            QVERIFY(std::abs(out[size_t(2 * i)] - float(i * r / n)) < 1e-4);
            QVERIFY(std::abs(out[size_t(2 * i + 1)] + float(i * r / n)) < 1e-4);
        }
        // First output frame that reads past the last source frame: 3999 / 1.4983 is about
        // 2669.01, so silence must start at frame 2670 and be exactly zero.
        const int end = int(std::ceil((n - 1) / r));
        QVERIFY(std::all_of(out.begin() + 2 * end, out.end(), [](float s) { return s == 0.0f; }));
    }

    void timeStretchKeepsPitch_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("longer") << 1.5;
        QTest::newRow("shorter") << 0.7;
        QTest::newRow("much longer") << 1.0 / 0.56;
    }
    void timeStretchKeepsPitch()
    {
        QFETCH(double, ratio);
        const std::vector<float> tone = sineTone(440, 1.0);
        const std::vector<float> out = dsp::timeStretch(tone, ratio);
        // The ratio is new length over old, with the fraction of a frame dropped: 1 / 0.56 gives
        // 85714 frames.
        QCOMPARE(out.size() / 2, size_t(48000 * ratio));
        const long frames = long(out.size() / 2);
        // Skips 0.1 s at both ends, so the edges of the stretched sound do not affect the reading.
        const double got = toneFrequency(out, 4800, frames - 4800);
        QVERIFY2(std::abs(got - 440) < 4.4, qPrintable(QString::number(got)));
        QVERIFY(channelRms(out, 1, 4800, frames - 4800) > 0.3);
    }

    void shortSoundsAreNotStretched()
    {
        const std::vector<float> tone = sineTone(440, 4095 / 48000.0);
        // Confirms the seconds-to-frames conversion did not round to another length, since the
        // case depends on the exact frame count.
        QCOMPARE(tone.size(), size_t(2 * 4095));
        QCOMPARE(dsp::timeStretch(tone, 2.0), tone);
    }

    // An impulse shows the dry level, the first reflection and the decay.
    void reverbImpulse()
    {
        std::vector<float> impulse(48000 * 4 * 2, 0.0f);
        impulse[0] = impulse[1] = 1.0f;
        const double rt60 = 2.6;
        const std::vector<float> out = dsp::reverb(impulse, rt60, 0.45);
        QCOMPARE(out.size(), impulse.size());
        // 0.775 equals 1 - 0.45 / 2, so this figure belongs to the 0.45 passed above.
        QCOMPARE(out[0], 0.775f);
        QCOMPARE(out[1], 0.775f);
        // Nothing before the shortest comb, whose delay differs per channel.
        for (int c = 0; c < 2; ++c) {
            const long shortest = c == 0 ? 1547 : 1570;
            // The end of the range is exclusive: frame 1547 (left) or 1570 (right) already carries
            // the first reflection, which the next line looks for.
            QVERIFY(channelRms(out, c, 1, shortest) == 0.0);
            QVERIFY(std::abs(out[size_t(2 * shortest + c)]) > 0.01);
        }
        // 60 dB down after rt60, measured between two windows.
        const auto peak = [&](double from, double to) {
            float p = 0;
            for (long i = long(from * 48000); i < long(to * 48000); ++i)
                p = std::max(p, std::abs(out[size_t(2 * i)]));
            return double(p);
        };
        // Two windows of equal width exactly rt60 apart, 0.1 to 0.3 s and 2.7 to 2.9 s. Both must
        // fit in the 4 s impulse buffer, so a longer rt60 needs a longer buffer.
        const double early = peak(0.1, 0.3);
        const double late = peak(0.1 + rt60, 0.3 + rt60);
        // 60 dB is an amplitude ratio of 1000. A silent tail makes the drop infinite and fails the
        // check as well.
        const double drop = 20 * std::log10(early / late);
        QVERIFY2(std::abs(drop - 60) < 8, qPrintable(QString::number(drop)));
    }

    void robotGatesAt55Hz()
    {
        std::vector<float> level(48000 * 2, 0.5f);
        const std::vector<float> out = processVoiceEffect(level, "robot");
        QCOMPARE(out.size(), level.size());
        // One gate cycle is about 872.7 frames. The probes sit a quarter and three quarters into
        // it, as far as possible from both switching points, and a constant input makes the output
        // show the gain directly: 0.5 open, 0.08 shut.
        const double period = 48000.0 / 55;
        for (int k = 2; k < 20; ++k) {
            const long open = long(k * period + period * 0.25);
            const long shut = long(k * period + period * 0.75);
            QVERIFY2(std::abs(out[size_t(2 * open)] - 0.5f) < 0.01, qPrintable(QString::number(out[size_t(2 * open)])));
            QVERIFY2(std::abs(out[size_t(2 * shut)] - 0.08f) < 0.005, qPrintable(QString::number(out[size_t(2 * shut)])));
        }
    }

    void megaphoneKeepsTheMiddleBand()
    {
        const auto gain = [](double frequency) {
            // The quiet 0.05 amplitude leaves room for a gain of 20 before the output reaches full
            // scale, so clamping does not distort the ratio.
            const std::vector<float> tone = sineTone(frequency, 0.5, 0.05);
            const std::vector<float> out = processVoiceEffect(tone, "megaphone");
            return channelRms(out, 0, 4800, 24000) / channelRms(tone, 0, 4800, 24000);
        };
        const double voice = gain(1200);
        const double hum = gain(60);
        const double hiss = gain(15000);
        const QString got = QString("hum %1, voice %2, hiss %3").arg(hum).arg(voice).arg(hiss);
        QVERIFY2(voice > 1.0, qPrintable(got));
        QVERIFY2(hum < voice / 4, qPrintable(got));
        QVERIFY2(hiss < voice / 2, qPrintable(got));
    }

    void everyEffectKeepsLengthAndRange_data()
    {
        QTest::addColumn<QString>("effect");
        // Rows come from the list itself, so a newly listed effect is covered without editing this
        // test.
        for (const QString& name : voiceEffectNames())
            QTest::newRow(qPrintable(name)) << name;
        QTest::newRow("other letter case") << "Chipmunk";
        QTest::newRow("unknown") << "underwater";
    }
    void everyEffectKeepsLengthAndRange()
    {
        QFETCH(QString, effect);
        // An amplitude of 1.6 is beyond full scale, so the range check below only passes if the
        // output is limited.
        const std::vector<float> loud = sineTone(220, 0.6, 1.6);
        const std::vector<float> out = processVoiceEffect(loud, effect);
        QCOMPARE(out.size(), loud.size());
        QVERIFY(std::all_of(out.begin(), out.end(), [](float s) { return s >= -1.0f && s <= 1.0f; }));
        // Rules out an effect that meets the length and range checks by returning near silence.
        QVERIFY(channelRms(out, 0, 4800, 24000) > 0.05);
    }

    void noEffectOnlyClamps_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::newRow("none") << "none";
        QTest::newRow("other letter case") << "ECHO";
        QTest::newRow("empty") << "";
    }
    void noEffectOnlyClamps()
    {
        QFETCH(QString, effect);
        // Values inside the range, including exactly 1.0, stay as they are, while 1.5 and -3.0
        // stop at the limits. The "ECHO" row shows that effect names are case-sensitive.
        const std::vector<float> in{0.25f, -0.5f, 1.5f, -3.0f, 1.0f, 0.0f};
        QCOMPARE(processVoiceEffect(in, effect), (std::vector<float>{0.25f, -0.5f, 1.0f, -1.0f, 1.0f, 0.0f}));
    }

    void effectNames()
    {
        QCOMPARE(voiceEffectNames(), (QStringList{"none", "chipmunk", "deepVoice", "robot", "echo", "megaphone",
                                                  "helium", "giant"}));
    }
};

// Runs without a GUI application. The moc include after it has to stay, because the Q_OBJECT class
// is defined in this .cpp.
QTEST_GUILESS_MAIN(TestDsp)
#include "tst_dsp.moc"
