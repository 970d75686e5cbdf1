// The texts of every button, label, tab and menu item in the main window
// (both pages) and its dialogs: Qt turns a lone "&" into a mnemonic, which
// hides the ampersand and underlines the next letter. Only the menu bar's
// titles carry one on purpose.

#include "support/gui_test_main.h"

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "app/theme.h"
#include "core/settings.h"
#include "live/destination_dialog.h"
#include "live/destination_store.h"
#include "studio/studio_dialogs.h"
#include "studio/studio_page.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace {

// Where Qt would see a mnemonic: an "&" that isn't one half of "&&".
bool hasMnemonic(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// Each text below `root` that Qt reads for mnemonics and that has one, as
// "kind: text"; the menu bar's own titles are left to the caller.
QStringList mnemonicTexts(QWidget* root, const QSet<QAction*>& titles = {})
{
    QStringList found;
    const auto check = [&found](const char* kind, const QString& text) {
        if (hasMnemonic(text))
            found << QLatin1String(kind) + QStringLiteral(": ") + text;
    };
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        check("button", b->text());
    // A label reads mnemonics only when it stands for a field (form rows).
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->buddy())
            check("label", l->text());
    }
    for (QGroupBox* g : root->findChildren<QGroupBox*>())
        check("group", g->title());
    for (QTabBar* t : root->findChildren<QTabBar*>()) {
        for (int i = 0; i < t->count(); ++i)
            check("tab", t->tabText(i));
    }
    for (QAction* a : root->findChildren<QAction*>()) {
        if (!titles.contains(a))
            check("action", a->text());
    }
    return found;
}

} // namespace

class TestControlTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kavo::applyTheme(*qApp); }
    void mainWindowShowsEveryAmpersand();
    void menuTitlesKeepTheirMnemonics();
    void dialogsShowEveryAmpersand();
    void motionMenuShowsFileNamesWhole();
};

void TestControlTexts::mainWindowShowsEveryAmpersand()
{
    kavo::MainWindow window;
    QSet<QAction*> titles;
    for (QAction* a : window.menuBar()->actions())
        titles << a;
    const QStringList found = mnemonicTexts(&window, titles);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    // The Live page's button names both of its steps.
    auto* queue = window.findChild<QPushButton*>(QStringLiteral("queueButton"));
    QVERIFY(queue);
    QCOMPARE(queue->text(), QStringLiteral("Queue && next"));
    // Its shortcut is Ctrl+Enter alone, no Alt+letter from the text.
    QCOMPARE(queue->shortcut(), QKeySequence(QStringLiteral("Ctrl+Return")));
}

void TestControlTexts::menuTitlesKeepTheirMnemonics()
{
    kavo::MainWindow window;
    QStringList titles;
    for (QAction* a : window.menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Live", "&View", "&Help"}));
}

void TestControlTexts::dialogsShowEveryAmpersand()
{
    kavo::SettingsDialog settings(nullptr);
    QStringList found = mnemonicTexts(&settings);
    // Each platform shows its own rows.
    for (const QString& platform : kavo::DestinationStore::platforms()) {
        kavo::DestinationDialog dialog(kavo::DestinationStore::makeDestination(platform), nullptr);
        for (const QString& text : mnemonicTexts(&dialog))
            found << platform + QStringLiteral(" ") + text;
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
}

void TestControlTexts::motionMenuShowsFileNamesWhole()
{
    // Graphics are listed by file name, which may hold an "&" of its own.
    QTemporaryDir sync;
    QVERIFY(QDir(sync.path()).mkpath(QStringLiteral("Motion")));
    QFile graphic(sync.filePath(QStringLiteral("Motion/Intro & outro.mp4")));
    QVERIFY(graphic.open(QIODevice::WriteOnly));
    graphic.close();
    kavo::setSyncFolderPath(sync.path());

    kavo::StudioPage page(nullptr);
    QStringList shown;
    kavo::StudioDialogs dialogs = kavo::StudioDialogs::standard();
    dialogs.runMenu = [&shown](QMenu& menu) -> QAction* {
        for (QAction* a : menu.actions())
            shown << a->text();
        return nullptr;
    };
    page.setDialogs(dialogs);
    page.refreshDraftsPanel();
    QPushButton* button = nullptr;
    for (QPushButton* b : page.findChildren<QPushButton*>()) {
        if (b->text().startsWith(QStringLiteral("From Kavo Motion")))
            button = b;
    }
    QVERIFY(button);
    button->click();
    kavo::setSyncFolderPath(QString());
    QCOMPARE(shown, QStringList{QStringLiteral("Intro && outro")});
}

KAVO_GUI_TEST_MAIN(TestControlTexts)
#include "tst_control_texts.moc"
