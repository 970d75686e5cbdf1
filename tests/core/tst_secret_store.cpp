/*
 * Checks the secret store from two sides: through its own read, write and remove calls, and
 * through the secret-tool program, which looks at the same keyring independently. The binary has
 * two roles. Normally main() runs the Qt tests, but when kChildSwitch is set it runs childMain(),
 * which only prints what the store returned at each step. The last test starts the binary again in
 * that second role with no reachable session bus, then compares the printed lines and searches the
 * child's folders for the secret.
 */
#include "core/secret_store.h"

#include "support/process_helpers.h"

#include <QtTest>

#include <cstdio>

using kavo::test::runProgram;

namespace {

// Only its presence counts, not its value: main() takes the child role as soon as the variable is
// set.
const char* const kChildSwitch = "KAVO_SECRET_STORE_CHILD";

// The store's calls take the bare name, while the keyring item carries this prefix in its "name"
// attribute: "streamKey/3F2A" is found there as "Kavo Studio/streamKey/3F2A". The secret-tool
// helpers add the prefix themselves, so they too must be given bare names.
QString itemName(const QString& name)
{
    return QStringLiteral("Kavo Studio/") + name;
}

// Other tests share the session's keyring and run at the same time; names
// made unique per run keep them apart.
QString unique(const QString& name)
{
    // In process 4321, "streamKey/3F2A" becomes "streamKey/3F2A-tst4321". The result is the same
    // for the whole run, so calling this twice with one base gives the same item.
    return name + QStringLiteral("-tst") + QString::number(QCoreApplication::applicationPid());
}

// secret-tool speaks to the same Secret Service as the store, so it shows
// what really landed in the keyring.
QString secretToolLookup(const QString& name, bool* found = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("name"), itemName(name)});
    tool.waitForFinished(20000);
    // The returned text cannot tell a missing item from an empty value, so callers that need to
    // know pass found. The exit code has a meaning only after a normal exit, hence both
    // conditions.
    if (found)
        *found = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    // Not trimmed, so that a secret ending in spaces still compares equal.
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool secretToolStore(const QString& name, const QString& value)
{
    QProcess tool;
    // The label is only the display text; the name attribute after it is what a lookup matches.
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("store"), QStringLiteral("--label=") + itemName(name),
                                               QStringLiteral("name"), itemName(name)});
    if (!tool.waitForStarted(5000))
        return false;
    tool.write(value.toUtf8());
    // secret-tool reads the secret until its input ends, so without this it would wait until the
    // timeout below. No newline is sent, as it would become part of the secret.
    tool.closeWriteChannel();
    return tool.waitForFinished(20000) && tool.exitCode() == 0;
}

// The keyring's view of the items with this name: one "label = ..." line per item.
QStringList secretToolLabels(const QString& name)
{
    // The search needs --all: without it only one match is listed, and a duplicate item would go
    // unnoticed.
    QString output;
    runProgram(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("name"), itemName(name)}, &output,
               20000);
    QStringList labels;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        // Drops the 8 characters of "label = ", which leaves the full prefixed name. The other
        // lines of the search output, such as attributes, are skipped, and no match gives an empty
        // list.
        if (line.startsWith(QLatin1String("label = ")))
            labels << line.mid(8);
    }
    return labels;
}

// Runs in a child without a D-Bus session: every step prints what it read.
int childMain()
{
    const QString value = qEnvironmentVariable("KAVO_CHILD_VALUE");
    const QString name = qEnvironmentVariable("KAVO_CHILD_NAME");
    // One "step=text" line per call. The parent splits the output at newlines, so neither the step
    // nor the text may contain one.
    const auto show = [](const char* step, const QString& text) {
        std::printf("%s=%s\n", step, text.toUtf8().constData());
    };
    show("keyring", kavo::secretsInKeyring() ? QStringLiteral("yes") : QStringLiteral("no"));
    show("before", kavo::readSecret(name));
    kavo::writeSecret(name, value);
    show("written", kavo::readSecret(name));
    // The suffix tells the second write from the first: if the overwrite were ignored, "replaced"
    // would still show the plain value.
    kavo::writeSecret(name, value + QStringLiteral("-2"));
    show("replaced", kavo::readSecret(name));
    kavo::writeSecret(name, QString());
    show("emptied", kavo::readSecret(name));
    // The step before left the name empty, so a value has to be put back first; otherwise
    // "removed" would read empty even if removeSecret did nothing.
    kavo::writeSecret(name, value);
    kavo::removeSecret(name);
    show("removed", kavo::readSecret(name));
    // This value is deliberately left in place when the process ends, so the parent can check that
    // it reached neither a file nor the keyring.
    kavo::writeSecret(name, value);
    show("kept", kavo::readSecret(name));
    std::fflush(stdout);
    return 0;
}

