/*
 * Pins down what the settings functions return for missing, odd and out-of-range values, and that
 * they work on the same store as a plain QSettings object with the same organization and
 * application names. Limits apply on reading, while the writers keep the raw value. main()
 * redirects the configuration folder before any settings object exists, and init() empties the
 * store before each test and each data row, so no test depends on what an earlier one wrote.
 */
#include "core/settings.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// Each run gets its own config folder, so parallel tests never share a store.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A separate object is enough: QSettings objects for the same store share their data
        // within a process, so kavo::settings() sees the cleared state too.
        QSettings store(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio"));
        store.clear();
    }

    void defaultsWhenNothingIsStored()
    {
        QCOMPARE(kavo::syncFolderPath(), QString());
        QCOMPARE(kavo::liveShape(), QStringLiteral("16:9"));
        QCOMPARE(kavo::liveCanvasSize(), QSize(1920, 1080));
        QCOMPARE(kavo::liveFps(), 30);
        QCOMPARE(kavo::liveVideoKbps(), 6000);
        QCOMPARE(kavo::liveEncoder(), QString());
        QCOMPARE(kavo::liveRecord(), true);
    }

    void canvasFollowsShape_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QSize>("canvas");
        QTest::newRow("vertical") << "9:16" << QSize(1080, 1920);
        QTest::newRow("landscape") << "16:9" << QSize(1920, 1080);
        QTest::newRow("empty") << "" << QSize(1920, 1080);
        // The shape is matched exactly. A leading space is enough to miss "9:16" and get the
        // landscape canvas.
        QTest::newRow("padded vertical is not vertical") << " 9:16" << QSize(1920, 1080);
        QTest::newRow("other text") << "portrait" << QSize(1920, 1080);
    }
    void canvasFollowsShape()
    {
        QFETCH(QString, shape);
        QFETCH(QSize, canvas);
        kavo::setLiveShape(shape);
        // The shape reads back as written, even if it is unknown; only the canvas size falls back
        // to 1920 by 1080.
        QCOMPARE(kavo::liveShape(), shape);
        QCOMPARE(kavo::liveCanvasSize(), canvas);
    }

    void numbersAreClamped_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("read");
        // Frame rates are held between 15 and 60, so 10 reads as 15 and 120 as 60, while 48 passes
        // through. Bit rates are held between 500 and 20000.
        QTest::newRow("fps below") << "live/fps" << QVariant(10) << 15;
        QTest::newRow("fps above") << "live/fps" << QVariant(120) << 60;
        QTest::newRow("fps inside") << "live/fps" << QVariant(48) << 48;
        QTest::newRow("fps as number text") << "live/fps" << QVariant(QStringLiteral("50")) << 50;
        // Text that is no number converts to 0, which is then raised to the lower limit. The
        // result is therefore 15 and not the default of 30.
        QTest::newRow("fps no number") << "live/fps" << QVariant(QStringLiteral("fast")) << 15;
        QTest::newRow("kbps above") << "live/videoKbps" << QVariant(100000) << 20000;
        QTest::newRow("kbps zero") << "live/videoKbps" << QVariant(0) << 500;
        QTest::newRow("kbps negative") << "live/videoKbps" << QVariant(-4000) << 500;
        QTest::newRow("kbps no number") << "live/videoKbps" << QVariant(QStringLiteral("lots")) << 500;
    }
    void numbersAreClamped()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, read);
        // Written straight to the store, past the setters, the way a hand-edited file could hold
        // it.
        kavo::settings().setValue(key, stored);
        // Any key other than "live/fps" is read as the bit rate, so rows for a third key need
        // another branch here.
        QCOMPARE(key == QLatin1String("live/fps") ? kavo::liveFps() : kavo::liveVideoKbps(), read);
    }

    void writersStoreValuesUnchanged()
    {
        // Above the reading limit on purpose: the store must hold 100000, while liveVideoKbps()
        // further down returns 20000.
        kavo::setLiveVideoKbps(100000);
        kavo::setSyncFolderPath(QStringLiteral("/srv/sync/Kavo"));
        kavo::setLiveEncoder(QStringLiteral("h264_vaapi"));
        kavo::setLiveRecord(false);

        // Another settings object on the same store sees the raw values at once.
        QSettings other(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio"));
        QCOMPARE(other.value(QStringLiteral("live/videoKbps")).toInt(), 100000);
        QCOMPARE(other.value(QStringLiteral("syncFolder")).toString(), QStringLiteral("/srv/sync/Kavo"));
        QCOMPARE(other.value(QStringLiteral("live/encoder")).toString(), QStringLiteral("h264_vaapi"));
        QCOMPARE(other.value(QStringLiteral("live/record")).toBool(), false);
        QCOMPARE(kavo::liveVideoKbps(), 20000);
        QCOMPARE(kavo::liveRecord(), false);

        // ... and the reverse.
        other.setValue(QStringLiteral("live/encoder"), QStringLiteral("libx264"));
        // Read without a sync() in between, so the functions must not keep a copy of their own.
        QCOMPARE(kavo::liveEncoder(), QStringLiteral("libx264"));
        QCOMPARE(kavo::settings().value(QStringLiteral("live/encoder")).toString(), QStringLiteral("libx264"));
    }

    void storeIsTheUsersIniFile()
    {
        kavo::setLiveShape(QStringLiteral("9:16"));
        // Changes are normally written with a delay; this brings them to disk now.
        kavo::settings().sync();
        // Built from the variable that main() sets, so this also shows that the test uses the
        // temporary folder and not the user's own settings.
        const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Oxeli/Kavo Studio.conf");
        QCOMPARE(kavo::settings().fileName(), expected);
        QSettings file(expected, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("live/shape")).toString(), QStringLiteral("9:16"));
    }

    void readableFromOtherThreads()
    {
        // The export thread reads the encoder while the GUI thread changes
        // settings; every read must give one of the values written.
        const QStringList ids = {QStringLiteral("libx264"), QStringLiteral("h264_nvenc"), QStringLiteral("h264_qsv")};
        // Stored before the readers start. Otherwise an early read could return the default
        // encoder, which is not in the list, and count as bad.
        kavo::setLiveEncoder(ids.first());
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                while (!stop) {
                    // The frame rate is not written during this test, so it must stay at its
                    // default of 30 while other keys change around it. Failures are only counted
                    // here, because QCOMPARE reports by returning from the function it stands in.
                    if (!ids.contains(kavo::liveEncoder()) || kavo::liveFps() != 30)
                        ++bad;
                }
            });
        }
        for (int i = 0; i < 300; ++i) {
            kavo::setLiveEncoder(ids.at(i % ids.size()));
            // Alternates between a value and a null string, so the key changes on every pass.
            kavo::settings().setValue(QStringLiteral("live/shape"), i % 2 ? QStringLiteral("9:16") : QString());
        }
        // Must come before the joins, as the readers loop until they see it. They also use local
        // variables by reference, so they have to end before this function returns.
        stop = true;
        for (auto& reader : readers)
            reader.join();
        QCOMPARE(bad.load(), 0);
    }
};

int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last; the folder is deleted with it.
    QTemporaryDir config;
    // Has to happen before the first QSettings object is made, since Qt works out the user's
    // configuration path once and keeps it.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
