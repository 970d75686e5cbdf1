// Stream destinations through the real settings file and the real keyring:
// the stored list's edge cases, the platform table, stream targets and
// whether a destination's chat is set up.

#include "live/destination_store.h"

#include "core/secret_store.h"
#include "support/fixed_secrets.h"
#include "support/fresh_settings.h"
#include "support/process_helpers.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace kavo;

namespace {


// Puts a value under the store's own setting without going through the store. The temporary
// QSettings is destroyed at the end of the statement, which writes the change out before a test
// goes on to build its store.
void writeRaw(const QByteArray& value)
{
    QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")).setValue(QStringLiteral("destinations"), value);
}

// Gives the stored bytes as they are, so tests can check the text itself and not only what a store
// makes of it.
QByteArray readRaw()
{
    return QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")).value(QStringLiteral("destinations")).toByteArray();
}

// What the keyring itself holds, asked through another Secret Service client.
QString keyringValue(const QString& name)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("name"), QStringLiteral("Kavo Studio/") + name});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Fills in only the id and the platform and leaves the rest at its defaults, unlike
// makeDestination(), which also sets a name, a URL and an id of its own. Tests use it where they
// need an id they can name.
Destination make(const QString& id, const QString& platform)
{
    Destination d;
    d.id = id;
    d.platform = platform;
    return d;
}

}  // namespace