bool treeContains(const QString& dir, const QByteArray& needle)
{
    // Without Hidden, dot files and dot folders would be passed over, and those are common places
    // for settings and caches.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            return true;
    }
    return false;
}

}  // namespace

// Qt Test runs these slots in the order of declaration and repeats a slot for each row of its
// _data partner. A skip in initTestCase() skips all the tests.
class TestSecretStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("Needs the test session's D-Bus and keyring (scripts/test-session.sh).");
        bool found = false;
        secretToolLookup(QStringLiteral("probe"), &found);
        // A missing item exits with 1 too; a missing service prints an error.
        QString output;
        runProgram(QStringLiteral("secret-tool"),
                   {QStringLiteral("search"), QStringLiteral("name"), QStringLiteral("probe")}, &output, 20000);
        if (output.contains(QLatin1String("not provided")) || output.contains(QLatin1String("Cannot")))
            QSKIP("No Secret Service answers in this session.");
    }

    void saysItUsesTheKeyring() { QVERIFY(kavo::secretsInKeyring()); }

    void roundTrip_data()
    {
        // Holds the base only; roundTrip() makes it unique. The rows vary what could get damaged
        // on the way: slashes in names, characters of several bytes, JSON quotes and braces, and
        // trailing spaces.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("value");
        QTest::newRow("stream key") << "streamKey/3F2A" << "live_123456_abcdef";
        QTest::newRow("non-ASCII") << "assistant/roundTripKey" << QString::fromUtf8("clé-ключ-鍵-🔑");
        QTest::newRow("JSON tokens") << "higgsfield/tokens"
                                     << R"({"access_token":"a.b.c","refresh_token":"r=","expires_in":3600})";
        QTest::newRow("name alone") << "eulerStreamKey" << "euler key with spaces  ";
    }
    void roundTrip()
    {
        QFETCH(QString, base);
        QFETCH(QString, value);
        const QString name = unique(base);
        kavo::writeSecret(name, value);
        QCOMPARE(kavo::readSecret(name), value);
        QCOMPARE(secretToolLookup(name), value);
        // Exactly one item, labelled with the full prefixed name.
        QCOMPARE(secretToolLabels(name), QStringList{itemName(name)});

        kavo::writeSecret(name, value + QStringLiteral("+new"));
        QCOMPARE(kavo::readSecret(name), value + QStringLiteral("+new"));
        // The overwrite must have replaced the item; a second one beside it would make this 2.
        QCOMPARE(secretToolLabels(name).size(), 1);

        kavo::removeSecret(name);
        QCOMPARE(kavo::readSecret(name), QString());
        // Starts as true, so the check below passes only if the lookup itself reports the item as
        // missing.
        bool found = true;
        secretToolLookup(name, &found);
        QVERIFY(!found);
    }

    void emptyValueRemoves()
    {
        const QString name = unique(QStringLiteral("youtubeKey/E1"));
        kavo::writeSecret(name, QStringLiteral("AIza-some-key"));
        QCOMPARE(kavo::readSecret(name), QStringLiteral("AIza-some-key"));
        kavo::writeSecret(name, QString());
        QCOMPARE(kavo::readSecret(name), QString());
        // Reading back empty is not enough, since an item with an empty value would read the same.
        // The keyring must hold no item at all.
        QVERIFY(secretToolLabels(name).isEmpty());
    }

    void missingSecretsReadEmpty()
    {
        const QString never = unique(QStringLiteral("streamKey/never-written"));
        QCOMPARE(kavo::readSecret(never), QString());
        kavo::removeSecret(never);  // no error, no effect
        QCOMPARE(kavo::readSecret(never), QString());
        QCOMPARE(kavo::readSecret(QStringLiteral("")), QString());
    }

    void namesDoNotOverlap()
    {
        // The first name is a strict prefix of the second, for example "streamKey/-tst4321A" and
        // "streamKey/-tst4321AB". A store that matched by prefix would mix up the values or remove
        // both.
        const QString a = unique(QStringLiteral("streamKey/")) + QStringLiteral("A");
        const QString ab = a + QStringLiteral("B");
        kavo::writeSecret(a, QStringLiteral("one"));
        kavo::writeSecret(ab, QStringLiteral("two"));
        QCOMPARE(kavo::readSecret(a), QStringLiteral("one"));
        QCOMPARE(kavo::readSecret(ab), QStringLiteral("two"));
        kavo::removeSecret(a);
        QCOMPARE(kavo::readSecret(ab), QStringLiteral("two"));
        kavo::removeSecret(ab);
    }

    void itemsOfOtherClientsAreTheSameSecret()
    {
        const QString name = unique(QStringLiteral("streamKey/from-tool"));
        const QString value = QString::fromUtf8("tool-made ✓ ключ");
        // The item is made outside the store, so reading it back shows that the store finds items
        // by name and not by having created them.
        QVERIFY(secretToolStore(name, value));
        QCOMPARE(kavo::readSecret(name), value);

        // Writing over it leaves one item, not a second one beside it.
        kavo::writeSecret(name, QStringLiteral("replaced"));
        QCOMPARE(secretToolLookup(name), QStringLiteral("replaced"));
        QCOMPARE(secretToolLabels(name).size(), 1);

        kavo::removeSecret(name);
        QVERIFY(secretToolLabels(name).isEmpty());
    }

    void withoutKeyringSecretsStayInMemory()
    {
        QTemporaryDir home = kavo::test::makeTempDir();
        QVERIFY(home.isValid());
        // The random number keeps the search through the files from matching by chance.
        const QString value = QStringLiteral("only-in-memory-") + QString::number(QRandomGenerator::global()->generate());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildSwitch), QStringLiteral("1"));
        env.insert(QStringLiteral("KAVO_CHILD_VALUE"), value);
        // The name is made here and handed over, because the child has another process id and
        // would build a different one. The lookup at the end needs this same name.
        env.insert(QStringLiteral("KAVO_CHILD_NAME"), unique(QStringLiteral("streamKey/child")));
        // Set to a socket that does not exist rather than removed: with the variable unset, a
        // client could fall back to a default bus address.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
        env.remove(QStringLiteral("DISPLAY"));  // no autolaunched bus either
        env.insert(QStringLiteral("HOME"), home.path());
        // Every folder variable points below home, so searching that one tree covers the places
        // the child is told to use.
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(QString::fromLatin1(var), home.path() + QLatin1Char('/') + QString::fromLatin1(var));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), home.path() + QStringLiteral("/tmp"));
        // Temporary files can only be created in a folder that already exists.
        QDir(home.path()).mkpath(QStringLiteral("tmp"));

        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // Drops the empty piece after the last newline. A line such as "before=" is not empty and
        // stays.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Follows the order of the steps in childMain(); the two must be changed together.
        const QStringList expected = {
            QStringLiteral("keyring=no"),
            QStringLiteral("before="),
            QStringLiteral("written=") + value,
            QStringLiteral("replaced=") + value + QStringLiteral("-2"),
            QStringLiteral("emptied="),
            QStringLiteral("removed="),
            QStringLiteral("kept=") + value,
        };
        QCOMPARE(lines, expected);

        QVERIFY2(!treeContains(home.path(), value.toUtf8()), "the secret was written to a file");
        // This lookup runs in the parent, whose session does have a keyring, and shows that the
        // child's last write did not land there.
        bool found = true;
        secretToolLookup(unique(QStringLiteral("streamKey/child")), &found);
        QVERIFY(!found);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildSwitch)) {
        QCoreApplication app(argc, argv);
        return childMain();
    }
    QCoreApplication app(argc, argv);
    TestSecretStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secret_store.moc"
