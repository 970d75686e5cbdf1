/*
 * Exercises the undo and redo stacks of History with small drafts that are told apart by name, so
 * the order of a stack can be checked as a list of names. The draft being edited lives outside
 * History: push stores a snapshot of it, while undo and redo swap it with the last entry of one
 * stack and append the old state to the other. Signal spies count changed alongside, so a refused
 * step shows up as a missing emission.
 */
#include "model/history.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace kavo;

namespace {

Project named(const QString& name)
{
    Project p = Project::create(name, "9:16");
    p.appendVideo("/media/" + name + ".mp4", 2);
    return p;
}

QStringList names(const QList<Project>& stack)
{
    QStringList out;
    for (const Project& p : stack)
        out.append(p.name);
    return out;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void keepsTheLastHundred();
    void undoRedoExchangeTheCurrentDraft();
    void pushAfterUndoEmptiesRedo();
    void emptyStacksRefuseQuietly();
    void clearEmptiesBoth();
    void snapshotsAreIndependentOfLaterEdits();
};

void TestHistory::keepsTheLastHundred()
{
    History h;
    QSignalSpy changed(&h, &History::changed);
    // Counting from 0 to 100 makes 101 pushes, one more than the stack holds, so draft 0 drops off
    // the front. The push that trims still emits changed only once.
    for (int i = 0; i <= 100; ++i)
        h.push(named(QString::number(i)));
    QCOMPARE(h.undoStack.size(), 100);
    QCOMPARE(h.undoStack.first().name, QString("1")); // the oldest went
    QCOMPARE(h.undoStack.last().name, QString("100"));
    QCOMPARE(changed.count(), 101);

    // Undoing all hundred and redoing them all keeps every step; redo never
    // trims what undo emptied.
    Project current = named("current");
    // The hundredth undo loads draft 1; the next one returns false and leaves current alone, which
    // ends the loop.
    while (h.undo(current)) {
    }
    QCOMPARE(current.name, QString("1"));
    QCOMPARE(h.redoStack.size(), 100);
    while (h.redo(current)) {
    }
    QCOMPARE(current.name, QString("current"));
    QCOMPARE(h.undoStack.size(), 100);
}

void TestHistory::undoRedoExchangeTheCurrentDraft()
{
    History h;
    Project current = named("a");
    h.push(current);
    current = named("b");
    h.push(current);
    current = named("c");

    QSignalSpy changed(&h, &History::changed);
    QVERIFY(h.undo(current));
    QCOMPARE(current.name, QString("b"));
    QCOMPARE(names(h.undoStack), QStringList{"a"});
    QCOMPARE(names(h.redoStack), QStringList{"c"});
    QVERIFY(h.undo(current));
    QCOMPARE(current.name, QString("a"));
    // The newest entry is last: c went in with the first undo and b with the second, so redo takes
    // b first.
    QCOMPARE(names(h.redoStack), (QStringList{"c", "b"}));
    QVERIFY(h.redo(current));
    QCOMPARE(current.name, QString("b"));
    QCOMPARE(names(h.undoStack), QStringList{"a"});
    QCOMPARE(names(h.redoStack), QStringList{"c"});
    QCOMPARE(changed.count(), 3);
}

void TestHistory::pushAfterUndoEmptiesRedo()
{
    History h;
    Project current = named("a");
    h.push(current);
    current = named("b");
    QVERIFY(h.undo(current));
    QVERIFY(h.canRedo());
    h.push(current);
    QVERIFY(h.redoStack.isEmpty());
    QVERIFY(!h.redo(current));
    QCOMPARE(current.name, QString("a"));
}

void TestHistory::emptyStacksRefuseQuietly()
{
    History h;
    QSignalSpy changed(&h, &History::changed);
    Project current = named("a");
    // The whole JSON is compared because a change beyond the name would otherwise pass unnoticed.
    const QJsonObject before = current.toJson();
    QVERIFY(!h.undo(current));
    QVERIFY(!h.redo(current));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(current.toJson(), before);
}

void TestHistory::clearEmptiesBoth()
{
    History h;
    Project current = named("a");
    h.push(current);
    // Two pushes and one undo leave one entry on each stack, so clear has something to remove from
    // both.
    h.push(current);
    QVERIFY(h.undo(current));
    QSignalSpy changed(&h, &History::changed);
    h.clear();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!h.canUndo());
    QVERIFY(!h.canRedo());
}

void TestHistory::snapshotsAreIndependentOfLaterEdits()
{
    History h;
    Project current = named("a");
    current.addText(0.5, "kept", 1);
    const QJsonObject before = current.toJson();
    h.push(current);
    // The edits touch a nested element, a list and the raw object, so a snapshot that shared one
    // of them with current would no longer match.
    current.textOverlays[0].text = "changed";
    current.removeVideo(0);
    current.raw.insert("stickers", QJsonArray{QJsonObject{{"id", "s"}}});
    QVERIFY(h.undo(current));
    QCOMPARE(current.toJson(), before);
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
