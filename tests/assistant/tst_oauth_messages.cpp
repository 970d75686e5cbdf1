// The browser-free OAuth pieces of the generative-media sign-in: PKCE, the
// metadata and registration messages, the authorize URL, token answers and
// the stored token record.

#include "assistant/oauth_messages.h"
#include "core/service_origin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <utility>

using kavo::OAuthTokens;
using namespace kavo::wire;

namespace {

// Text that does not parse gives a null document, and object() on that is an empty object. A typo
// in a JSON literal therefore shows up as a failed comparison against {}, not as a parse error.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Calls the sign-in helpers directly with literal JSON, URLs and times, so no server or browser
// takes part. Qt Test runs the private slots one by one. Where a slot has a partner of the same
// name ending in _data, the partner fills a table first and the slot then runs once per row,
// picking up the columns by name with QFETCH. The helpers that may find nothing usable return an
// optional, so those slots compare has_value() before they look inside.
class TestOAuthMessages : public QObject {
    Q_OBJECT

private slots:
    // Checks the two halves of PKCE separately against published values: octets to verifier text,
    // then verifier text to challenge. The challenge is a hash of the verifier's 43 characters as
    // text, not of the 32 octets they encode.
    void pkceFollowsRfc7636()
    {
        // The S256 example of RFC 7636, appendix B.
        QCOMPARE(pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        // The verifier's own 32 octets, from the same appendix.
        const QByteArray octets{"\x74\x18\xdf\xb4\x97\x99\xe0\x25\x4f\xfa\x60\x7d\xd8\xad\xbb\xba"
                                "\x16\xd4\x25\x4d\x69\xd6\xbf\xf0\x5b\x58\x05\x58\x53\x84\x8d\x79",
                                32};
        // 32 octets are 256 bits, which fill 43 characters of six bits with two zero bits left
        // over. Ordinary base64 would add one "=" here, and the URL form must leave it out.
        QCOMPARE(base64Url(octets), QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
        // The bits 11111011 11111111 split into 62, 63 and a zero-filled 60. That covers both
        // characters in which the URL alphabet differs from ordinary base64, "-" for "+" and "_"
        // for "/", and again the absent padding.
        QCOMPARE(base64Url(QByteArray("\xfb\xff", 2)), QStringLiteral("-_8"));
    }

    void refreshDecision_data()
    {
        // The rows wrap their numbers in qint64() because Qt Test checks each value's type against
        // its column, and a plain int would not match.
        QTest::addColumn<qint64>("msecondsLeft");
        QTest::addColumn<bool>("refresh");
        QTest::newRow("61 s left") << qint64(61000) << false;
        // This row and the next pin the limit to the millisecond: 60000 ms left is still enough,
        // 59999 ms is not. The comparison must stay a strict "less than a minute".
        QTest::newRow("exactly a minute") << qint64(60000) << false;
        QTest::newRow("a minute less 1 ms") << qint64(59999) << true;
        QTest::newRow("59 s left") << qint64(59000) << true;
        QTest::newRow("expired") << qint64(-10000) << true;
    }

    void refreshDecision()
    {
        QFETCH(qint64, msecondsLeft);
        QFETCH(bool, refresh);
        // The current time is handed in as an argument, so a fixed moment makes each row give the
        // same answer whenever the test runs.
        const QDateTime now = QDateTime(QDate(2026, 12, 26), QTime(12, 0), Qt::UTC);
        OAuthTokens tokens{QStringLiteral("access"), QStringLiteral("refresh"), now.addMSecs(msecondsLeft)};
        QCOMPARE(tokensNeedRefresh(tokens, now), refresh);
        // Done for every row, including those that just answered false with the same tokens. The
        // missing expiry alone is thus enough to ask for a refresh.
        tokens.expiresAt = QDateTime();
        QVERIFY(tokensNeedRefresh(tokens, now)); // no expiry known
    }

    // Random output can't be compared with a fixed value, so its shape is checked instead. 43
    // characters are what 32 octets encode to, and also the shortest verifier RFC 7636 allows.
    void verifiersAreFreshAndUrlSafe()
    {
        const QString a = randomVerifier();
        const QString b = randomVerifier();
        const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        QVERIFY2(shape.match(a).hasMatch(), qPrintable(a));
        QVERIFY2(shape.match(b).hasMatch(), qPrintable(b));
        // Two sound random values of this length practically never coincide, so a failure here
        // means the generator repeats itself.
        QVERIFY(a != b);
        // The challenge encodes a SHA-256 digest, which is 32 octets long too, hence the same 43
        // characters.
        QCOMPARE(pkceChallenge(a).size(), 43);
    }

    // The authorization and token endpoints are required and the registration endpoint is
    // optional. A missing one of the first kind refuses the whole metadata; a missing registration
    // only leaves that URL empty.
    void readsMetadata_data()
    {
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<bool>("ok");
        // An empty text stands for "none given", since an empty QUrl turns into an empty string.
        // In the refused rows this column is not read.
        QTest::addColumn<QString>("registration");
        QTest::newRow("all three") << QByteArray("{\"authorization_endpoint\":\"https://a.example/authorize\", \"token_endpoint\":\"https://a.example/token\",\"registration_endpoint\":\"https://a.example/register\"}")
                                   << true << "https://a.example/register";
        QTest::newRow("no registration") << QByteArray("{\"authorization_endpoint\":\"https://a.example/authorize\", \"token_endpoint\":\"https://a.example/token\"}") << true << "";
        QTest::newRow("no token endpoint") << QByteArray("{\"authorization_endpoint\":\"https://a.example/authorize\"}")
                                           << false << "";
        // A value of the wrong JSON type counts like a missing one: the number 5 refuses the
        // metadata.
        QTest::newRow("token endpoint not a string") << QByteArray("{\"authorization_endpoint\":\"https://a/x\", \"token_endpoint\":5}") << false << "";
    }
    void readsMetadata()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(bool, ok);
        QFETCH(QString, registration);
        const auto endpoints = oauthMetadata(QJsonDocument::fromJson(metadata).object());
        QCOMPARE(endpoints.has_value(), ok);
        // Refused rows end here, as an empty optional must not be dereferenced. The accepted rows
        // share the same first two addresses, so only the registration needs a column.
        if (endpoints) {
            QCOMPARE(endpoints->authorization, QUrl(QStringLiteral("https://a.example/authorize")));
            QCOMPARE(endpoints->token, QUrl(QStringLiteral("https://a.example/token")));
            QCOMPARE(endpoints->registration.toString(), registration);
        }
    }

    // usable: by itself, and as the service address given at start;
    // fromLoopback / fromRemote: named by a server reached on this computer,
    // or by one reached elsewhere over https.
    void onlyHttpsOrLoopbackEndpointsAreUsed_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("fromLoopback");
        QTest::addColumn<bool>("fromRemote");
        QTest::newRow("https") << "https://auth.example/token" << true << true << true;
        QTest::newRow("https in capitals") << "HTTPS://auth.example/token" << true << true << true;
        // With https the place of the host does not matter, so even a remote server may name an
        // address on this computer.
        QTest::newRow("https on this computer") << "https://127.0.0.1:8443/token" << true << true << true;
        // Plain http to this computer is accepted only when the server that named it is on this
        // computer as well. A remote server naming the same URL is refused, which is why the last
        // column differs.
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/token" << true << true << false;
        // The whole 127.x.x.x block is loopback, not just 127.0.0.1.
        QTest::newRow("http on 127.2.3.4") << "http://127.2.3.4/token" << true << true << false;
        QTest::newRow("http on ::1") << "http://[::1]:9/token" << true << true << false;
        QTest::newRow("http on localhost") << "http://localhost/token" << true << true << false;
        QTest::newRow("http on LOCALHOST") << "http://LOCALHOST:47863/oauth" << true << true << false;
        // The mapped form of 127.0.0.1 is left out, as everywhere a host must be this computer's.
        QTest::newRow("http on ::ffff:127.0.0.1") << "http://[::ffff:127.0.0.1]/token" << false << false << false;
        QTest::newRow("http elsewhere") << "http://auth.example/token" << false << false << false;
        // The host name has to match as a whole; a test for the ending "localhost" would let this
        // one through.
        QTest::newRow("http on a name ending in localhost") << "http://evil-localhost/token" << false << false << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false << false;
        QTest::newRow("custom scheme") << "myapp://callback" << false << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false << false;
        // The scheme is right but the host between the slashes is empty, so https alone does not
        // make an endpoint usable.
        QTest::newRow("no host") << "https:///token" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
    }
    void onlyHttpsOrLoopbackEndpointsAreUsed()
    {
        QFETCH(QString, url);
        QFETCH(bool, usable);
        QFETCH(bool, fromLoopback);
        QFETCH(bool, fromRemote);
        QString why;
        QCOMPARE(isUsableEndpoint(QUrl(url), &why), usable);
        // The reason is written exactly when the answer is no. It must stay empty on success, so
        // callers can't be left with a stale explanation.
        QCOMPARE(why.isEmpty(), usable);
        // The service address given at start goes through a different function, which takes text
        // instead of a QUrl, yet it must reach the same verdict on every row.
        QCOMPARE(kavo::checkOverride(url, {kavo::Transport::Http, true}, nullptr).has_value(), usable);
        for (const auto& [server, expected] : {std::pair{"http://127.0.0.1:9000/mcp", fromLoopback},
                                               std::pair{"http://localhost:9000/mcp", fromLoopback},
                                               std::pair{"https://mcp.example/mcp", fromRemote}}) {
            // A refusal in the check above or in the previous round leaves its text behind, which
            // would spoil the emptiness check below.
            why.clear();
            // The server is passed as the failure message because the row name alone does not tell
            // which of the three rounds failed.
            QVERIFY2(isUsableServerEndpoint(QUrl(url), QUrl(QString::fromLatin1(server)), &why) == expected, server);
            QCOMPARE(why.isEmpty(), expected);
        }
    }

