/*
 * Checks how a pasted server address and stream key become a usable target, or none at all.
 * stripInvisible() is tested alone first; then parseStreamTarget() is tested with a fixed key
 * while the address varies, and with a fixed address while the key varies, so a failing row points
 * at one of the two inputs. The tests share no state and need no set order.
 */
#include "core/stream_target.h"

#include <QtTest>

using kavo::parseStreamTarget;
using kavo::stripInvisible;

class TestStreamTarget : public QObject {
    Q_OBJECT

private slots:
    void cleansPastedText_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("plain") << "live_123_abc" << "live_123_abc";
        QTest::newRow("trailing bom, zero-width space inside")
            << QString::fromUtf8("live_\u200B123\uFEFF") << "live_123";
        QTest::newRow("no-break space is dropped, not turned into a space")
            << QString::fromUtf8("ab\u00A0cd") << "abcd";
        QTest::newRow("joiners and word joiner")
            << QString::fromUtf8("k\u200Ce\u200Dy\u2060") << "key";
        // The order of the two steps shows here. Trimming first would stop at the zero-width
        // space, which is not white space, and dropping that afterwards would leave "key " with a
        // space at the end.
        QTest::newRow("white space trimmed after the drop")
            << QString::fromUtf8(" \u00A0\t key \u200B\n") << "key";
        // Only the ends are trimmed.
        QTest::newRow("inner white space kept") << " a b " << "a b";
        QTest::newRow("only invisible characters and spaces")
            << QString::fromUtf8("\u200B \uFEFF\u00A0 \u2060") << "";
    }
    void cleansPastedText()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, cleaned);
        QCOMPARE(stripInvisible(pasted), cleaned);
    }

    void parsesAddresses_data()
    {
        QTest::addColumn<QString>("address");
        // When this is false, the columns after it are not compared.
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("serverUrl");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("tls");

        QTest::newRow("no host") << "rtmp:///app" << false << "" << "" << false;
        QTest::newRow("trailing slash") << "rtmp://host/app/" << true << "rtmp://host/app" << "app" << false;
        QTest::newRow("upper-case scheme, port, doubled slash, query")
            << "RTMPS://host:443//live2?x=1" << true << "rtmps://host:443/live2" << "live2?x=1" << true;
        QTest::newRow("host only") << "rtmp://host" << true << "rtmp://host" << "" << false;
        QTest::newRow("several trailing slashes")
            << "rtmp://host/app/sub///" << true << "rtmp://host/app/sub" << "app/sub" << false;
        // A lone question mark stays in the path, so "app?" and "app" remain different, while the
        // server address drops it.
        QTest::newRow("empty query still marks the path")
            << "rtmp://host/app?" << true << "rtmp://host/app" << "app?" << false;
        // With no name before the query, the path starts directly at the question mark and the
        // slash is gone from both results.
        QTest::newRow("query without a path")
            << "rtmps://host/?k=v&a=b" << true << "rtmps://host" << "?k=v&a=b" << true;
        QTest::newRow("port 0 is left out") << "rtmp://host:0/app" << true << "rtmp://host/app" << "app" << false;
        QTest::newRow("address padded with white space")
            << "  \trtmp://host/live \n" << true << "rtmp://host/live" << "live" << false;
        // Decoding would turn %20 into a real space, and an address with a raw space inside is
        // refused, as a row below shows.
        QTest::newRow("path stays percent-encoded")
            << "rtmp://host/my%20app" << true << "rtmp://host/my%20app" << "my%20app" << false;
        // The brackets keep the colons of the address apart from the one before the port.
        QTest::newRow("IPv6 host keeps its brackets")
            << "rtmp://[::1]:1935/live" << true << "rtmp://[::1]:1935/live" << "live" << false;
        QTest::newRow("IPv6 host without a port")
            << "rtmps://[2001:db8::5]/app" << true << "rtmps://[2001:db8::5]/app" << "app" << true;
        // This row and the next two are complete addresses, refused for their scheme alone; the
        // usable rows all use rtmp or rtmps.
        QTest::newRow("srt") << "srt://host:9000" << false << "" << "" << false;
        QTest::newRow("https") << "https://host/app" << false << "" << "" << false;
        QTest::newRow("http") << "http://host/app" << false << "" << "" << false;
        QTest::newRow("no scheme") << "host/app" << false << "" << "" << false;
        QTest::newRow("space inside") << "rtmp://host/my app" << false << "" << "" << false;
        QTest::newRow("empty") << "" << false << "" << "" << false;
        QTest::newRow("blank") << "   " << false << "" << "" << false;
    }
    void parsesAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, usable);
        QFETCH(QString, serverUrl);
        QFETCH(QString, path);
        QFETCH(bool, tls);

        // The key is valid in every row, so a refusal can only come from the address.
        const auto target = parseStreamTarget(address, QStringLiteral("key"));
        QCOMPARE(target.has_value(), usable);
        // A refused address has no target to look into, so the remaining checks must not run.
        if (!target)
            return;
        QCOMPARE(target->serverUrl, serverUrl);
        QCOMPARE(target->path, path);
        QCOMPARE(target->tls, tls);
        QCOMPARE(target->key, QStringLiteral("key"));
    }

    void cleansTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("padded with invisible characters")
            << QString::fromUtf8("\u00A0live_\u200B42\uFEFF ") << true << "live_42";
        // Nothing is left after cleaning, and a target without a key is refused even though the
        // address is good.
        QTest::newRow("only invisible characters and spaces")
            << QString::fromUtf8(" \u200B\uFEFF ") << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void cleansTheKey()
    {
        QFETCH(QString, key);
        QFETCH(bool, usable);
        QFETCH(QString, cleaned);
        // The address is one that parses, so the key alone decides the result.
        const auto target = parseStreamTarget(QStringLiteral("rtmp://host/app"), key);
        QCOMPARE(target.has_value(), usable);
        if (target)
            QCOMPARE(target->key, cleaned);
    }
};

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestStreamTarget)
#include "tst_stream_target.moc"