class TestDestinationStore : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so no list carries over from
    // one to the next. It resets the setting only; entries in the keyring stay.
    void init() { writeRaw(QByteArray()); }

    void loadsWhatIsStored()
    {
        // Five entries of which three load. The one with an empty id and the bare number 7 are
        // dropped without losing their neighbours. C has no platform and becomes "custom", its
        // unknown fields ignored. D's "enabled" is a string, not a boolean, and so counts as on,
        // like C's missing one.
        writeRaw(R"([{"id":"A","platform":"twitch","name":"Main","url":"rtmps://x/app","enabled":false,"twitchChannel":"chan","youtubeVideoID":"","tiktokUsername":""},)"
                 R"({"id":"","platform":"youtube"},)"
                 R"({"id":"C","extra":"kept out","streamKey":"never read"},)"
                 R"(7,)"
                 R"({"id":"D","platform":"kick","enabled":"yes"}])");
        DestinationStore store;
        const QList<Destination>& list = store.destinations();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].id, QStringLiteral("A"));
        QCOMPARE(list[0].platform, QStringLiteral("twitch"));
        QCOMPARE(list[0].name, QStringLiteral("Main"));
        QCOMPARE(list[0].url, QStringLiteral("rtmps://x/app"));
        QVERIFY(!list[0].enabled);
        QCOMPARE(list[0].twitchChannel, QStringLiteral("chan"));
        QCOMPARE(list[1].id, QStringLiteral("C"));
        QCOMPARE(list[1].platform, QStringLiteral("custom"));
        QCOMPARE(list[1].displayName(), QStringLiteral("Custom RTMP"));
        QVERIFY(list[1].enabled);
        QCOMPARE(list[2].id, QStringLiteral("D"));
        QVERIFY(list[2].enabled);
        // A is stored as switched off, which leaves C and D, still in stored order.
        QCOMPARE(store.enabledDestinations().size(), 2);
        QCOMPARE(store.enabledDestinations()[0].id, QStringLiteral("C"));
    }

    void unreadableValues_data()
    {
        QTest::addColumn<QByteArray>("raw");
        // The first row stores an empty value, the second breaks off inside an object, and the
        // third is valid JSON but not an array. All three must load as an empty list.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("[{\"id\":");
        QTest::newRow("an object") << QByteArray("{\"id\":\"A\"}");
    }
    void unreadableValues()
    {
        QFETCH(QByteArray, raw);
        writeRaw(raw);
        DestinationStore store;
        QVERIFY(store.destinations().isEmpty());
    }

    void roundTrip()
    {
        Destination a = DestinationStore::makeDestination(QStringLiteral("youtube"));
        // A non-ASCII letter and quotation marks have to survive both the JSON escaping and the
        // settings file.
        a.youtubeVideoID = QStringLiteral("vid ü\"x");
        a.name = QStringLiteral("My \"show\"");
        Destination b = DestinationStore::makeDestination(QStringLiteral("tiktok"));
        b.tiktokUsername = QStringLiteral("@someone");
        b.enabled = false;
        {
            // This store is gone before anything is read back, so the checks after the block can't
            // be met from its memory.
            DestinationStore store;
            QSignalSpy changed(&store, &DestinationStore::changed);
            store.upsert(a);
            store.upsert(b);
            QCOMPARE(changed.count(), 2);
        }
        const QByteArray raw = readRaw();
        QVERIFY(!raw.contains('\n'));  // compact
        const QJsonArray stored = QJsonDocument::fromJson(raw).array();
        QCOMPARE(stored.size(), 2);
        // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole
        // list also shows that no further field, such as a stream key, gets written.
        QCOMPARE(stored[0].toObject().keys(),
                 (QStringList{"enabled", "id", "name", "platform", "tiktokUsername", "twitchChannel", "url", "youtubeVideoID"}));
        DestinationStore again;
        QCOMPARE(again.destinations().size(), 2);
        const Destination& a2 = again.destinations()[0];
        QCOMPARE(a2.id, a.id);
        QCOMPARE(a2.platform, a.platform);
        QCOMPARE(a2.name, a.name);
        QCOMPARE(a2.url, a.url);
        QCOMPARE(a2.enabled, true);
        QCOMPARE(a2.youtubeVideoID, a.youtubeVideoID);
        QCOMPARE(again.destinations()[1].tiktokUsername, QStringLiteral("@someone"));
        QCOMPARE(again.destinations()[1].enabled, false);
    }

    void upsertKeepsThePlace()
    {
        DestinationStore store;
        store.upsert(make(QStringLiteral("1"), QStringLiteral("twitch")));
        store.upsert(make(QStringLiteral("2"), QStringLiteral("kick")));
        store.upsert(make(QStringLiteral("3"), QStringLiteral("custom")));
        // An id already in the list replaces that entry where it stands: 2 turns from kick to
        // facebook but stays between 1 and 3. A new id, like 4 below, goes to the end.
        Destination changed = make(QStringLiteral("2"), QStringLiteral("facebook"));
        changed.name = QStringLiteral("Page");
        store.upsert(changed);
        QStringList order;
        for (const Destination& d : store.destinations())
            order << d.id + QLatin1Char(':') + d.platform;
        QCOMPARE(order, (QStringList{"1:twitch", "2:facebook", "3:custom"}));
        store.upsert(make(QStringLiteral("4"), QStringLiteral("youtube")));
        QCOMPARE(store.destinations().last().id, QStringLiteral("4"));
        // A newly built store sees all four, so the upserts were saved and not just kept in
        // memory.
        QCOMPARE(DestinationStore().destinations().size(), 4);
    }

    void setEnabledAlwaysSaves()
    {
        DestinationStore store;
        store.upsert(make(QStringLiteral("e"), QStringLiteral("kick")));
        QSignalSpy changed(&store, &DestinationStore::changed);
        // Each call emits changed() once, whether or not it alters anything: setting the same
        // value brings the count to 1, a real change to 2 and an id that isn't in the list to 3.
        store.setEnabled(QStringLiteral("e"), true);  // already on
        QCOMPARE(changed.count(), 1);
        store.setEnabled(QStringLiteral("e"), false);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!DestinationStore().destinations()[0].enabled);
        store.setEnabled(QStringLiteral("nobody"), false);
        QCOMPARE(changed.count(), 3);
    }

    // Removing a destination removes its keys from the keyring, never the
    // shared Euler Stream key.
    void removeDeletesTheKeys()
    {
        test::FixedSecrets fixed({DestinationStore::eulerStreamKeySecret()});
        DestinationStore store;
        Destination d = DestinationStore::makeDestination(QStringLiteral("youtube"));
        store.upsert(d);
        store.upsert(DestinationStore::makeDestination(QStringLiteral("kick")));
        writeSecret(DestinationStore::streamKeySecret(d.id), QStringLiteral("live_123_secret"));
        writeSecret(DestinationStore::youtubeKeySecret(d.id), QStringLiteral("AIza-secret"));
        writeSecret(DestinationStore::eulerStreamKeySecret(), QStringLiteral("euler-secret"));
        // Asked through secret-tool, so the key is known to be in the keyring itself. The two
        // checks after it make sure that neither secret is also in the settings file.
        QCOMPARE(keyringValue(QStringLiteral("streamKey/") + d.id), QStringLiteral("live_123_secret"));
        QVERIFY(!readRaw().contains("live_123_secret"));
        QVERIFY(!readRaw().contains("AIza-secret"));

        QSignalSpy changed(&store, &DestinationStore::changed);
        store.remove(d.id);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.destinations().size(), 1);
        // secret-tool prints nothing for an entry it doesn't find, so an empty string means the
        // key is gone. The shared key read last still gives its value, which shows that lookups
        // work at this point.
        QCOMPARE(keyringValue(QStringLiteral("streamKey/") + d.id), QString());
        QCOMPARE(keyringValue(QStringLiteral("youtubeKey/") + d.id), QString());
        QCOMPARE(keyringValue(QStringLiteral("eulerStreamKey")), QStringLiteral("euler-secret"));
    }

    void removeOfAnUnknownId()
    {
        DestinationStore store;
        store.upsert(make(QStringLiteral("keep"), QStringLiteral("kick")));
        // The process id keeps these entries apart from those of another run using the same
        // keyring.
        const QString ghost = QStringLiteral("GHOST-") + QString::number(QCoreApplication::applicationPid());
        writeSecret(DestinationStore::streamKeySecret(ghost), QStringLiteral("left over"));
        writeSecret(DestinationStore::youtubeKeySecret(ghost), QStringLiteral("left over too"));
        const QByteArray before = readRaw();
        QSignalSpy changed(&store, &DestinationStore::changed);
        // No destination has this id, so the stored bytes must stay identical. The signal still
        // fires and both keys are still deleted, which clears secrets whose destination is no
        // longer listed.
        store.remove(ghost);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readRaw(), before);
        QCOMPARE(keyringValue(QStringLiteral("streamKey/") + ghost), QString());
        QCOMPARE(keyringValue(QStringLiteral("youtubeKey/") + ghost), QString());
    }

    void platformTable_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("scheme");  // of the default server URL; empty: no default
        QTest::addColumn<QString>("path");
        QTest::newRow("twitch") << "twitch" << "Twitch" << "rtmps" << "/app";
        QTest::newRow("youtube") << "youtube" << "YouTube" << "rtmps" << "/live2";
        QTest::newRow("tiktok") << "tiktok" << "TikTok" << "" << "";
        QTest::newRow("facebook") << "facebook" << "Facebook" << "rtmps" << "/rtmp";
        QTest::newRow("kick") << "kick" << "Kick" << "" << "";
        QTest::newRow("custom") << "custom" << "Custom RTMP" << "" << "";
        // Platform names are matched with their exact case, so "Twitch" is treated like any
        // unknown name and gets the custom label and no default URL.
        QTest::newRow("Twitch capital") << "Twitch" << "Custom RTMP" << "" << "";
        QTest::newRow("unknown") << "peertube" << "Custom RTMP" << "" << "";
    }
    void platformTable()
    {
        QFETCH(QString, platform);
        QFETCH(QString, label);
        QFETCH(QString, scheme);
        QFETCH(QString, path);
        QCOMPARE(DestinationStore::platformLabel(platform), label);
        const QString url = DestinationStore::defaultServerUrl(platform);
        if (scheme.isEmpty()) {
            QVERIFY(url.isEmpty());
        } else {
            const QUrl u(url);
            QCOMPARE(u.scheme(), scheme);
            // QUrl::port() gives -1 for a URL without a port, so this holds only if the default
            // URL spells 443 out.
            QCOMPARE(u.port(), 443);
            QCOMPARE(u.path(), path);
            // A default URL has to work as it is, so it must parse into a target once there is a
            // key.
            QVERIFY(parseStreamTarget(url, QStringLiteral("k")).has_value());
        }
        const QString hint = DestinationStore::keyHint(platform);
        QVERIFY(!hint.isEmpty());
        // Chosen by label rather than by platform, so the rows for "custom", "Twitch" and
        // "peertube" all check the same hint.
        if (label == QLatin1String("Custom RTMP"))
            QCOMPARE(hint, QStringLiteral("Any rtmp:// or rtmps:// server and its stream key"));
        const Destination made = DestinationStore::makeDestination(platform);
        // The name given is kept even when it isn't known: "peertube" stays the platform while the
        // destination is called "Custom RTMP".
        QCOMPARE(made.platform, platform);
        QCOMPARE(made.name, label);
        QCOMPARE(made.url, url);
        QVERIFY(made.enabled);
        QCOMPARE(made.id.size(), 36);
        QVERIFY(made.twitchChannel.isEmpty() && made.youtubeVideoID.isEmpty() && made.tiktokUsername.isEmpty());
    }

    void platformOrder()
    {
        QCOMPARE(DestinationStore::platforms(), (QStringList{"twitch", "youtube", "tiktok", "facebook", "kick", "custom"}));
        QVERIFY(DestinationStore::keyHint(QStringLiteral("tiktok")).contains(QStringLiteral("/producer) → Server URL")));
        // Two destinations on one platform need different ids, because their secrets are stored
        // under the id and would otherwise overwrite each other.
        QVERIFY(DestinationStore::makeDestination(QStringLiteral("kick")).id
                != DestinationStore::makeDestination(QStringLiteral("kick")).id);
    }

    void displayName()
    {
        // make() leaves the name empty, so the platform's label is shown until a name is set.
        Destination d = make(QStringLiteral("x"), QStringLiteral("youtube"));
        QCOMPARE(d.displayName(), QStringLiteral("YouTube"));
        d.name = QStringLiteral("Late show");
        QCOMPARE(d.displayName(), QStringLiteral("Late show"));
    }

    void streamTargets()
    {
        Destination d = DestinationStore::makeDestination(QStringLiteral("custom"));
        // The spaces at both ends and the final slash must be gone from the target's server URL.
        d.url = QStringLiteral("  rtmp://127.0.0.1:1935/live/ ");
        QVERIFY(!d.streamTarget());  // no key yet
        // The key is wrapped in a zero-width space and a no-break space, invisible characters that
        // can come along when a key is pasted. QString::trimmed() alone would leave the first of
        // them, as it isn't whitespace to Qt.
        writeSecret(DestinationStore::streamKeySecret(d.id), QStringLiteral("\u200Bkey-1\u00A0"));
        const auto target = d.streamTarget();
        QVERIFY(target);
        QCOMPARE(target->serverUrl, QStringLiteral("rtmp://127.0.0.1:1935/live"));
        QCOMPARE(target->key, QStringLiteral("key-1"));
        QVERIFY(!target->tls);
        // The key is still stored here, so these two refusals come from the URL alone: first a
        // scheme other than RTMP, then no URL at all.
        d.url = QStringLiteral("http://example.net/live");
        QVERIFY(!d.streamTarget());
        d.url.clear();
        QVERIFY(!d.streamTarget());
        // No store holds this destination, so no remove() will delete its key.
        removeSecret(DestinationStore::streamKeySecret(d.id));
    }

    void chatReady()
    {
        test::FixedSecrets fixed({DestinationStore::eulerStreamKeySecret()});
        // One key serves every TikTok destination, so it has to be absent for the first TikTok
        // check below to fail for the lack of it.
        removeSecret(DestinationStore::eulerStreamKeySecret());

        Destination twitch = DestinationStore::makeDestination(QStringLiteral("twitch"));
        QVERIFY(!twitch.chatReady());
        // Nothing is left of this once the leading signs are taken off, so it doesn't count as a
        // channel. A full channel link with a query, as below, does.
        twitch.twitchChannel = QStringLiteral("@#");
        QVERIFY(!twitch.chatReady());
        twitch.twitchChannel = QStringLiteral("https://twitch.tv/Someone?x=1");
        QVERIFY(twitch.chatReady());

        Destination youtube = DestinationStore::makeDestination(QStringLiteral("youtube"));
        // YouTube chat needs both a key and a video ID. With the key written first, the blank ID
        // is what fails; later the ID stays and removing the key turns the answer back to false.
        writeSecret(DestinationStore::youtubeKeySecret(youtube.id), QStringLiteral("AIza"));
        youtube.youtubeVideoID = QStringLiteral("   ");
        QVERIFY(!youtube.chatReady());
        youtube.youtubeVideoID = QStringLiteral("abc123");
        QVERIFY(youtube.chatReady());
        removeSecret(DestinationStore::youtubeKeySecret(youtube.id));
        QVERIFY(!youtube.chatReady());

        Destination tiktok = DestinationStore::makeDestination(QStringLiteral("tiktok"));
        tiktok.tiktokUsername = QStringLiteral("@someone");
        QVERIFY(!tiktok.chatReady());
        writeSecret(DestinationStore::eulerStreamKeySecret(), QStringLiteral("euler"));
        QVERIFY(tiktok.chatReady());
        // The key is in place by now, so only the username, empty without its sign and spaces, can
        // make this fail.
        tiktok.tiktokUsername = QStringLiteral(" @ ");
        QVERIFY(!tiktok.chatReady());

        Destination kick = DestinationStore::makeDestination(QStringLiteral("kick"));
        // A filled-in channel isn't enough: the platform decides which field counts, and neither
        // "kick" nor the capitalised "Twitch" below uses this one.
        kick.twitchChannel = QStringLiteral("someone");
        QVERIFY(!kick.chatReady());
        Destination capital = make(QStringLiteral("c"), QStringLiteral("Twitch"));
        capital.twitchChannel = QStringLiteral("someone");
        QVERIFY(!capital.chatReady());
    }
};

int main(int argc, char** argv)
{
    // Called before the application object and the first QSettings exist, so no settings file is
    // open yet. The names set below are the same ones writeRaw() and readRaw() spell out, so a
    // QSettings built without arguments opens the same settings as those two.
    kavo::test::useFreshSettingsFolders();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    TestDestinationStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_destination_store.moc"
