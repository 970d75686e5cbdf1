/*
 * Exercises HttpClient against real local servers: an nginx with TLS and plain listeners, and a
 * Python peer on two ports whose routes hang, stall, cut the connection, redirect, or echo what
 * they were sent. Set-up creates two certificate authorities, the served files and the ports; the
 * tests then name servers by placeholders such as {peer}, which url() turns into addresses.
 * Requests are made in two ways, blocking with request() or handed to the event loop with start(),
 * and many tests use timers that fire inside a blocking wait. The same executable also serves as
 * its own child process, chosen by an environment variable, for the case where the application
 * quits during a request.
 */
#include "core/http_client.h"

#include "support/nginx_server.h"
#include "support/process_helpers.h"
#include "support/test_ca.h"

#include <QtTest>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

using kavo::HttpClient;
using kavo::HttpResponse;
using Headers = HttpClient::Headers;

namespace {

// Only the presence of this variable is tested in main(), so the value given to it doesn't matter.
const char* const kChildSwitch = "KAVO_HTTP_CLIENT_CHILD";

// A file that can't be opened reads as empty, the same as a file with no content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and took the whole of data. Existing content is replaced, and empty
// data succeeds too, since 0 bytes written equals a size of 0.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The echo route lists headers in arrival order; names compared ignoring case.
QStringList echoedHeader(const QJsonObject& echo, const QString& name)
{
    // Returning a list and not a single value lets callers compare with a one-element list, which
    // fails both when the header is missing and when it was sent twice.
    QStringList values;
    // Each entry is a two-element array, name first and value second. If the reply has no
    // "headers" array the loop doesn't run and the list stays empty.
    for (const QJsonValue& pair : echo.value(QStringLiteral("headers")).toArray()) {
        if (pair[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            values << pair[1].toString();
    }
    return values;
}

// In the child: the application is told to quit while a request waits.
int childMain(int argc, char** argv)
{
    // Runs before any test object exists, so the child starts no servers and makes no
    // certificates. It talks to the parent's peer through the full address passed in the
    // environment.
    QCoreApplication app(argc, argv);
    const QUrl url(qEnvironmentVariable("KAVO_CHILD_URL"));
    // Not qApp: with the Gui headers in, it is a cast to QGuiApplication,
    // which this application isn't.
    QTimer::singleShot(0, &app, [url, &app] {
        // The zero timer puts this code inside app.exec(), because quit() has no effect before an
        // event loop runs. The quit timer must be armed before request(), which blocks here until
        // the request ends. At 300 ms the quit arrives, well short of the 30 s timeout, so the
        // printed error comes from the quit and not from the deadline.
        HttpClient client;
        QTimer::singleShot(300, &app, &QCoreApplication::quit);
        const HttpResponse response = client.request("GET", url, {}, {}, 30);
        // The parent compares this output as a whole, so its format and the expected text in
        // quittingTheApplicationInterrupts() have to change together.
        std::printf("status=%d\nerror=%s\ncancelled=%d\n", response.status, response.error.toUtf8().constData(),
                    int(response.cancelled));
        std::fflush(stdout);
    });
    return app.exec();
}

}  // namespace

// One instance is shared by all tests, so servers, ports and files are set up once in
// initTestCase(). QtTest finds the tests through the private slots and calls a slot ending in
// _data to fill the rows for the slot of the same name. The checking macros return from the
// current function when they fail, so code after a failed check isn't run.
class TestHttpClient : public QObject {
    Q_OBJECT

private:
    // Declared before the servers and so destroyed after them: members go in reverse order, and
    // nginx reads its certificates and files from this directory.
    QTemporaryDir dir_ = kavo::test::makeTempDir();
    kavo::test::TestCa ca_;
    kavo::test::TestCa untrustedCa_;
    kavo::test::NginxServer nginx_;
    kavo::test::ServerProcess peer_;
    // A port of 0 means none was found, which initTestCase() treats as a failure. No server is
    // ever started on closed_, so connecting there is refused.
    quint16 https_ = 0, untrusted_ = 0, plain_ = 0, peer1_ = 0, peer2_ = 0, closed_ = 0;
    // The bytes of www/big.bin, kept in memory so that downloaded bodies can be compared with
    // them.
    QByteArray big_;

    // "{https}/x" and friends name the test's servers.
    QUrl url(QString text) const
    {
        // The closing brace is part of each placeholder, so replacing "{peer}" leaves "{peer2}"
        // alone. Text without placeholders passes through unchanged.
        text.replace(QLatin1String("{https}"), QStringLiteral("https://127.0.0.1:%1").arg(https_));
        text.replace(QLatin1String("{untrusted}"), QStringLiteral("https://127.0.0.1:%1").arg(untrusted_));
        text.replace(QLatin1String("{plain}"), QStringLiteral("http://127.0.0.1:%1").arg(plain_));
        text.replace(QLatin1String("{peer}"), QStringLiteral("http://127.0.0.1:%1").arg(peer1_));
        text.replace(QLatin1String("{peer2}"), QStringLiteral("http://127.0.0.1:%1").arg(peer2_));
        text.replace(QLatin1String("{closed}"), QStringLiteral("http://127.0.0.1:%1").arg(closed_));
        return QUrl(text);
    }

    // Asks the first peer for its list of requests to /record. One process serves both peer ports,
    // and the list covers both. The list grows over the whole run, so tests compare its size
    // before and after and don't expect a fixed number. A reply that isn't a JSON array comes back
    // as an empty one.
    QJsonArray recorded()
    {
        HttpClient client;
        return QJsonDocument::fromJson(client.request("GET", url(QStringLiteral("{peer}/recorded")), {}, {}, 10).body)
            .array();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QDir d(dir_.path());
        QVERIFY(d.mkpath(QStringLiteral("ca")) && d.mkpath(QStringLiteral("other-ca")) && d.mkpath(QStringLiteral("www")));
        QString error;
        QVERIFY2(ca_.create(d.filePath(QStringLiteral("ca")), &error), qPrintable(error));
        QVERIFY2(untrustedCa_.create(d.filePath(QStringLiteral("other-ca")), &error), qPrintable(error));
        // Only the first authority is trusted. The second is left out on purpose of this call, so
        // that the {untrusted} server presents a certificate that must be rejected.
        ca_.trustInThisProcess();

        big_.resize(8 * 1024 * 1024);
        // The index has to be a 64-bit type: near the end i * 7919 is about 66 billion, far beyond
        // an int. The shift and the cut to one byte give 0x00, 0xDD, 0xBB for i = 0, 1, 2, a
        // pattern that repeats after 2048 bytes, so lost or shifted data is likely to show up in a
        // comparison.
        for (qsizetype i = 0; i < big_.size(); ++i)
            big_[i] = char((i * 7919) >> 3);
        QVERIFY(writeFile(d.filePath(QStringLiteral("www/big.bin")), big_));
        QVERIFY(writeFile(d.filePath(QStringLiteral("www/small.txt")), "hello over tls\n"));
        QVERIFY(writeFile(d.filePath(QStringLiteral("www/empty.txt")), {}));

        https_ = kavo::test::freePort();
        untrusted_ = kavo::test::freePort();
        plain_ = kavo::test::freePort();
        peer1_ = kavo::test::freePort();
        peer2_ = kavo::test::freePort();
        closed_ = kavo::test::freePort();
        QVERIFY(https_ && untrusted_ && plain_ && peer1_ && peer2_ && closed_);

        kavo::test::NginxServer::Config config;
        // The three ports fill %1 to %3 one at a time, as arg() replaces the lowest marker left.
        // The five strings then go in with a single call, filling %4 to %8 in the order given:
        // certificate and key of the trusted server, certificate of the untrusted one, the
        // directory, and last the untrusted key. Replacing them together means a percent sign in a
        // path can't be taken for a marker. The /big-404 route answers 404 with the 8 MiB file as
        // its error page.
        config.http = QStringLiteral(R"(
  server {
    listen 127.0.0.1:%1 ssl;
    ssl_certificate %4;
    ssl_certificate_key %5;
    root %7/www;
    location = /missing.json { default_type application/json; return 404 '{"error":"not found"}'; }
    location = /to-http { return 302 http://127.0.0.1:%3/small.txt; }
    location = /moved { return 302 /small.txt; }
    location = /big-404 { error_page 404 /big.bin; return 404; }
  }
  server {
    listen 127.0.0.1:%2 ssl;
    ssl_certificate %6;
    ssl_certificate_key %8;
    root %7/www;
  }
  server {
    listen 127.0.0.1:%3;
    root %7/www;
  }
)")
                          .arg(https_)
                          .arg(untrusted_)
                          .arg(plain_)
                          .arg(ca_.serverCertPath, ca_.serverKeyPath, untrustedCa_.serverCertPath, dir_.path(),
                               untrustedCa_.serverKeyPath);
        QVERIFY2(nginx_.start(d.filePath(QStringLiteral("nginx")), config, {https_, untrusted_, plain_}, &error),
                 qPrintable(error));

        const QString python = kavo::test::findProgram(QStringLiteral("python3"));
        QVERIFY(!python.isEmpty());
        // KAVO_SOURCE_DIR must be a string literal set by the build, because it is joined to the
        // script's path by the preprocessor and compiler. Both ports go to one process, which is
        // what lets recorded() report requests that arrived on either.
        QVERIFY2(peer_.start(python,
                             {QStringLiteral(KAVO_SOURCE_DIR "/tests/support/http_peer.py"), QString::number(peer1_),
                              QString::number(peer2_)},
                             {peer1_, peer2_}, &error),
                 qPrintable(error));
    }

    void cleanupTestCase()
    {
        peer_.stop();
        nginx_.stop();
    }

    void request_data()
    {
        // Values in a row must follow the order and exact types of these columns. A bare string
        // literal is stored as a QString, which is why the byte array columns need an explicit
        // QByteArray.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("cancelAfterMs");  // -1: never
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");      // "*": any non-empty text
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QByteArray>("bodyHas");
        QTest::addColumn<QByteArray>("header");  // looked up lower-cased
        QTest::addColumn<QByteArray>("headerValue");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");

        // An empty error means the text must be empty, while an empty bodyHas or header means that
        // part isn't checked.
        QTest::newRow("TLS with the trusted authority")
            << QByteArray("GET") << "{https}/small.txt" << 10 << -1 << 200 << "" << false
            << QByteArray("hello over tls") << QByteArray("content-type") << QByteArray("text/plain") << 0 << 5000;
        // An HTTP error status is still an answer: error stays empty and the body is kept.
        // Failures to get an answer at all are the ones reported with status 0 and a text.
        QTest::newRow("404 keeps its JSON body and no error")
            << QByteArray("GET") << "{https}/missing.json" << 10 << -1 << 404 << "" << false
            << QByteArray(R"({"error":"not found"})") << QByteArray("content-type") << QByteArray("application/json")
            << 0 << 5000;
        // The 302 itself becomes the answer, with its target still readable in the location
        // header. url() can be used here because initTestCase() has already chosen the ports by
        // the time QtTest asks for rows.
        QTest::newRow("https to http redirect is not followed")
            << QByteArray("GET") << "{https}/to-http" << 10 << -1 << 302 << "" << false << QByteArray()
            << QByteArray("location") << url(QStringLiteral("{plain}/small.txt")).toEncoded() << 0 << 5000;
        QTest::newRow("redirect within https is followed")
            << QByteArray("GET") << "{https}/moved" << 10 << -1 << 200 << "" << false << QByteArray("hello over tls")
            << QByteArray() << QByteArray() << 0 << 5000;
        QTest::newRow("certificate of another authority")
            << QByteArray("GET") << "{untrusted}/small.txt" << 10 << -1 << 0 << "*" << false << QByteArray()
            << QByteArray() << QByteArray() << 0 << 5000;
        QTest::newRow("nothing listens")
            << QByteArray("GET") << "{closed}/" << 10 << -1 << 0 << "*" << false << QByteArray() << QByteArray()
            << QByteArray() << 0 << 5000;
        // The lower bound is 900 ms and not 1000, which leaves room for a timer that fires
        // slightly early. The upper bound leaves room for a slow machine.
        QTest::newRow("timeout of 1 s")
            << QByteArray("GET") << "{peer}/hang" << 1 << -1 << 0 << "The request timed out." << false
            << QByteArray() << QByteArray() << QByteArray() << 900 << 4000;
        // Receiving the headers doesn't stop the clock, and the status that came with them is
        // dropped: the result is 0, as when nothing arrived.
        QTest::newRow("timeout after the headers arrived")
            << QByteArray("GET") << "{peer}/hang-after-head" << 1 << -1 << 0 << "The request timed out." << false
            << QByteArray() << QByteArray() << QByteArray() << 900 << 4000;
        QTest::newRow("connection cut before the body ends")
            << QByteArray("GET") << "{peer}/cut" << 10 << -1 << 0 << "*" << false << QByteArray() << QByteArray()
            << QByteArray() << 0 << 5000;
        // The cancel comes at 200 ms while the timeout is 30 s, so an end between 150 and 4000 ms
        // can only be due to the cancel.
        QTest::newRow("cancel from inside the wait")
            << QByteArray("GET") << "{peer}/hang" << 30 << 200 << 0 << "*" << true << QByteArray() << QByteArray()
            << QByteArray() << 150 << 4000;
        QTest::newRow("a repeated header keeps both values, the later last")
            << QByteArray("GET") << "{peer}/dup" << 10 << -1 << 200 << "" << false << QByteArray("{}")
            << QByteArray("x-dup") << QByteArray("first, second") << 0 << 5000;
        QTest::newRow("mixed-case header name")
            << QByteArray("GET") << "{peer}/dup" << 10 << -1 << 200 << "" << false << QByteArray()
            << QByteArray("x-mixed-case") << QByteArray("Kept") << 0 << 5000;
        QTest::newRow("custom verb")
            << QByteArray("FROB") << "{peer}/echo" << 10 << -1 << 200 << "" << false
            << QByteArray(R"("method": "FROB")") << QByteArray() << QByteArray() << 0 << 5000;
    }
    void request()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, address);
        QFETCH(int, timeout);
        QFETCH(int, cancelAfterMs);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, cancelled);
        QFETCH(QByteArray, bodyHas);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, headerValue);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);

        // Each row twice: waited for, and started with its answer handed to
        // the event loop.
        for (const bool started : {false, true}) {
        HttpClient client;
        // Armed before the request begins, since the blocking form doesn't return until it ends.
        // The timer then fires from the event loop that runs inside the wait, or from
        // QTRY_VERIFY_WITH_TIMEOUT in the started form.
        if (cancelAfterMs >= 0)
            QTimer::singleShot(cancelAfterMs, [&client] { client.cancel(); });
        QElapsedTimer clock;
        clock.start();
        HttpResponse response;
        if (started) {
            bool answered = false;
            client.start(method, url(address), {}, {}, timeout, [&](const HttpResponse& r) {
                response = r;
                answered = true;
            });
            // The callback must not run before start() has returned, even if the request fails at
            // once, as it may when nothing listens.
            QVERIFY(!answered);
            QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        } else {
            response = client.request(method, url(address), {}, {}, timeout);
        }
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(response.status, status);
        if (error == QLatin1String("*"))
            QVERIFY2(!response.error.isEmpty(), "expected an error text");
        else
            QCOMPARE(response.error, error);
        QCOMPARE(response.cancelled, cancelled);
        // Every byte array contains the empty one, so rows without an expected body pass here.
        QVERIFY2(response.body.contains(bodyHas), response.body.constData());
        if (!header.isEmpty())
            QCOMPARE(response.headers.value(header), headerValue);
        // Callers look headers up by lower-case name, so every key has to be stored that way,
        // whatever spelling the server used.
        for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
            QCOMPARE(it.key(), it.key().toLower());
        QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
        }
    }

    // A started request's answer is handed over while a wait that began
    // after it still runs, and never from inside start() or cancel().
    void startedRequestsWaitForNoOtherWait()
    {
        HttpClient client;
        HttpClient other;
        HttpResponse answer;
        bool answered = false;
        bool otherStillWaiting = false;
        bool inside = true;
        // inside is true except during the other client's blocking wait. The callback stores its
        // opposite, so otherStillWaiting becomes true only if the answer arrives in the middle of
        // that wait; an answer from within start(), or after the wait has returned, leaves it
        // false.
        client.start("GET", url(QStringLiteral("{peer}/echo?started")), {}, {}, 10, [&](const HttpResponse& r) {
            answer = r;
            answered = true;
            otherStillWaiting = !inside;
        });
        inside = false;
        const HttpResponse slow = other.request("GET", url(QStringLiteral("{peer}/slow?ms=1500")), {}, {}, 10);
        inside = true;
        QCOMPARE(slow.status, 200);
        QVERIFY(answered);
        QVERIFY(otherStillWaiting);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value(QStringLiteral("path")).toString(), QStringLiteral("/echo?started"));

        // cancel() ends a started request; its answer comes afterwards.
        bool cancelledAnswer = false;
        client.start("GET", url(QStringLiteral("{peer}/hang")), {}, {}, 30, [&](const HttpResponse& r) {
            cancelledAnswer = r.cancelled && r.status == 0;
            answered = true;
        });
        // Still true from the first request, so it has to be cleared before it can tell anything
        // about the cancelled one.
        answered = false;
        QTest::qWait(50);
        client.cancel();
        // The cancelled answer must not be delivered from inside cancel(). It comes on a later
        // turn of the event loop, which the next check runs.
        QVERIFY(!answered);
        QTRY_VERIFY(answered);
        QVERIFY(cancelledAnswer);
    }

    // A client destroyed before the answer takes the call with it: the owner
    // it would reach is going away.
    void startedRequestDiesWithItsClient()
    {
        int calls = 0;
        {
            HttpClient client;
            client.start("GET", url(QStringLiteral("{peer}/slow?ms=200")), {}, {}, 10,
                         [&calls](const HttpResponse&) { ++calls; });
        }
        // Here the callback deletes the very client that is calling it, so the client must not
        // touch its own members after the callback returns.
        auto* client = new HttpClient;
        client->start("GET", url(QStringLiteral("{peer}/echo")), {}, {}, 10, [&](const HttpResponse&) {
            ++calls;
            delete client;
            client = nullptr;
        });
        HttpClient other;
        // The wait of 600 ms outlasts the 200 ms request of the destroyed client, so a callback
        // that had survived would have been counted by now. The expected total of 1 is then 0 from
        // the first client and 1 from the second.
        QCOMPARE(other.request("GET", url(QStringLiteral("{peer}/slow?ms=600")), {}, {}, 10).status, 200);
        QTRY_VERIFY(!client);
        QCOMPARE(calls, 1);
    }

    void jsonOfTheBody_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("errorField");
        // errorField holds two expectations: the text of the "error" member, and, when it is
        // empty, that the whole object is empty. Text that isn't JSON and a request that got no
        // answer both give an empty object and no failure.
        QTest::newRow("object") << "{https}/missing.json" << "not found";
        QTest::newRow("not JSON") << "{https}/small.txt" << "";
        QTest::newRow("no body") << "{closed}/" << "";
    }
    void jsonOfTheBody()
    {
        QFETCH(QString, address);
        QFETCH(QString, errorField);
        HttpClient client;
        const QJsonObject json = client.request("GET", url(address), {}, {}, 10).json();
        QCOMPARE(json.value(QStringLiteral("error")).toString(), errorField);
        QCOMPARE(json.isEmpty(), errorField.isEmpty());
    }

    void sendsMethodHeadersAndBody()
    {
        HttpClient client;
        const Headers headers = {{"X-Custom", "one"}, {"Accept-Language", "de"}};
        // The last two bytes are the UTF-8 form of one letter. They show that the body is sent as
        // raw bytes, and since they are valid UTF-8 the peer can return them inside JSON.
        const QByteArray body = QByteArray("payload \xc3\xbc");
        const HttpResponse response = client.request("PUT", url(QStringLiteral("{peer}/echo?a=1")), headers, body, 10);
        QCOMPARE(response.status, 200);
        const QJsonObject echo = response.json();
        QCOMPARE(echo.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
        QCOMPARE(echo.value(QStringLiteral("path")).toString(), QStringLiteral("/echo?a=1"));
        QCOMPARE(echo.value(QStringLiteral("body")).toString(), QString::fromUtf8(body));
        QCOMPARE(echoedHeader(echo, QStringLiteral("X-Custom")), QStringList{QStringLiteral("one")});
        QCOMPARE(echoedHeader(echo, QStringLiteral("Accept-Language")), QStringList{QStringLiteral("de")});
    }

    void postsForms()
    {
        HttpClient client;
        const HttpClient::FormFields fields = {
            {QStringLiteral("q"), QStringLiteral("a b&c=d")},
            {QString::fromUtf8("ключ"), QString::fromUtf8("ü+")},
            {QStringLiteral("plain"), QStringLiteral("A-z_0.9~")},
            {QStringLiteral("empty"), QString()},
        };
        const QJsonObject echo = client.postForm(url(QStringLiteral("{peer}/echo")), fields, 10).json();
        QCOMPARE(echo.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        // Fields keep the order they were given in, and names are encoded like values. A space
        // becomes %20, a literal plus becomes %2B because form decoders read a bare plus as a
        // space, and the characters in "A-z_0.9~" stay as they are. An empty value still sends its
        // name and the equals sign.
        QCOMPARE(echo.value(QStringLiteral("body")).toString(),
                 QStringLiteral("q=a%20b%26c%3Dd&%D0%BA%D0%BB%D1%8E%D1%87=%C3%BC%2B&plain=A-z_0.9~&empty="));
        QCOMPARE(echoedHeader(echo, QStringLiteral("Content-Type")),
                 QStringList{QStringLiteral("application/x-www-form-urlencoded")});
        QCOMPARE(echoedHeader(echo, QStringLiteral("Accept")), QStringList{QStringLiteral("application/json")});
    }

    void postsJson_data()
    {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("contentType");
        // With no content type from the caller the JSON default is added. In the other rows the
        // caller's own value wins in whatever case its name is written.
        QTest::newRow("none given") << Headers{{"X-Other", "1"}} << "application/json";
        QTest::newRow("lower-case name kept")
            << Headers{{"content-type", "application/vnd.api+json"}} << "application/vnd.api+json";
        QTest::newRow("canonical name kept") << Headers{{"Content-Type", "text/json"}} << "text/json";
        QTest::newRow("any spelling kept") << Headers{{"CONTENT-TYPE", "text/x-json"}} << "text/x-json";
    }
    void postsJson()
    {
        QFETCH(Headers, headers);
        QFETCH(QString, contentType);
        HttpClient client;
        const QJsonObject object{{QStringLiteral("model"), QStringLiteral("m")}, {QStringLiteral("n"), 2}};
        const QJsonObject echo = client.postJson(url(QStringLiteral("{peer}/echo")), headers, object, 10).json();
        // Comparing with a one-element list also proves that the default wasn't sent next to the
        // caller's value.
        QCOMPARE(echoedHeader(echo, QStringLiteral("Content-Type")), QStringList{contentType});
        // QJsonObject keeps its keys sorted, so this exact text is stable: "model" comes before
        // "n" however the object was built.
        QCOMPARE(echo.value(QStringLiteral("body")).toString(), QStringLiteral(R"({"model":"m","n":2})"));
    }

    void credentialsStayWithTheirOrigin_data()
    {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reached");
        // The two peers share a host and differ only in port, which is enough to make them
        // different origins. Where the redirect is refused, the expected status is the 302 itself.
        QTest::newRow("no credentials: cross-origin redirect followed")
            << Headers{{"X-Plain", "1"}} << "{peer2}/record" << 200 << true;
        QTest::newRow("API key: cross-origin redirect not followed")
            << Headers{{"x-api-key", "sk-secret"}} << "{peer2}/record" << 302 << false;
        QTest::newRow("Authorization: cross-origin redirect not followed")
            << Headers{{"Authorization", "Bearer sk-secret"}} << "{peer2}/record" << 302 << false;
        QTest::newRow("API key: same-origin redirect followed")
            << Headers{{"x-api-key", "sk-secret"}} << "{peer}/record" << 200 << true;
    }
    void credentialsStayWithTheirOrigin()
    {
        QFETCH(Headers, headers);
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(bool, reached);
        const qsizetype before = recorded().size();
        HttpClient client;
        QUrl redirect = url(QStringLiteral("{peer}/redirect"));
        // The target is percent-encoded because it is a whole address placed inside a query value.
        redirect.setQuery(QStringLiteral("to=") + QString::fromLatin1(QUrl::toPercentEncoding(url(target).toString())));
        const HttpResponse response = client.request("GET", redirect, headers, {}, 10);
        QCOMPARE(response.status, status);
        const QJsonArray after = recorded();
        // The status alone doesn't prove where the request went, so the peer's own list is checked
        // too: it must grow by one when the target was reached and stay the same otherwise.
        QCOMPARE(after.size(), before + (reached ? 1 : 0));
        // A request that did reach a foreign origin carried no credentials.
        if (reached && target.startsWith(QLatin1String("{peer2}")))
            QVERIFY(!after.last().toObject().contains(QStringLiteral("x-api-key")) &&
                    !after.last().toObject().contains(QStringLiteral("authorization")));
    }

    // A 307 or 308 sends the body again to wherever it points, and a form
    // body may be a sign-in code or a refresh token: such a request follows
    // only redirects within its own origin.
    void bodiesStayWithTheirOrigin_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("redirect");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reached");
        // A refused redirect is handed back as the answer, so the expected status equals the
        // redirect code. The followed one ends with the 200 of its target.
        QTest::newRow("307 to another origin not followed") << "{peer2}/record" << 307 << 307 << false;
        QTest::newRow("308 to another origin not followed") << "{peer2}/record" << 308 << 308 << false;
        // (A 302 turns the POST into a GET: the body isn't sent again.)
        QTest::newRow("302 within the origin followed") << "{peer}/record" << 302 << 200 << true;
    }
    void bodiesStayWithTheirOrigin()
    {
        QFETCH(QString, target);
        QFETCH(int, redirect);
        QFETCH(int, status);
        QFETCH(bool, reached);
        const qsizetype before = recorded().size();
        HttpClient client;
        QUrl moved = url(QStringLiteral("{peer}/redirect"));
        moved.setQuery(QStringLiteral("status=%1&to=").arg(redirect)
                       + QString::fromLatin1(QUrl::toPercentEncoding(url(target).toString())));
        const HttpResponse response = client.postForm(
            moved, {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                    {QStringLiteral("refresh_token"), QStringLiteral("rt-secret")}}, 10);
        // Not a QCOMPARE, so that a mismatch prints the client's error text.
        QVERIFY2(response.status == status, qPrintable(response.error));
        const QJsonArray after = recorded();
        QCOMPARE(after.size(), before + (reached ? 1 : 0));
    }

    void nestedRequestsKeepTheirOwnAnswers()
    {
        HttpClient client;
        HttpResponse inner;
        // The timer fires inside the outer wait, so the inner request starts and finishes on the
        // same client while the outer one, held for 600 ms, is still open. Each call must return
        // its own path, which fails if the client keeps a single shared answer.
        QTimer::singleShot(50, [&] { inner = client.request("GET", url(QStringLiteral("{peer}/echo?inner")), {}, {}, 10); });
        const HttpResponse outer = client.request("GET", url(QStringLiteral("{peer}/slow?ms=600")), {}, {}, 10);
        QCOMPARE(inner.status, 200);
        QCOMPARE(inner.json().value(QStringLiteral("path")).toString(), QStringLiteral("/echo?inner"));
        QCOMPARE(outer.status, 200);
        QCOMPARE(outer.json().value(QStringLiteral("path")).toString(), QStringLiteral("/slow?ms=600"));
        QVERIFY(!outer.cancelled && !inner.cancelled);
    }

    void answerHeldPastItsDeadlineIsNoTimeout_data()
    {
        QTest::addColumn<bool>("sameClient");
        QTest::newRow("inner request on a second client") << false;
        QTest::newRow("inner request on the same client") << true;
    }
    void answerHeldPastItsDeadlineIsNoTimeout()
    {
        // The outer answer arrives at once, but its wait can only end once the
        // inner request started inside it has, well past the outer deadline.
        QFETCH(bool, sameClient);
        HttpClient client;
        HttpClient other;
        HttpClient& innerClient = sameClient ? client : other;
        HttpResponse inner;
        QTimer::singleShot(0, [&] {
            inner = innerClient.request("GET", url(QStringLiteral("{peer}/slow?ms=2500")), {}, {}, 10);
        });
        // The outer deadline is 1 s while the inner request takes 2.5 s. The zero timer fires as
        // soon as the outer wait runs its event loop, so control returns to the outer call about
        // 1.5 s late. Its answer had already arrived and must win over the expired deadline.
        const HttpResponse outer = client.request("GET", url(QStringLiteral("{peer}/echo?outer")), {}, {}, 1);
        QCOMPARE(inner.status, 200);
        QCOMPARE(outer.error, QString());
        QCOMPARE(outer.status, 200);
        QCOMPARE(outer.json().value(QStringLiteral("path")).toString(), QStringLiteral("/echo?outer"));
        QVERIFY(!outer.cancelled);
    }

    // A body is kept up to the request's limit; beyond it the request fails
    // with a sentence (announced or not), and a reader that finds the answer
    // whole ends the request early as answered.
    void readingWithinALimit_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tooLarge");
        // The limit equals the size of the file, 8388608 bytes, which shows that a body of exactly
        // the limit is accepted.
        QTest::newRow("8 MiB within 8 MiB") << "{https}/big.bin" << qint64(8 << 20) << 200 << false;
        QTest::newRow("8 MiB over 1 MiB") << "{https}/big.bin" << qint64(1 << 20) << 0 << true;
        QTest::newRow("an error body counts too") << "{https}/big-404" << qint64(1 << 20) << 0 << true;
        QTest::newRow("no limit") << "{https}/big.bin" << qint64(-1) << 200 << false;
    }
    void readingWithinALimit()
    {
        QFETCH(QString, address);
        QFETCH(qint64, limit);
        QFETCH(int, status);
        QFETCH(bool, tooLarge);
        HttpClient client;
        kavo::HttpReading reading;
        reading.maxBytes = limit;
        const HttpResponse response = client.request("GET", url(address), {}, {}, 30, reading);
        QCOMPARE(response.status, status);
        QCOMPARE(response.tooLarge, tooLarge);
        // The text names 1 MiB outright because both rows that go over use that limit.
        QCOMPARE(response.error, tooLarge ? QStringLiteral("The answer was larger than 1 MiB.") : QString());
        // A body that went over the limit is dropped whole; the part read so far isn't returned.
        QCOMPARE(response.body, tooLarge ? QByteArray() : big_);

        // Whole at its first mebibyte: the rest is never waited for.
        reading.maxBytes = -1;
        QByteArray seenType;
        // Called with the body received so far and its content type. Returning true ends the
        // request as a success with what has been read.
        reading.complete = [&](const QByteArray& body, const QByteArray& contentType) {
            seenType = contentType;
            return body.size() >= (1 << 20);
        };
        const HttpResponse early = client.request("GET", url(QStringLiteral("{https}/big.bin")), {}, {}, 30, reading);
        QCOMPARE(early.status, 200);
        // The exact size depends on how the data arrives in pieces, so only bounds are checked: at
        // least the 1 MiB asked for, and less than the full 8 MiB, which shows the rest wasn't
        // read.
        QVERIFY(early.body.size() >= (1 << 20) && early.body.size() < big_.size());
        QVERIFY(big_.startsWith(early.body));
        // Without this check the next comparison would also pass if both values were empty.
        QVERIFY(!early.headers.value("content-type").isEmpty());
        QCOMPARE(seenType, early.headers.value("content-type"));
    }

    // A started request returns at once and answers from the event loop;
    // cancel() ends it with its done still called, and a client that goes
    // first never calls it.
    void startedRequestsAnswerFromTheEventLoop()
    {
        HttpClient client;
        QList<HttpResponse> answers;
        client.start("GET", url(QStringLiteral("{peer}/slow?ms=300")), {}, {}, 10, {},
                     [&](const HttpResponse& r) { answers << r; });
        kavo::HttpClient::FormFields fields{{QStringLiteral("a b"), QStringLiteral("c")}};
        client.startForm(url(QStringLiteral("{peer}/echo")), fields, 10, {}, [&](const HttpResponse& r) { answers << r; });
        // Neither call may answer before the event loop runs, which first happens in the wait
        // below.
        QVERIFY(answers.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return answers.size() == 2; }, 20000));
        // The form was started second but answers first, so two started requests on one client run
        // side by side and their answers come in order of arrival.
        QCOMPARE(answers.at(0).status, 200); // the echo, without waiting for the slow one
        QCOMPARE(answers.at(0).json().value(QStringLiteral("path")).toString(), QStringLiteral("/echo"));
        QCOMPARE(answers.at(1).json().value(QStringLiteral("path")).toString(), QStringLiteral("/slow?ms=300"));

        answers.clear();
        client.start("GET", url(QStringLiteral("{peer}/hang")), {}, {}, 30, {}, [&](const HttpResponse& r) { answers << r; });
        QTimer::singleShot(100, [&] { client.cancel(); });
        QVERIFY(QTest::qWaitFor([&] { return answers.size() == 1; }, 20000));
        QVERIFY(answers.first().cancelled);
        QCOMPARE(answers.first().status, 0);

        bool called = false;
        {
            HttpClient gone;
            gone.start("GET", url(QStringLiteral("{peer}/hang")), {}, {}, 30, {}, [&](const HttpResponse&) { called = true; });
        }
        // The client is already destroyed. Running the event loop for a while gives a leftover
        // callback the chance to fire and be seen.
        QTest::qWait(200);
        QVERIFY(!called);
    }

    void cancelAbortsEveryWaitingRequest()
    {
        HttpClient client;
        HttpResponse inner;
        QTimer::singleShot(50, [&] {
            // Has to be set up before the inner request, which blocks this lambda. The cancel then
            // comes about 150 ms after the start, with both requests waiting, one nested in the
            // other.
            QTimer::singleShot(100, [&] { client.cancel(); });
            inner = client.request("GET", url(QStringLiteral("{peer}/hang")), {}, {}, 30);
        });
        QElapsedTimer clock;
        clock.start();
        const HttpResponse outer = client.request("GET", url(QStringLiteral("{peer}/hang")), {}, {}, 30);
        // Both requests allow 30 s, so ending within 5 s shows that the cancel ended them and not
        // their timeouts.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(inner.cancelled && outer.cancelled);
        QCOMPARE(inner.status, 0);
        QCOMPARE(outer.status, 0);

        // A cancel with nothing running doesn't touch the next request.
        client.cancel();
        const HttpResponse next = client.request("GET", url(QStringLiteral("{peer}/echo")), {}, {}, 10);
        QCOMPARE(next.status, 200);
        QVERIFY(!next.cancelled);
    }

    void ownerGoneInsideTheWait_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("request") << false;
        QTest::newRow("download to a file") << true;
    }
    void ownerGoneInsideTheWait()
    {
        // A dialog that owns a client may be closed and deleted by an event
        // handled inside the wait; the waiting call must come back cleanly.
        QFETCH(bool, download);
        QTemporaryDir out = kavo::test::makeTempDir();
        auto* client = new HttpClient;
        QTimer::singleShot(200, [&client] {
            delete client;
            client = nullptr;
        });
        // The timer's lambda sets client to null, so the call is made through this copy of the
        // pointer. Nothing may be called through it once the wait has returned, as the object is
        // gone by then.
        HttpClient* const caller = client;
        QElapsedTimer clock;
        clock.start();
        if (download) {
            QString message;
            QVERIFY(!caller->getToFile(url(QStringLiteral("{peer}/hang")), out.filePath(QStringLiteral("file.bin")),
                                       &message));
            QVERIFY(!message.isEmpty());
            // The download must also clean up when its client is deleted halfway: neither a
            // partial target nor a hidden temporary file may remain.
            QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        } else {
            const HttpResponse response = caller->request("GET", url(QStringLiteral("{peer}/hang")), {}, {}, 30);
            QCOMPARE(response.status, 0);
            // For the caller, the deletion of the client looks like a cancel, with status 0 and an
            // error text.
            QVERIFY(response.cancelled);
            QVERIFY(!response.error.isEmpty());
        }
        QVERIFY(clock.elapsed() < 5000);
        // A null pointer proves that the deletion really happened during the wait and not after
        // it.
        QVERIFY(!client);
    }

    void quittingTheApplicationInterrupts()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A separate process is used because the quit would otherwise reach the event loop of the
        // test run itself.
        env.insert(QString::fromLatin1(kChildSwitch), QStringLiteral("1"));
        env.insert(QStringLiteral("KAVO_CHILD_URL"), url(QStringLiteral("{peer}/hang")).toString());
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // This limit of 20 s is shorter than the child's 30 s request timeout, so a quit that
        // fails to interrupt the request fails here.
        QVERIFY(child.waitForFinished(20000));
        // Unlike cancel(), a quitting application leaves cancelled at 0 and gives a text of its
        // own.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
                 QStringLiteral("status=0\nerror=The request was interrupted.\ncancelled=0\n"));
    }

    void downloadsToFile_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("missingFolder");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");  // "*": any non-empty text
        QTest::addColumn<QString>("expectFrom");  // file under www the result must equal

        // In the failing rows the error column is a part of the expected message, not the whole of
        // it.
        QTest::newRow("large file") << "{https}/big.bin" << false << true << "" << "big.bin";
        QTest::newRow("redirect within https") << "{https}/moved" << false << true << "" << "small.txt";
        // A download with no content counts as a failure even though the status is 200, and the
        // existing file is kept.
        QTest::newRow("empty 200") << "{https}/empty.txt" << false << false << "HTTP 200" << "";
        QTest::newRow("302 to http") << "{https}/to-http" << false << false << "HTTP 302" << "";
        QTest::newRow("404") << "{https}/missing.json" << false << false << "HTTP 404" << "";
        QTest::newRow("404 with a body larger than the read buffer")
            << "{https}/big-404" << false << false << "HTTP 404" << "";
        QTest::newRow("cut short") << "{peer}/cut" << false << false << "*" << "";
        QTest::newRow("untrusted certificate") << "{untrusted}/small.txt" << false << false << "*" << "";
        QTest::newRow("folder missing") << "{https}/small.txt" << true << false << "No such file or directory" << "";
    }
    void downloadsToFile()
    {
        QFETCH(QString, address);
        QFETCH(bool, missingFolder);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(QString, expectFrom);

        QTemporaryDir out = kavo::test::makeTempDir();
        // The folder "gone" is never created. The download must not create it either, which the
        // empty listing at the end confirms.
        const QString path = missingFolder ? out.filePath(QStringLiteral("gone/file.bin")) : out.filePath(QStringLiteral("file.bin"));
        if (!missingFolder)
            QVERIFY(writeFile(path, "previous content"));

        HttpClient client;
        // A marker value: a successful download must leave the caller's message as it was, and a
        // failed one must replace it.
        QString message = QStringLiteral("untouched");
        QCOMPARE(client.getToFile(url(address), path, &message), ok);
        if (ok) {
            QCOMPARE(message, QStringLiteral("untouched"));
            QVERIFY(readAll(path) == readAll(dir_.filePath(QStringLiteral("www/") + expectFrom)));
        } else {
            if (error == QLatin1String("*"))
                QVERIFY(!message.isEmpty() && message != QLatin1String("untouched"));
            else
                QVERIFY2(message.contains(error), qPrintable(message));
            // A failed download must leave the old file as it was, so new data may replace the
            // target only once it is complete.
            if (!missingFolder)
                QCOMPARE(readAll(path), QByteArray("previous content"));
        }
        // No temporary file is left beside the target.
        const QStringList left = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left, missingFolder ? QStringList() : QStringList{QStringLiteral("file.bin")});
    }

    void shortWriteLeavesNothingBehind()
    {
        // A file size limit makes the disk "full" after 1 MiB for this process.
        QTemporaryDir out = kavo::test::makeTempDir();
        const QString path = out.filePath(QStringLiteral("big.bin"));
        QVERIFY(writeFile(path, "previous content"));
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Exceeding the limit raises SIGXFSZ, which by default kills the process. It has to be
        // ignored before the limit is lowered, so that the write fails with an error the client
        // can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise its own
        // limit again afterwards. The server is a separate process that is already running and
        // isn't affected.
        small.rlim_cur = 1024 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

        HttpClient client;
        QString message;
        const bool ok = client.getToFile(url(QStringLiteral("{https}/big.bin")), path, &message);

        // The limit and the handler are restored before the first check, because a failing check
        // returns at once and would leave the later writes of this process limited.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!ok);
        // This is the system's own text for the failed write, so the reason has to reach the
        // caller's message.
        QVERIFY2(message.contains(QLatin1String("too large"), Qt::CaseInsensitive), qPrintable(message));
        QCOMPARE(readAll(path), QByteArray("previous content"));
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("big.bin")});
    }
};

int main(int argc, char** argv)
{
    // Decided before an application object is created, since childMain() makes its own and a
    // process may have only one.
    if (qEnvironmentVariableIsSet(kChildSwitch))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestHttpClient test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_http_client.moc"
