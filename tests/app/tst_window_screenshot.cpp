// Both pages, the settings dialog and the destination dialog as a real X
// server (Xvfb) draws them, at 1280 × 720 and at the window's minimum size:
// the arrows of spin and drop-down boxes, the tick of a ticked box and the
// Show toggle of the stream key are there, every control of both pages is
// whole (no button narrower than its text, nothing cut off by its column),
// and long draft names are shortened in the middle instead of scrolling.
//
// The test program runs itself a second time under xvfb-run: that run
// opens the windows, saves their pictures and writes where their controls
// are, and this one checks the pictures.

#include "support/fresh_settings.h"
#include "support/process_helpers.h"

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "app/theme.h"
#include "assistant/assistant_chat.h"
#include "core/settings.h"
#include "live/destination_dialog.h"
#include "live/destination_store.h"
#include "live/live_page.h"
#include "model/project.h"
#include "model/project_store.h"
#include "support/pixel_count.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

namespace {

const char* const kShotsVariable = "KAVO_WINDOW_SHOTS";
const QSize kLarge(1280, 720);
const QString kLongName = QStringLiteral("Summer trip to the lakes with the whole family and the dog, day three, "
                                         "the long hike to the waterfall");

// ---- The run under Xvfb ---------------------------------------------------

QJsonArray rectJson(const QRect& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

// Where a control sits in the picture of top.
QRect placeIn(QWidget* widget, QWidget* top)
{
    return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
}

// Controls of top that can't be used as shown: a button narrower than its
// text, a field or box below its least width, or anything its column cuts.
QJsonArray problems(QWidget* top)
{
    QJsonArray found;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != top)
            continue;
        // The buttons a line edit draws for its actions are sized by the edit.
        const bool button = qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w->parentWidget());
        const bool field = qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)
                           || qobject_cast<QAbstractSpinBox*>(w);
        const auto* label = qobject_cast<QLabel*>(w);
        const bool plainLabel = label && !label->wordWrap() && !label->text().isEmpty();
        if (!button && !field && !plainLabel)
            continue;
        // A field inside a spin or combo box belongs to its box.
        if (qobject_cast<QLineEdit*>(w) && (qobject_cast<QAbstractSpinBox*>(w->parentWidget())
                                            || qobject_cast<QComboBox*>(w->parentWidget())))
            continue;
        const QString name = QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" “")
                             + (button ? static_cast<QAbstractButton*>(w)->text()
                                       : label ? label->text() : w->objectName())
                             + QStringLiteral("”");
        const int least = button || plainLabel ? w->sizeHint().width() : w->minimumSizeHint().width();
        if (w->width() < least)
            found << QStringLiteral("%1 is %2 px wide, needs %3").arg(name).arg(w->width()).arg(least);
        const QRect seen = w->visibleRegion().boundingRect();
        if (seen != w->rect())
            found << QStringLiteral("%1 is cut to %2×%3 of %4×%5")
                         .arg(name)
                         .arg(seen.width())
                         .arg(seen.height())
                         .arg(w->width())
                         .arg(w->height());
        if (!QRect(QPoint(0, 0), top->size()).contains(placeIn(w, top)))
            found << name + QStringLiteral(" reaches outside the window");
    }
    return found;
}

void settle(QWidget* top, int ms)
{
    top->show();
    if (!QTest::qWaitForWindowExposed(top))
        qWarning("%s wasn't shown", top->metaObject()->className());
    QTest::qWait(ms);
}

QJsonObject shoot(QWidget* top, const QString& folder, const QString& name,
                  const QList<std::pair<const char*, QWidget*>>& places)
{
    top->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    QJsonObject rects;
    for (const auto& [key, widget] : places) {
        if (widget)
            rects.insert(QLatin1String(key), rectJson(placeIn(widget, top)));
    }
    QJsonObject shot{{QStringLiteral("rects"), rects}, {QStringLiteral("problems"), problems(top)}};
    return shot;
}

template <typename T>
T* named(QWidget* top, const char* name)
{
    return top->findChild<T*>(QLatin1String(name));
}

