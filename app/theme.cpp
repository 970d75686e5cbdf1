/*
 * Defines the application's colours and installs them. The palette colours what the Fusion style
 * paints by itself, and the style sheet covers the widgets and object names it has rules for. The
 * two repeat the same hex values with no shared constants, so changing the accent or a background
 * means editing both. main() calls applyTheme() once, before the main window is built.
 * platformColor() is a separate lookup that depends on neither.
 */
#include "app/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace kavo {

namespace {

// Starts from a default palette and replaces the roles listed; a role not set here keeps its
// default colour.
QPalette darkPalette()
{
    const QColor window(0x0A, 0x0A, 0x0C);
    const QColor text(0xF2, 0xF2, 0xF5);
    const QColor base(0x14, 0x14, 0x18);
    // Serves for surfaces that stand out from the background: buttons, tooltips and alternate
    // rows. The style sheet writes the same colour as #1E1E24.
    const QColor raised(0x1E, 0x1E, 0x24);
    const QColor accent(0xFF, 0x1F, 0x4C);
    const QColor secondary(0x9A, 0x9A, 0xA6);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, raised);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, raised);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, raised);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::Link, accent);
    // setColor() without a group writes the active, inactive and disabled groups alike, so these
    // two lines must follow the general Text and ButtonText ones, or disabled text would turn
    // bright again.
    p.setColor(QPalette::Disabled, QPalette::Text, secondary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    return p;
}

// Rule order and selector strength both matter here. An object-name rule outranks a state rule, so
// QPushButton#Tab keeps a checked tab transparent despite the red fill of QPushButton:checked.
// Between equally strong rules the later one wins: the radio button's 8px radius has to follow the
// shared indicator rule with its 3px. With 14px of content and a 1px border on each side the
// indicator is 16px wide, so 8px makes it a circle. The :off arrows show a spin box that has
// reached its limit.
const char* const styleSheet = R"(QWidget { font-size: 13px; }
QMainWindow, QDialog { background: #0A0A0C; }
QFrame#Panel { background: #141418; border: 1px solid #23232A; border-radius: 10px; }
QLabel#Heading { font-size: 11px; font-weight: 700; letter-spacing: 1px; color: #9A9AA6; }
QLabel#Big { font-size: 20px; font-weight: 800; }
QPushButton { background: #1E1E24; border: 1px solid #2A2A32; border-radius: 7px; padding: 6px 12px; }
QPushButton:hover { background: #26262E; }
QPushButton:checked { background: #2E1018; border-color: #FF1F4C; }
QPushButton#Primary { background: #FF1F4C; border: none; color: white; font-weight: 700; padding: 9px 18px; }
QPushButton#Primary:hover { background: #FF3A62; }
QPushButton#Primary:disabled { background: #4A1A26; color: #B0B0B8; }
QPushButton#Tab { background: transparent; border: none; font-weight: 800; letter-spacing: 1px; color: #9A9AA6; padding: 8px 16px; }
QPushButton#Tab:checked { color: white; border-bottom: 2px solid #FF1F4C; border-radius: 0; }
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QPlainTextEdit { background: #1E1E24; border: 1px solid #2A2A32; border-radius: 6px; padding: 5px 8px; }
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus { border-color: #FF1F4C; }
QListWidget { background: #141418; border: 1px solid #23232A; border-radius: 8px; }
QListWidget::item { padding: 5px; }
QListWidget::item:selected { background: #2E1018; }
QProgressBar { background: #1E1E24; border: none; border-radius: 4px; height: 8px; text-align: center; }
QProgressBar::chunk { background: #FF1F4C; border-radius: 4px; }
QCheckBox::indicator:checked { background: #FF1F4C; border-radius: 3px; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; background: #1E1E24; border: 1px solid #3A3A44; border-radius: 3px; }
QCheckBox::indicator:checked { background: #FF1F4C; border-color: #FF1F4C; image: url(:/theme/tick.png); }
QRadioButton::indicator { border-radius: 8px; }
QRadioButton::indicator:checked { background: #FF1F4C; border-color: #FF1F4C; image: url(:/theme/dot.png); }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: #2A2A32; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 14px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/theme/arrow-down.png); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(:/theme/arrow-down-off.png); }
QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 20px; border: none; background: transparent; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 20px; border: none; background: transparent; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/theme/arrow-up.png); width: 10px; height: 6px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/theme/arrow-down.png); width: 10px; height: 6px; }
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off, QDoubleSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:off { image: url(:/theme/arrow-up-off.png); }
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off, QDoubleSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:off { image: url(:/theme/arrow-down-off.png); }
QMenuBar { background: #0A0A0C; }
QMenu { background: #1E1E24; border: 1px solid #2A2A32; }
QMenu::item:selected { background: #2E1018; }
QSplitter::handle { background: #0A0A0C; }
QScrollBar:horizontal, QScrollBar:vertical { background: #0A0A0C; }
)";

} // namespace

void applyTheme(QApplication& app)
{
    // Fusion is drawn by Qt and follows the palette, whereas a native style may take colours from
    // the system. The application takes ownership of the style object.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(darkPalette());
    // Latin-1 decoding suits the sheet as long as it stays plain ASCII; a character beyond that,
    // saved as UTF-8, would come out as several wrong ones.
    app.setStyleSheet(QString::fromLatin1(styleSheet));
}

// Walks a small table and returns at the first matching id. "kick", for example, passes four rows
// and yields (83, 252, 24).
QColor platformColor(const QString& platform)
{
    struct Accent {
        const char* id;
        QRgb rgb;
    };
    // Static, so the table isn't rebuilt on each call. A new platform needs just a row here; ids
    // should stay unique, as a second row with the same id would never be reached.
    static const Accent accents[] = {
        {"twitch", qRgb(145, 70, 255)},
        {"youtube", qRgb(255, 0, 0)},
        {"tiktok", qRgb(37, 244, 238)},
        {"facebook", qRgb(8, 102, 255)},
        {"kick", qRgb(83, 252, 24)},
    };
    for (const Accent& a : accents) {
        // The comparison is case-sensitive, so "Twitch" doesn't match "twitch" and falls through
        // to the grey.
        if (platform == QLatin1String(a.id))
            return QColor(a.rgb);
    }
    // Repeats the value of secondary, which is local to darkPalette(); change both together.
    return QColor(0x9A, 0x9A, 0xA6);
}

} // namespace kavo
