#pragma once

// The one dark look of every window: Fusion style, a dark palette and an
// application style sheet whose object-name rules ("Panel", "Heading", "Big",
// "Primary", "Tab") the pages opt into.

#include <QColor>
#include <QString>

class QApplication;

namespace kavo {

// Style, then palette, then style sheet: the sheet is applied last so its
// rules win over the palette where both speak.
void applyTheme(QApplication& app);

// The accent colour of a streaming platform id ("twitch", "youtube", …),
// matched exactly; an unknown id gets the secondary text grey.
QColor platformColor(const QString& platform);

} // namespace kavo