    // A public client holds no secret, hence the auth method "none". Whole objects are compared:
    // key order plays no part, but an extra or missing member fails, and so does a changed order
    // inside the arrays.
    void registersAPublicClient()
    {
        const QJsonObject expected = object(
            "{\"client_name\":\"Kavo Studio\",\"redirect_uris\":[\"http://127.0.0.1:5000/callback\"],"
            "\"grant_types\":[\"authorization_code\",\"refresh_token\"],\"response_types\":[\"code\"],"
            "\"token_endpoint_auth_method\":\"none\",\"scope\":\"openid email offline_access\"}");
        const QJsonObject body = registrationBody(QStringLiteral("Kavo Studio"),
                                                  QStringLiteral("http://127.0.0.1:5000/callback"),
                                                  QStringLiteral("openid email offline_access"));
        QCOMPARE(body, expected);
    }

    void authorizeUrlOrderAndEncoding_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("expected");
        // The parts are compared as text, so both their order and their escaping are fixed. Inside
        // a value a space becomes %20 and not "+", ":" and "/" become %3A and %2F, while "-", ".",
        // "_" and "~" stay as they are.
        const QString parts = QStringLiteral(
            "response_type=code&client_id=client%201&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback"
            "&scope=openid%20email%20offline_access&state=st-._~8&code_challenge=E9Mel"
            "&code_challenge_method=S256&resource=https%3A%2F%2Fmcp.example%2Fmcp");
        QTest::newRow("plain endpoint") << "https://auth.example/authorize"
                                        << "https://auth.example/authorize?" + parts;
        // A query the endpoint already carries comes first and is joined with "&". Its a%20b must
        // not be escaped again into a%2520b.
        QTest::newRow("endpoint with a query") << "https://auth.example/authorize?tenant=a%20b"
                                               << "https://auth.example/authorize?tenant=a%20b&" + parts;
    }
    void authorizeUrlOrderAndEncoding()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, expected);
        const QUrl url = authorizeURL(QUrl(endpoint), QStringLiteral("client 1"),
                                      QStringLiteral("http://127.0.0.1:5000/callback"),
                                      QStringLiteral("openid email offline_access"), QStringLiteral("st-._~8"),
                                      QStringLiteral("E9Mel"), QStringLiteral("https://mcp.example/mcp"));
        // The default toString() shows some escapes decoded, such as %20 as a space, and would
        // hide the encoding this test is about.
        QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    }

    void readsTokenAnswers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<int>("lifetime");
        QTest::newRow("full") << QByteArray(R"({"access_token":"a1","refresh_token":"r1","expires_in":120})")
                              << true << "r1" << 120;
        QTest::newRow("no expires_in: an hour") << QByteArray(R"({"access_token":"a1","refresh_token":"r1"})")
                                                << true << "r1" << 3600;
        // The text "120" is not read as a number, so the lifetime falls back to 3600 seconds just
        // as if it were absent.
        QTest::newRow("expires_in as text: an hour") << QByteArray(R"({"access_token":"a1","expires_in":"120"})")
                                                     << true << "previous" << 3600;
        QTest::newRow("fractional seconds truncated") << QByteArray(R"({"access_token":"a1","expires_in":59.9})")
                                                      << true << "previous" << 59;
        // A server may answer a refresh without sending a new refresh token. The one in use has to
        // survive, or the next refresh would have nothing to send.
        QTest::newRow("no refresh token keeps the previous") << QByteArray(R"({"access_token":"a1","expires_in":10})")
                                                             << true << "previous" << 10;
        QTest::newRow("empty refresh token keeps the previous")
            << QByteArray(R"({"access_token":"a1","refresh_token":"","expires_in":10})") << true << "previous" << 10;
        QTest::newRow("no access token") << QByteArray(R"({"refresh_token":"r1"})") << false << "" << 0;
        QTest::newRow("an error answer") << QByteArray(R"({"error":"invalid_grant"})") << false << "" << 0;
    }
    void readsTokenAnswers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QString, refresh);
        QFETCH(int, lifetime);
        // The expiry is counted from the clock inside the call, so it is bracketed by the times
        // before and after. With a lifetime of 120 s it must lie between before + 119 s and after
        // + 121 s; the extra second on each side leaves room for rounding.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const auto tokens = tokensFromReply(QJsonDocument::fromJson(reply).object(), QStringLiteral("previous"));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(tokens.has_value(), ok);
        if (!tokens)
            return;
        QCOMPARE(tokens->accessToken, QStringLiteral("a1"));
        QCOMPARE(tokens->refreshToken, refresh);
        QVERIFY(tokens->expiresAt >= before.addSecs(lifetime).addMSecs(-1000));
        QVERIFY(tokens->expiresAt <= after.addSecs(lifetime).addMSecs(1000));
    }

    void tokenRecordRoundTrip()
    {
        const OAuthTokens tokens{QStringLiteral("acc"), QStringLiteral("ref"),
                                 QDateTime(QDate(2026, 12, 26), QTime(15, 30, 5), Qt::UTC)};
        const QJsonObject record = tokensToJson(tokens);
        // Comparing with literal text fixes the key names and the date form, UTC with a closing
        // "Z". The round trip alone would still pass if both directions changed together, though
        // records stored earlier could then no longer be read.
        QCOMPARE(record, object(R"({"accessToken":"acc","refreshToken":"ref","expiresAt":"2026-12-26T15:30:05Z"})"));
        const auto back = tokensFromJson(record);
        QVERIFY(back);
        QCOMPARE(back->accessToken, tokens.accessToken);
        QCOMPARE(back->refreshToken, tokens.refreshToken);
        QCOMPARE(back->expiresAt, tokens.expiresAt);
    }

    // Only a non-empty access token is essential. A missing or unreadable expiry still gives
    // tokens, with an invalid date, and tokensNeedRefresh answers true for that, so such a record
    // leads to a refresh rather than being dropped.
    void storedRecordsThatAreNoTokens_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("validExpiry");
        QTest::newRow("no access token") << QByteArray(R"({"refreshToken":"r","expiresAt":"2026-01-01T00:00:00Z"})")
                                         << false << false;
        QTest::newRow("empty access token") << QByteArray(R"({"accessToken":""})") << false << false;
        // Text that does not parse arrives as an empty object, so it is refused for lack of an
        // access token.
        QTest::newRow("not an object") << QByteArray("not json") << false << false;
        QTest::newRow("no expiry") << QByteArray(R"({"accessToken":"a"})") << true << false;
        QTest::newRow("unreadable expiry") << QByteArray(R"({"accessToken":"a","expiresAt":"soon"})") << true << false;
    }
    void storedRecordsThatAreNoTokens()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, ok);
        QFETCH(bool, validExpiry);
        const auto tokens = tokensFromJson(QJsonDocument::fromJson(record).object());
        QCOMPARE(tokens.has_value(), ok);
        if (tokens) {
            QCOMPARE(tokens->expiresAt.isValid(), validExpiry);
            // Neither accepted row has a refreshToken, and its absence must give an empty string
            // rather than refuse the record.
            QCOMPARE(tokens->refreshToken, QString());
        }
    }
};

// Runs on QCoreApplication, so no display is needed. The class is declared in a .cpp file, which
// is why its moc output is included below.
QTEST_GUILESS_MAIN(TestOAuthMessages)
#include "tst_oauth_messages.moc"
