#pragma once

// Tests run in parallel inside one session, so each test program keeps its
// settings store and application data (drafts) in folders of its own.

#include <QString>

namespace kavo::test {

// Points XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME at new folders
// that live until the program exits, and returns their common parent. Call it
// before the first QSettings or QStandardPaths use, i.e. before the
// application object exists (gui_test_main.h does).
QString useFreshSettingsFolders();

} // namespace kavo::test