QCheckBox* checkBoxCalled(QWidget* top, const QString& text)
{
    for (QCheckBox* box : top->findChildren<QCheckBox*>()) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

int makeShots(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    QApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    kavo::applyTheme(app);
    const QString folder = qEnvironmentVariable(kShotsVariable);
    QJsonObject report;

    kavo::MainWindow window;
    report.insert(QStringLiteral("minimum"), QJsonArray{window.minimumWidth(), window.minimumHeight()});
    for (const auto& [suffix, size] : {std::pair{QStringLiteral("large"), kLarge},
                                       std::pair{QStringLiteral("min"), window.minimumSize()}}) {
        window.resize(size);
        window.showLive();
        settle(&window, 1200);
        report.insert(QStringLiteral("live-") + suffix,
                      shoot(&window, folder, QStringLiteral("live-") + suffix,
                            {{"cameraBox", named<QComboBox>(&window, "cameraBox")},
                             {"mirrorCheck", named<QCheckBox>(&window, "mirrorCheck")},
                             {"Go live", named<QPushButton>(window.findChild<kavo::LivePage*>(), "Primary")}}));
        window.showStudioWithLatestDraft();
        settle(&window, 800);
        QListWidget* drafts = nullptr;
        for (QListWidget* list : window.findChildren<QListWidget*>()) {
            if (list->isVisible() && list->count() > 0)
                drafts = list;
        }
        QJsonObject studio = shoot(&window, folder, QStringLiteral("studio-") + suffix, {{"drafts", drafts}});
        if (drafts) {
            QStringList tips;
            for (int i = 0; i < drafts->count(); ++i)
                tips << drafts->item(i)->toolTip();
            studio.insert(QStringLiteral("draftTips"), QJsonArray::fromStringList(tips));
            studio.insert(QStringLiteral("draftsScroll"), drafts->horizontalScrollBar()->isVisible());
        }
        report.insert(QStringLiteral("studio-") + suffix, studio);
    }
    window.hide();

    kavo::SettingsDialog settings(nullptr);
    settle(&settings, 300);
    report.insert(QStringLiteral("settings"),
                  shoot(&settings, folder, QStringLiteral("settings"),
                        {{"kbps", settings.findChild<QSpinBox*>()},
                         {"encoder", settings.findChild<QComboBox*>()},
                         {"record", checkBoxCalled(&settings, QStringLiteral("Record every stream to disk"))}}));

    kavo::DestinationDialog destination(kavo::DestinationStore::makeDestination(QStringLiteral("twitch")), nullptr);
    settle(&destination, 300);
    QLineEdit* key = nullptr;
    for (QLineEdit* field : destination.findChildren<QLineEdit*>()) {
        if (field->isVisible() && field->echoMode() == QLineEdit::Password)
            key = field;
    }
    report.insert(QStringLiteral("destination"),
                  shoot(&destination, folder, QStringLiteral("destination"),
                        {{"key", key}, {"platform", destination.findChild<QComboBox*>()}}));

    QFile out(folder + QStringLiteral("/report.json"));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(report).toJson()) < 0 || !out.flush())
        return 1;
    out.close();
    return out.error() == QFileDevice::NoError ? 0 : 1;
}

// ---- The checks -----------------------------------------------------------

using kavo::test::countNear;

QRect rectOf(const QJsonObject& shot, const char* key)
{
    const QJsonArray a = shot.value(QStringLiteral("rects")).toObject().value(QLatin1String(key)).toArray();
    return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

const QColor kText(0xF2, 0xF2, 0xF5);
const QColor kSecondary(0x9A, 0x9A, 0xA6);
const QColor kAccent(0xFF, 0x1F, 0x4C);

enum class Part { Upper, Lower, Whole };

// The light pixels at the right end of a box, where its arrows are: above
// or below its middle (a spin box's two) or anywhere (a drop-down's one).
int arrowPixels(const QImage& image, const QRect& box, Part part)
{
    QRect end(box.right() - 24, box.top(), 24, box.height());
    if (part == Part::Upper)
        end.setBottom(box.center().y());
    else if (part == Part::Lower)
        end.setTop(box.center().y());
    return countNear(image, end, kText, 30);
}

} // namespace

class TestWindowScreenshot : public QObject {
    Q_OBJECT
private slots:
    void windowAndDialogsAtBothSizes();
};

