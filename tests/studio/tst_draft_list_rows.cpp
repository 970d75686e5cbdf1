// The drafts list with names longer than it is wide: each row fits the
// list (no sideways scrolling), the name keeps its start and end around an
// ellipsis, the lines under it are cut at their end, and the tooltip holds
// the whole name.

#include "support/gui_test_main.h"

#include "app/theme.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/draft_list_delegate.h"
#include "studio/studio_page.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

namespace {

const QString kLongName = QStringLiteral("Summer trip to the lakes with the whole family and the dog, day three, "
                                         "the long hike to the waterfall");
const QString kDetails = QStringLiteral("9:16 · 0:42 · Dec 27, 6:04 am");

} // namespace

class TestDraftListRows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kavo::applyTheme(*qApp); }
    void rowTextFits_data();
    void rowTextFits();
    void listShortensLongNames();
};

void TestDraftListRows::rowTextFits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("head");   // the first line starts so…
    QTest::addColumn<QString>("tail");   // …and ends so
    QTest::addColumn<bool>("detailsCut");

    QTest::newRow("long name, narrow list") << kLongName << 140 << "Summer" << "waterfall" << true;
    QTest::newRow("long name, wide enough for the details") << kLongName << 400 << "Summer t" << "waterfall"
                                                            << false;
    QTest::newRow("short name stays whole") << "Short" << 400 << "Short" << "Short" << false;
}

void TestDraftListRows::rowTextFits()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    QFETCH(bool, detailsCut);
    const QFontMetrics metrics(QApplication::font());
    const QStringList lines = kavo::fitDraftRowText(name + QLatin1Char('\n') + kDetails, metrics, width)
                                  .split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines)
        QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
    QVERIFY2(lines[0].startsWith(head) && lines[0].endsWith(tail), qPrintable(lines[0]));
    QCOMPARE(lines[0] == name, metrics.horizontalAdvance(name) <= width);
    if (detailsCut) {
        QVERIFY2(lines[1].startsWith(QStringLiteral("9:16 · ")) && lines[1].endsWith(QChar(0x2026)),
                 qPrintable(lines[1]));
    } else {
        QCOMPARE(lines[1], kDetails);
    }
}

void TestDraftListRows::listShortensLongNames()
{
    kavo::Project draft = kavo::Project::create(kLongName, QStringLiteral("9:16"));
    QVERIFY(kavo::ProjectStore::save(draft));
    kavo::StudioPage page(nullptr);
    page.resize(1280, 640);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.refreshDraftsPanel();
    QListWidget* list = nullptr;
    for (QListWidget* candidate : page.findChildren<QListWidget*>()) {
        if (candidate->count() > 0)
            list = candidate;
    }
    QVERIFY(list);
    QVERIFY(list->width() < QFontMetrics(list->font()).horizontalAdvance(kLongName));
    QCOMPARE(list->item(0)->toolTip(), kLongName);
    // The row is as wide as the list, so nothing lies beyond it to scroll to.
    QCoreApplication::processEvents();
    QVERIFY(list->visualItemRect(list->item(0)).width() <= list->viewport()->width());
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
}

KAVO_GUI_TEST_MAIN(TestDraftListRows)
#include "tst_draft_list_rows.moc"
