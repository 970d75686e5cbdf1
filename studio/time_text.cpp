#include "studio/time_text.h"

#include <cmath>

namespace kavo {

QString formatTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Whole tenths, so the carry into the minutes happens before the split.
    const long long tenths = std::llround(seconds * 10);
    const long long minutes = tenths / 600;
    const double rest = double(tenths % 600) / 10.0;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 4, 'f', 1, QLatin1Char('0'));
}

} // namespace kavo
