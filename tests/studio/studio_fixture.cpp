/*
 * Makes media files with ffmpeg, answers the page's dialogs from queues and runs the event loop
 * while a test waits. The dialog callbacks take the front answer of a queue when they are called,
 * so a test may fill the queues after installOn as well as before. They hold a pointer to the
 * ScriptedDialogs object, which must therefore stay in place and outlive their use by the page.
 */
#include "studio_fixture.h"

#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "support/process_helpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMenu>
#include <QSize>
#include <QTest>

namespace kavo::studiotest {

bool makeMedia(const QStringList& args, const QString& out)
{
    QString output;
    const bool ok = kavo::test::runProgram(QStringLiteral("ffmpeg"),
                                           QStringList{QStringLiteral("-y"), QStringLiteral("-v"),
                                                       QStringLiteral("error")}
                                               + args + QStringList{out},
                                           &output, 120000);
    if (!ok)
        qWarning("ffmpeg failed for %s: %s", qPrintable(out), qPrintable(output));
    return ok;
}

bool makeClip(const QString& out, const QString& colour, QSize size, double seconds, bool hasSound)
{
    // Red, 320x240 and 2 seconds give "color=c=red:s=320x240:r=30:d=2".
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=%1:s=%2x%3:r=30:d=%4")
                         .arg(colour)
                         .arg(size.width())
                         .arg(size.height())
                         .arg(seconds)};
    // This second input has to come before the codec options, because ffmpeg applies options to
    // the next file named and those are meant for the output.
    if (hasSound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(seconds);
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p");
    if (hasSound)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-shortest");
    return makeMedia(args, out);
}

StudioDialogs ScriptedDialogs::dialogs()
{
    StudioDialogs d;
    d.openFiles = [this](QWidget*, const QString& title, const QString&, const QString&) {
        asked << title;
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
    };
    d.saveFile = [this](QWidget*, const QString& title, const QString& proposal, const QString&) {
        asked << title;
        proposed << proposal;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    };
    d.chooseItem = [this](QWidget*, const QString& title, const QString&, const QStringList&) {
        asked << title;
        // An entry may itself be nullopt, which scripts a cancelled choice ahead of later answers.
        return items.isEmpty() ? std::nullopt : items.takeFirst();
    };
    d.confirm = [this](QWidget*, const QString& title, const QString& text) {
        asked << title;
        // A confirmation is recorded as a question and as a message, so lastText() can return its
        // text too.
        messages << Message{QStringLiteral("confirm"), title, text};
        return confirmations.isEmpty() ? false : confirmations.takeFirst();
    };
    d.inform = [this](QWidget*, const QString& title, const QString& text) {
        messages << Message{QStringLiteral("inform"), title, text};
    };
    d.warn = [this](QWidget*, const QString& title, const QString& text) {
        messages << Message{QStringLiteral("warn"), title, text};
    };
    d.runMenu = [this](QMenu& menu) -> QAction* {
        menuSeen.clear();
        QAction* chosen = nullptr;
        // One choice is used up per menu, even when no action matches it; the result is then null,
        // as for a dismissed menu.
        const QString want = menuChoices.isEmpty() ? QString() : menuChoices.takeFirst();
        for (QAction* action : menu.actions()) {
            if (action->isSeparator())
                continue;
            menuSeen << action->text();
            // The first enabled action with that exact text wins. The loop still runs on, so that
            // menuSeen gets the remaining texts, disabled ones included.
            if (!chosen && !want.isEmpty() && action->text() == want && action->isEnabled())
                chosen = action;
        }
        return chosen;
    };
    return d;
}

void ScriptedDialogs::installOn(StudioPage& page)
{
    page.setDialogs(dialogs());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A partial write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void removeAllDrafts()
{
    for (const Project& draft : ProjectStore::list())
        ProjectStore::remove(draft.id);
}

bool waitFor(const std::function<bool()>& test, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0, and one that comes true during the last wait still counts.
    while (!test()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

} // namespace kavo::studiotest
