#pragma once

// Builders of the framed panels and section headings shared by the Live and
// Studio pages; their look comes from the application style sheet's
// "Panel" and "Heading" rules, so nothing else is set here.

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace kavo {

// A label showing text upper-cased, named "Heading".
QLabel* makeHeading(const QString& text, QWidget* parent);

// A frame named "Panel" without a layout; the caller installs one.
QFrame* makePanel(QWidget* parent);

} // namespace kavo
