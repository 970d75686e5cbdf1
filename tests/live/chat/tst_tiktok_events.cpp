// Reading the relay's TikTok events: frame shapes, event names, each kind's
// fields and fallbacks, and numbers that don't fit.

#include "live/chat/tiktok_events.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace kavo;
using namespace kavo::tiktok;

namespace {

// Stops the whole run on a fixture that isn't a JSON object. Otherwise a typo would parse to an
// empty object, and the rows that expect no event would pass for the wrong reason.
QJsonObject object(const char* json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (!doc.isObject())
        qFatal("bad fixture %s: %s", json, qPrintable(error.errorString()));
    return doc.object();
}

}  // namespace

// Apart from numbers, the tests run from tables: Qt Test calls the function ending in _data first
// and then the test once for each row. The parser is called directly, so no relay or event loop is
// involved.
class TestTikTokEvents : public QObject {
    Q_OBJECT
private slots:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QStringList>("texts");
        const QByteArray a = R"({"type":"chat","data":{"user":{"uniqueId":"ann"},"comment":"one"}})";
        const QByteArray b = R"({"type":"chat","data":{"user":{"uniqueId":"bob"},"comment":"two"}})";
        // The events of a batch have to come out in the order they have in the frame.
        QTest::newRow("messages array") << QByteArray("{\"messages\":[" + a + "," + b + "]}") << QStringList{"one", "two"};
        QTest::newRow("bare array") << QByteArray("[" + a + "," + b + "]") << QStringList{"one", "two"};
        QTest::newRow("one object") << a << QStringList{"one"};
        // An entry that isn't an object is passed over by itself, and the good event after it
        // still counts.
        QTest::newRow("non-objects skipped") << QByteArray("[1, \"x\", null, " + b + "]") << QStringList{"two"};
        // Unreadable input gives an empty list, the same as a frame without events, so the caller
        // has no error to handle.
        QTest::newRow("not JSON") << QByteArray("{nope") << QStringList{};
        QTest::newRow("a number") << QByteArray("5") << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("messages not an array") << QByteArray(R"({"messages":{"type":"chat"}})") << QStringList{};
    }
    void frames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, texts);
        QStringList got;
        // The texts are enough to tell which events were found and in what order; the fields are
        // tested further down.
        for (const Event& e : parseFrame(frame))
            got << e.text;
        QCOMPARE(got, texts);
    }

    void eventType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        // The name loses "Webcast" in front and "Message" at the end and is then lowercased, so
        // "WebcastChatMessage" and "chat" lead to the same type.
        QTest::newRow("webcast chat") << "WebcastChatMessage" << "chat";
        QTest::newRow("plain") << "chat" << "chat";
        QTest::newRow("room user seq") << "WebcastRoomUserSeqMessage" << "roomuserseq";
        // The prefix has to match with its capital W. Here it stays and only "Message" goes, which
        // leaves "webcastchat".
        QTest::newRow("case kept for prefix") << "webcastChatMessage" << "webcastchat";
        QTest::newRow("punctuation dropped") << "sub_notify" << "subnotify";
        // Nothing remains between prefix and suffix, and the empty type that results is a valid
        // answer here.
        QTest::newRow("only the prefix") << "WebcastMessage" << "";
    }
    void eventType()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        // The namespace is needed because this slot has the same name and would hide the function.
        QCOMPARE(tiktok::eventType(name), type);
    }

    void numbers()
    {
        // Fractions are cut towards zero, so 42.9 gives 42 and -42.9 gives -42, not -43.
        QCOMPARE(jsonInt(QJsonValue(42.9)), std::optional<int>(42));
        QCOMPARE(jsonInt(QJsonValue(-42.9)), std::optional<int>(-42));
        QCOMPARE(jsonInt(QJsonValue(QStringLiteral("1234"))), std::optional<int>(1234));
        // A text has to be a whole integer from end to end; digits followed by something else give
        // no value instead of the part that could be read.
        QCOMPARE(jsonInt(QJsonValue(QStringLiteral("12x"))), std::nullopt);
        QCOMPARE(jsonInt(QJsonValue(QStringLiteral("1.5"))), std::nullopt);
        // A boolean isn't taken as 1, and a null isn't taken as 0, so callers can tell a missing
        // number from a real zero.
        QCOMPARE(jsonInt(QJsonValue(true)), std::nullopt);
        QCOMPARE(jsonInt(QJsonValue()), std::nullopt);
        // Out of range or not finite: no value rather than undefined behaviour.
        QCOMPARE(jsonInt(QJsonValue(3e9)), std::nullopt);
        QCOMPARE(jsonInt(QJsonValue(-3e9)), std::nullopt);
        // The limit itself still fits, and a double holds 2147483647 exactly, so the range check
        // has to include it.
        QCOMPARE(jsonInt(QJsonValue(double(std::numeric_limits<int>::max()))), std::optional<int>(std::numeric_limits<int>::max()));
        QCOMPARE(jsonInt(QJsonValue(std::numeric_limits<double>::infinity())), std::nullopt);
        QCOMPARE(jsonInt(QJsonValue(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
        // The digits are fine, but the value is beyond an int, so text is held to the same range
        // as numbers.
        QCOMPARE(jsonInt(QJsonValue(QStringLiteral("99999999999"))), std::nullopt);

        QCOMPARE(jsonText(QJsonValue(QStringLiteral("7312"))), QStringLiteral("7312"));
        // Ids may come as text or as a number; both have to give the same string, without a
        // decimal point or an exponent.
        QCOMPARE(jsonText(QJsonValue(7312.0)), QStringLiteral("7312"));
        QCOMPARE(jsonText(QJsonValue(-7.9)), QStringLiteral("-7"));
        // Sixteen digits, but below 2^53 (9007199254740992), so the double holds the id exactly
        // and no digit changes.
        QCOMPARE(jsonText(QJsonValue(7312345678901234.0)), QStringLiteral("7312345678901234"));
        QCOMPARE(jsonText(QJsonValue(1e30)), QString());
        // This is 2^63, one more than the largest signed 64-bit integer. A check that lets it
        // through would convert a value out of range.
        QCOMPARE(jsonText(QJsonValue(9223372036854775808.0)), QString());
        QCOMPARE(jsonText(QJsonValue(std::numeric_limits<double>::infinity())), QString());
        // Only text and numbers have a text form here; booleans and objects give an empty string.
        QCOMPARE(jsonText(QJsonValue(false)), QString());
        QCOMPARE(jsonText(QJsonValue(QJsonObject())), QString());
    }

    void events_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kind");  // -1: no event
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("msgId");
        const int none = -1;
        // The nickname becomes the author that is shown, while uniqueId stays available as the
        // user.
        QTest::newRow("webcast chat") << QByteArray(R"({"type":"WebcastChatMessage","data":{"user":{"uniqueId":"ann","nickname":"Ann ✨"},"comment":"hi","common":{"msgId":"m1"}}})")
                                      << int(Event::Chat) << "Ann ✨" << "ann" << "hi" << "m1";
        // Without a data object the event itself is the payload, and method stands in for a
        // missing type.
        QTest::newRow("method, payload in place") << QByteArray(R"({"method":"chat","user":{"uniqueId":"ann"},"comment":"hey","msgId":"m2"})")
                                                  << int(Event::Chat) << "ann" << "ann" << "hey" << "m2";
        // A type that isn't a string is treated as missing, so method decides here too.
        QTest::newRow("type not a string") << QByteArray(R"({"type":5,"method":"chat","data":{"user":{"uniqueId":"a"},"comment":"c"}})")
                                           << int(Event::Chat) << "a" << "a" << "c" << "";
        QTest::newRow("numeric msgId") << QByteArray(R"({"type":"chat","data":{"user":{"uniqueId":"a"},"comment":"c","common":{"msgId":7312345678901234}}})")
                                       << int(Event::Chat) << "a" << "a" << "c" << "7312345678901234";
        // With a message id in both places, the one in common wins.
        QTest::newRow("common msgId first") << QByteArray(R"({"type":"chat","data":{"user":{"uniqueId":"a"},"comment":"c","msgId":"outer","common":{"msgId":"inner"}}})")
                                            << int(Event::Chat) << "a" << "a" << "c" << "inner";
        // An empty nickname counts as none, so the author falls back to uniqueId.
        QTest::newRow("empty nickname") << QByteArray(R"({"type":"chat","data":{"user":{"uniqueId":"ann","nickname":""},"comment":"c"}})")
                                        << int(Event::Chat) << "ann" << "ann" << "c" << "";
        // Chat needs both a comment and a user; this row and the next leave out one each and get
        // no event.
        QTest::newRow("chat without comment") << QByteArray(R"({"type":"chat","data":{"user":{"uniqueId":"a"}}})")
                                              << none << "" << "" << "" << "";
        QTest::newRow("chat without user") << QByteArray(R"({"type":"chat","data":{"comment":"c"}})") << none << "" << ""
                                           << "" << "";
        // A number is accepted as the comment and turned into its text.
        QTest::newRow("chat numeric comment") << QByteArray(R"({"type":"chat","data":{"user":{"uniqueId":"a"},"comment":42}})")
                                              << int(Event::Chat) << "a" << "a" << "42" << "";
        QTest::newRow("follow") << QByteArray(R"({"type":"follow","data":{"user":{"uniqueId":"f"}}})") << int(Event::Follow)
                                << "f" << "f" << "" << "";
        QTest::newRow("follow without user") << QByteArray(R"({"type":"follow","data":{}})") << none << "" << "" << "" << "";
        // The display type says nothing of a follow; the pattern does, and in capitals, so the
        // search covers both texts and ignores case.
        QTest::newRow("social follows") << QByteArray(R"({"type":"social","data":{"user":{"uniqueId":"s"},"common":{"displayText":{"displayType":"pm_mt_msg_viewer","defaultPattern":"{0:user} FOLLOWED the host"}}}})")
                                        << int(Event::Follow) << "s" << "s" << "" << "";
        // Action 1 alone would mean a follow, as in the next row. A display text that speaks of
        // something else overrules it, so a share isn't reported as a follow.
        QTest::newRow("social share") << QByteArray(R"({"type":"social","data":{"user":{"uniqueId":"s"},"action":1,"displayType":"pm_mt_guidance_share"}})")
                                      << none << "" << "" << "" << "";
        QTest::newRow("social action 1") << QByteArray(R"({"type":"social","data":{"user":{"uniqueId":"s"},"action":1}})")
                                         << int(Event::Follow) << "s" << "s" << "" << "";
        QTest::newRow("social action 2") << QByteArray(R"({"type":"social","data":{"user":{"uniqueId":"s"},"action":2}})")
                                         << none << "" << "" << "" << "";
        // For member events only action 3 is a subscription; another action, or none, gives no
        // event.
        QTest::newRow("member action 3") << QByteArray(R"({"type":"member","data":{"user":{"uniqueId":"m"},"action":3}})")
                                         << int(Event::Subscribe) << "m" << "m" << "" << "";
        QTest::newRow("member action 1") << QByteArray(R"({"type":"member","data":{"user":{"uniqueId":"m"},"action":1}})")
                                         << none << "" << "" << "" << "";
        QTest::newRow("member no action") << QByteArray(R"({"type":"member","data":{"user":{"uniqueId":"m"}}})") << none
                                          << "" << "" << "" << "";
        QTest::newRow("subnotify") << QByteArray(R"({"type":"WebcastSubNotifyMessage","data":{"user":{"uniqueId":"n"}}})")
                                   << int(Event::Subscribe) << "n" << "n" << "" << "";
        QTest::newRow("subscribe") << QByteArray(R"({"type":"subscribe","data":{"user":{"uniqueId":"n"}}})")
                                   << int(Event::Subscribe) << "n" << "n" << "" << "";
        // The end of a stream belongs to no user, so this kind does without one and leaves its
        // texts empty.
        QTest::newRow("control 3") << QByteArray(R"({"type":"control","data":{"action":3}})") << int(Event::StreamEnd) << ""
                                   << "" << "" << "";
        QTest::newRow("control 1") << QByteArray(R"({"type":"control","data":{"action":1}})") << none << "" << "" << ""
                                   << "";
        // Not even a data object is needed here; the type alone is enough.
        QTest::newRow("streamend") << QByteArray(R"({"type":"streamEnd"})") << int(Event::StreamEnd) << "" << "" << "" << "";
        // A well-formed event of a kind the chat doesn't show gives nothing, even with a user
        // present.
        QTest::newRow("like") << QByteArray(R"({"type":"like","data":{"user":{"uniqueId":"l"},"likeCount":5}})") << none
                              << "" << "" << "" << "";
    }
    void events()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, kind);
        const auto e = parseEvent(object(json.constData()));
        // No event is mapped to -1, the value the table uses for it, so one comparison covers both
        // outcomes.
        QCOMPARE(e ? e->kind : -1, kind);
        // The other columns are only filler in rows without an event, and there is nothing to
        // compare them with.
        if (!e)
            return;
        QFETCH(QString, author);
        QFETCH(QString, user);
        QFETCH(QString, text);
        QFETCH(QString, msgId);
        QCOMPARE(e->author, author);
        QCOMPARE(e->user, user);
        QCOMPARE(e->text, text);
        QCOMPARE(e->msgId, msgId);
    }

    void viewerCounts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");  // -1: no event
        // With both numbers present viewerCount is taken, so the result is 120 and not 5.
        QTest::newRow("viewerCount") << QByteArray(R"({"type":"roomUserSeq","data":{"viewerCount":120,"totalUser":5}})") << 120;
        // The count may come as text, and no user is required for this kind.
        QTest::newRow("totalUser text, no user") << QByteArray(R"({"type":"WebcastRoomUserSeqMessage","data":{"totalUser":"1234"}})") << 1234;
        QTest::newRow("neither") << QByteArray(R"({"type":"roomuserseq","data":{}})") << -1;
        // 1e12 doesn't fit an int. The event is dropped, so the viewer count already on show isn't
        // replaced by a wrong one.
        QTest::newRow("too large") << QByteArray(R"({"type":"roomuserseq","data":{"viewerCount":1e12}})") << -1;
    }
    void viewerCounts()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        const auto e = parseEvent(object(json.constData()));
        QCOMPARE(e ? e->viewerCount : -1, count);
        if (e)
            QCOMPARE(e->kind, int(Event::ViewerCount));
    }

    void gifts_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("isEvent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("giftId");
        QTest::addColumn<int>("diamonds");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("streakable");
        QTest::addColumn<bool>("repeatEnd");
        QTest::addColumn<QString>("groupId");
        const QByteArray u = R"("user":{"uniqueId":"g"})";
        // Puts the shared user in front of the given fields, so each row shows only what matters
        // to it. The lambda refers to u, which has to outlive its use.
        auto d = [&](const char* rest) { return QByteArray("{" + u + "," + rest + "}"); };
        // Gift type 1 is what makes a gift streakable. The end flag is missing and so false, which
        // means the streak is still running at 3.
        QTest::newRow("details") << d(R"("giftId":5655,"giftDetails":{"giftName":"Rose","diamondCount":1,"giftType":1},"repeatCount":3,"groupId":"g1")")
                                 << true << "Rose" << 5655 << 1 << 3 << true << false << "g1";
        // The gift's details may also sit under gift, with its id inside. Type 2 isn't streakable,
        // and a missing repeat count is taken as 1.
        QTest::newRow("gift object, id there") << d(R"("gift":{"giftName":"Lion","id":77,"diamondCount":29999,"giftType":2}, "repeatEnd":true)")
                                               << true << "Lion" << 77 << 29999 << 1 << false << true << "";
        // Without a details object the fields are read from the payload itself. The diamond count
        // is given as text and the group id as a number, and both are converted.
        QTest::newRow("payload fallbacks") << d(R"("giftName":"Cap","diamondCount":"99","giftType":1,"groupId":12345)")
                                           << true << "Cap" << 0 << 99 << 1 << true << false << "12345";
        // A gift without a name is still an event: it gets the placeholder "a gift", and its
        // unknown coin value is 0.
        QTest::newRow("no name") << d(R"("giftId":1)") << true << "a gift" << 1 << 0 << 1 << false << false << "";
        // A repeat count below 1 is raised to 1, here from 0 and in the next row from -4, since a
        // gift that was sent counts at least once.
        QTest::newRow("repeat 0") << d(R"("repeatCount":0)") << true << "a gift" << 0 << 0 << 1 << false << false << "";
        QTest::newRow("negative repeat") << d(R"("repeatCount":-4)") << true << "a gift" << 0 << 0 << 1 << false << false << "";
        // The combo count is used only when there is no repeat count; the next row has both, 3 and
        // 7, and 3 wins.
        QTest::newRow("combo only") << d(R"("comboCount":5)") << true << "a gift" << 0 << 0 << 5 << false << false << "";
        QTest::newRow("repeat wins over combo") << d(R"("repeatCount":3,"comboCount":7)") << true << "a gift" << 0 << 0 << 3
                                                << false << false << "";
        // The details lack a type, so the payload's own is used. When both have one, as in the
        // next row, the details decide.
        QTest::newRow("payload giftType 1") << d(R"("giftType":1,"giftDetails":{"giftName":"R"})") << true << "R" << 0 << 0
                                            << 1 << true << false << "";
        QTest::newRow("object giftType 2 wins") << d(R"("giftType":1,"giftDetails":{"giftType":2})") << true << "a gift" << 0
                                                << 0 << 1 << false << false << "";
        // The end flag comes in several forms. True, the texts "true" and "1" and any number other
        // than 0 in these rows set it; the comparison of texts minds the case, so "TRUE" and "yes"
        // don't.
        QTest::newRow("repeatEnd string true") << d(R"("repeatEnd":"true")") << true << "a gift" << 0 << 0 << 1 << false
                                               << true << "";
        QTest::newRow("repeatEnd string 1") << d(R"("repeatEnd":"1")") << true << "a gift" << 0 << 0 << 1 << false << true << "";
        QTest::newRow("repeatEnd 1") << d(R"("repeatEnd":1)") << true << "a gift" << 0 << 0 << 1 << false << true << "";
        QTest::newRow("repeatEnd 2.5") << d(R"("repeatEnd":2.5)") << true << "a gift" << 0 << 0 << 1 << false << true << "";
        QTest::newRow("repeatEnd TRUE") << d(R"("repeatEnd":"TRUE")") << true << "a gift" << 0 << 0 << 1 << false << false << "";
        QTest::newRow("repeatEnd yes") << d(R"("repeatEnd":"yes")") << true << "a gift" << 0 << 0 << 1 << false << false << "";
        QTest::newRow("repeatEnd string 0") << d(R"("repeatEnd":"0")") << true << "a gift" << 0 << 0 << 1 << false << false << "";
        QTest::newRow("repeatEnd 0") << d(R"("repeatEnd":0)") << true << "a gift" << 0 << 0 << 1 << false << false << "";
        QTest::newRow("repeatEnd false") << d(R"("repeatEnd":false)") << true << "a gift" << 0 << 0 << 1 << false << false << "";
        // Numbers out of range are treated as missing, so each field falls back to its default: id
        // 0, 0 diamonds, repeat 1. The gift itself isn't lost.
        QTest::newRow("huge numbers") << d(R"("giftId":1e20,"diamondCount":-1e20,"repeatCount":1e300)") << true << "a gift"
                                      << 0 << 0 << 1 << false << false << "";
        // A gift without a sender is no event. The columns after false are filler, as a row needs
        // a value for each column.
        QTest::newRow("no user") << QByteArray(R"({"giftName":"Rose"})") << false << "" << 0 << 0 << 1 << false << false << "";
    }
    void gifts()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, isEvent);
        QJsonObject event;
        // The long name is used on purpose, so that each row also goes through the shortening of
        // the event name.
        event.insert(QStringLiteral("type"), QStringLiteral("WebcastGiftMessage"));
        event.insert(QStringLiteral("data"), object(data.constData()));
        const auto e = parseEvent(event);
        QCOMPARE(bool(e), isEvent);
        if (!e)
            return;
        QFETCH(QString, name);
        QFETCH(int, giftId);
        QFETCH(int, diamonds);
        QFETCH(int, repeat);
        QFETCH(bool, streakable);
        QFETCH(bool, repeatEnd);
        QFETCH(QString, groupId);
        QCOMPARE(e->kind, int(Event::Gift));
        QCOMPARE(e->gift.giftName, name);
        QCOMPARE(e->gift.giftId, giftId);
        QCOMPARE(e->gift.diamondCount, diamonds);
        QCOMPARE(e->gift.repeatCount, repeat);
        QCOMPARE(e->gift.streakable, streakable);
        QCOMPARE(e->gift.repeatEnd, repeatEnd);
        QCOMPARE(e->gift.groupId, groupId);
    }
};

// The parser works on plain JSON values, so an application without a GUI is enough to run these
// tests.
QTEST_GUILESS_MAIN(TestTikTokEvents)
#include "tst_tiktok_events.moc"
