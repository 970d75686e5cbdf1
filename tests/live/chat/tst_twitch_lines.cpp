// Reading Twitch's IRC lines: channel names as users type them, chat lines,
// and the reconnect schedule.

#include "live/chat/twitch_lines.h"

#include <QTest>

using namespace kavo;

// Checks the parsing and delay functions directly, without a server. Each slot with a _data
// partner runs once per row of that table.
class TestTwitchLines : public QObject {
    Q_OBJECT
private slots:
    void normalizeChannel_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "streamer" << "streamer";
        QTest::newRow("spaces and capitals") << "   StreamerName  " << "streamername";
        QTest::newRow("at sign") << "@Streamer" << "streamer";
        QTest::newRow("hash") << "#streamer" << "streamer";
        // The whole run of leading marks goes, in whatever order they come, not just the first
        // one.
        QTest::newRow("mixed leading marks") << "#@#@streamer" << "streamer";
        // The scheme and host are removed, the name ends at the question mark, and it is
        // lowercased like typed input.
        QTest::newRow("web address with query") << "https://www.twitch.tv/Streamer?referrer=raid" << "streamer";
        // An address without a scheme is recognised too, and the name ends at the next slash.
        QTest::newRow("web address with path") << "twitch.tv/streamer/videos" << "streamer";
        // Characters that can't be in a name are removed and the rest is joined; they don't end
        // the name as a slash does in an address.
        QTest::newRow("hyphen and space dropped") << "my-stream er" << "mystreamer";
        QTest::newRow("underscore kept") << "the_streamer_1" << "the_streamer_1";
        QTest::newRow("other scripts kept") << "Стример" << "стример";
        // Input with nothing usable gives an empty name, so a caller has to check for that.
        QTest::newRow("empty") << "   " << "";
        QTest::newRow("only marks") << "@#" << "";
    }
    void normalizeChannel()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(twitch::normalizeChannel(input), expected);
    }

    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isMessage");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("amount");
        // QTest requires the streamed type to be exactly the column's type, so the kinds are
        // turned into int first.
        const int chat = ChatMessage::Chat;
        const int gift = ChatMessage::Gift;
        // Without a display-name tag, the author is the part of the prefix before the exclamation
        // mark.
        QTest::newRow("plain") << ":ann!ann@ann.tmi.twitch.tv PRIVMSG #chan :hello there" << true << "ann"
                               << "hello there" << chat << 0;
        QTest::newRow("display name") << "@badge-info=;color=#FF0000;display-name=Ann_B;mod=0 :ann_b!ann_b@x PRIVMSG #chan :hi"
                                      << true << "Ann_B" << "hi" << chat << 0;
        // A tag that is present but empty counts as missing, so the author falls back to "bob".
        QTest::newRow("empty display name") << "@display-name=;mod=0 :bob!bob@x PRIVMSG #chan :yo" << true << "bob"
                                            << "yo" << chat << 0;
        QTest::newRow("later tag wins") << "@display-name=A;display-name=B :c!c@x PRIVMSG #chan :t" << true << "B" << "t"
                                        << chat << 0;
        // In IRC tags \s is an escaped space. The parser leaves it as it stands, so the author
        // keeps the backslash.
        QTest::newRow("escapes kept") << "@display-name=A\\sB :c!c@x PRIVMSG #chan :t" << true << "A\\sB" << "t" << chat
                                      << 0;
        // A positive bits tag makes the message a gift of that amount, and the cheer word stays in
        // the text.
        QTest::newRow("bits") << "@bits=100;display-name=Cheerer :c!c@x PRIVMSG #chan :Cheer100 great" << true << "Cheerer"
                              << "Cheer100 great" << gift << 100;
        // Zero or unreadable bits give amount 0 and ordinary chat; the message itself is still
        // shown.
        QTest::newRow("bits zero") << "@bits=0 :c!c@x PRIVMSG #chan :Cheer0" << true << "c" << "Cheer0" << chat << 0;
        QTest::newRow("bits not a number") << "@bits=lots :c!c@x PRIVMSG #chan :hey" << true << "c" << "hey" << chat << 0;
        QTest::newRow("action") << QStringLiteral(":d!d@x PRIVMSG #chan :\u0001ACTION waves\u0001") << true << "d"
                                << "waves" << chat << 0;
        // Only the colon that opens the text is a separator; later ones belong to what was said.
        QTest::newRow("colon in text") << ":e!e@x PRIVMSG #chan :time is 10:30: ok" << true << "e"
                                       << "time is 10:30: ok" << chat << 0;
        // Chat texts that hold the server's words are chat like any other.
        QTest::newRow("text RECONNECT") << ":f!f@x PRIVMSG #chan : RECONNECT" << true << "f" << " RECONNECT" << chat << 0;
        QTest::newRow("text 366") << ":f!f@x PRIVMSG #chan :a 366 b" << true << "f" << "a 366 b" << chat << 0;
        QTest::newRow("text ROOMSTATE") << ":f!f@x PRIVMSG #chan :x ROOMSTATE #chan y" << true << "f"
                                        << "x ROOMSTATE #chan y" << chat << 0;
        QTest::newRow("text PING") << ":f!f@x PRIVMSG #chan :PING" << true << "f" << "PING" << chat << 0;
        // A line without text yields no message. The author, text, kind and amount in such rows
        // are fillers that parseLine() doesn't compare.
        QTest::newRow("empty text") << ":g!g@x PRIVMSG #chan :" << false << "" << "" << chat << 0;
        QTest::newRow("no text") << ":g!g@x PRIVMSG #chan" << false << "" << "" << chat << 0;
        // A prefix without an exclamation mark names a server, not a user, so the line isn't chat.
        QTest::newRow("no bang") << ":tmi.twitch.tv PRIVMSG #chan :hi" << false << "" << "" << chat << 0;
        QTest::newRow("no prefix") << "PRIVMSG #chan :hi" << false << "" << "" << chat << 0;
        // The target must be a channel; a private message is not shown as chat.
        QTest::newRow("not to a channel") << ":h!h@x PRIVMSG someone :hi" << false << "" << "" << chat << 0;
        QTest::newRow("notice") << ":tmi.twitch.tv NOTICE #chan :Login failed" << false << "" << "" << chat << 0;
        // The command word decides. Searching the line for PRIVMSG would let this notice pass as
        // chat by "fake".
        QTest::newRow("notice quoting PRIVMSG") << ":a!a@x NOTICE #chan :see PRIVMSG #chan :fake" << false << "" << ""
                                                << chat << 0;
        QTest::newRow("roomstate") << "@emote-only=0 :tmi.twitch.tv ROOMSTATE #chan" << false << "" << "" << chat << 0;
        QTest::newRow("empty") << "" << false << "" << "" << chat << 0;
    }
    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, isMessage);
        const auto m = twitch::parseLine(line);
        QCOMPARE(bool(m), isMessage);
        // Rows that expect no message end here, before the result is dereferenced.
        if (!m)
            return;
        QFETCH(QString, author);
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, amount);
        QCOMPARE(m->platform, QStringLiteral("twitch"));
        QCOMPARE(m->author, author);
        QCOMPARE(m->text, text);
        QCOMPARE(m->kind, kind);
        QCOMPARE(m->amount, amount);
        // These lines carry no time, so the message is stamped with the clock while parsing; 5 s
        // leaves room for a slow machine.
        QVERIFY(qAbs(m->time.msecsTo(QDateTime::currentDateTime())) < 5000);
    }

    // The command word is what the client acts on.
    void splitIrc_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("prefix");
        // Without a leading colon there is no prefix, and the first word is the command.
        QTest::newRow("ping") << "PING :tmi.twitch.tv" << "PING" << "";
        QTest::newRow("reconnect") << ":tmi.twitch.tv RECONNECT" << "RECONNECT" << "tmi.twitch.tv";
        // A numeric reply is a command like any other and is kept as the string "366".
        QTest::newRow("names end") << ":justinfan1.tmi.twitch.tv 366 justinfan1 #chan :End of /NAMES list" << "366"
                                   << "justinfan1.tmi.twitch.tv";
        QTest::newRow("tags and roomstate") << "@room-id=1 :tmi.twitch.tv ROOMSTATE #chan" << "ROOMSTATE"
                                            << "tmi.twitch.tv";
        // The tags are skipped, the prefix is kept whole with its user and host, and RECONNECT
        // stays part of the text.
        QTest::newRow("chat saying RECONNECT") << "@x=1 :a!a@b PRIVMSG #chan : RECONNECT" << "PRIVMSG" << "a!a@b";
        QTest::newRow("nothing") << "@only=tags" << "" << "";
    }
    void splitIrc()
    {
        QFETCH(QString, line);
        QFETCH(QString, command);
        QFETCH(QString, prefix);
        const auto irc = twitch::splitIrc(line);
        // A line that can't be split is compared as an empty command, so the "nothing" row passes
        // with no result at all.
        QCOMPARE(irc ? irc->command : QString(), command);
        if (irc)
            QCOMPARE(irc->prefix, prefix);
    }

    void reconnectSchedule()
    {
        // The pause doubles with each attempt, counted from 1, until the cap: attempt 4 gives 16,
        // and attempt 5 would give 32 but is held at 30.
        const QList<int> expected = {2, 4, 8, 16, 30, 30, 30};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(twitch::reconnectDelaySeconds(i + 1), expected[i]);
        // Drops never end while live: the pause stays at its cap.
        QCOMPARE(twitch::reconnectDelaySeconds(31), 30);
        QCOMPARE(twitch::reconnectDelaySeconds(1000000), 30);
    }
};

QTEST_GUILESS_MAIN(TestTwitchLines)
#include "tst_twitch_lines.moc"
