#pragma once

// Screenshot mode: saves the window on the Live page as live.png, then on the
// Studio page with the newest draft as studio.png, and quits. The pauses let
// the pages settle (the preview starting, the draft's first frame).

#include <QString>

namespace kavo {

class MainWindow;

void startScreenshotMode(MainWindow& window, const QString& folder);

} // namespace kavo