void TestWindowScreenshot::windowAndDialogsAtBothSizes()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        QSKIP("xvfb-run is not installed");
    QTemporaryDir folder = kavo::test::makeTempDir();
    QVERIFY(folder.isValid());
    kavo::Project longDraft = kavo::Project::create(kLongName, QStringLiteral("9:16"));
    QVERIFY(kavo::ProjectStore::save(longDraft));
    kavo::Project shortDraft = kavo::Project::create(QStringLiteral("Short"), QStringLiteral("16:9"));
    QVERIFY(kavo::ProjectStore::save(shortDraft));
    kavo::setLiveRecord(true); // the settings dialog's record box, ticked
    // The Studio at its widest: the assistant pane with all three plug-ins.
    for (int provider : {kavo::AssistantChat::Claude, kavo::AssistantChat::ChatGPT, kavo::AssistantChat::Higgsfield})
        kavo::AssistantChat::setEnabled(provider, true);
    QSettings().sync();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QLatin1String(kShotsVariable), folder.path());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -a alone starts every search at display 99, where parallel runs race.
    const QString firstDisplay = QString::number(100 + (QCoreApplication::applicationPid() + 200) % 800);
    process.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-n"), firstDisplay, QStringLiteral("-s"),
                   QStringLiteral("-screen 0 1920x1080x24"), QCoreApplication::applicationFilePath()});
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());

    QFile reportFile(folder.filePath(QStringLiteral("report.json")));
    QVERIFY(reportFile.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
    const QJsonArray minimum = report.value(QStringLiteral("minimum")).toArray();
    const QSize least(minimum.at(0).toInt(), minimum.at(1).toInt());
    // A window that fits a 1280 × 720 screen, and not one shrunk to nothing.
    QVERIFY2(least.width() <= kLarge.width() && least.height() <= kLarge.height()
                 && least.width() >= 800 && least.height() >= 500,
             qPrintable(QStringLiteral("%1×%2").arg(least.width()).arg(least.height())));

    for (const auto& [suffix, size] : {std::pair{QStringLiteral("large"), kLarge}, std::pair{QStringLiteral("min"), least}}) {
        const QString live = QStringLiteral("live-") + suffix;
        const QString studio = QStringLiteral("studio-") + suffix;
        for (const QString& name : {live, studio}) {
            const QJsonObject shot = report.value(name).toObject();
            const QImage image(folder.filePath(name + QStringLiteral(".png")));
            QCOMPARE(image.size(), size);
            const QJsonArray wrong = shot.value(QStringLiteral("problems")).toArray();
            QVERIFY2(wrong.isEmpty(), qPrintable(name + QStringLiteral(": ")
                                                 + QJsonDocument(wrong).toJson(QJsonDocument::Compact)));
        }

        const QJsonObject liveShot = report.value(live).toObject();
        const QImage liveImage(folder.filePath(live + QStringLiteral(".png")));
        const QRect camera = rectOf(liveShot, "cameraBox");
        QVERIFY(camera.isValid());
        QVERIFY2(arrowPixels(liveImage, camera, Part::Whole) >= 12, qPrintable(live));
        // The ticked "Mirror the camera": white tick on the accent square.
        const QRect mirror = rectOf(liveShot, "mirrorCheck");
        const QRect indicator(mirror.left(), mirror.top(), 24, mirror.height());
        QVERIFY2(countNear(liveImage, indicator, Qt::white, 40) >= 8, qPrintable(live));
        QVERIFY2(countNear(liveImage, indicator, kAccent, 30) >= 40, qPrintable(live));
        const QRect goLive = rectOf(liveShot, "Go live");
        QVERIFY2(countNear(liveImage, goLive, kAccent, 10) > goLive.width() * goLive.height() / 2, qPrintable(live));

        // The drafts list: both drafts, the long one shortened in the middle
        // within the list (no sideways scrolling) and whole in its tooltip.
        const QJsonObject studioShot = report.value(studio).toObject();
        const QStringList tips = studioShot.value(QStringLiteral("draftTips")).toVariant().toStringList();
        QVERIFY2(tips.contains(kLongName), qPrintable(tips.join(QStringLiteral(" | "))));
        QCOMPARE(studioShot.value(QStringLiteral("draftsScroll")).toBool(), false);
    }

    const QJsonObject settings = report.value(QStringLiteral("settings")).toObject();
    QCOMPARE(settings.value(QStringLiteral("problems")).toArray(), QJsonArray());
    const QImage settingsImage(folder.filePath(QStringLiteral("settings.png")));
    const QRect kbps = rectOf(settings, "kbps");
    QVERIFY(kbps.isValid());
    QVERIFY(arrowPixels(settingsImage, kbps, Part::Upper) >= 12);
    QVERIFY(arrowPixels(settingsImage, kbps, Part::Lower) >= 12);
    QVERIFY(arrowPixels(settingsImage, rectOf(settings, "encoder"), Part::Whole) >= 12);
    const QRect record = rectOf(settings, "record");
    QVERIFY(record.isValid());
    QVERIFY(countNear(settingsImage, QRect(record.left(), record.top(), 24, record.height()), Qt::white, 40) >= 8);

    const QJsonObject destination = report.value(QStringLiteral("destination")).toObject();
    QCOMPARE(destination.value(QStringLiteral("problems")).toArray(), QJsonArray());
    const QImage destinationImage(folder.filePath(QStringLiteral("destination.png")));
    const QRect key = rectOf(destination, "key");
    QVERIFY(key.isValid());
    // The eye at the key field's end, drawn without hovering; the empty
    // field's placeholder is at its other end.
    const int eye = countNear(destinationImage, QRect(key.right() - 30, key.top(), 30, key.height()), kSecondary, 30);
    QVERIFY2(eye >= 20, qPrintable(QString::number(eye)));
    QVERIFY(arrowPixels(destinationImage, rectOf(destination, "platform"), Part::Whole) >= 12);
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(kShotsVariable))
        return makeShots(argc, argv);
    kavo::test::useFreshSettingsFolders();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    QApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    TestWindowScreenshot test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_screenshot.moc"
