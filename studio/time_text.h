#pragma once

#include <QString>

namespace kavo {

// A time as the transport shows it, "m:ss.s": 0 gives 0:00.0, 65.4 gives
// 1:05.4. The time is rounded to tenths first, so 59.96 reads 1:00.0 and
// never 0:60.0. Negative and non-finite times read as 0:00.0.
QString formatTime(double seconds);

} // namespace kavo
