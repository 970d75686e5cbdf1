#pragma once

// The draft store of a benchmark in a folder of its own, so a run never
// reads or writes the user's drafts and settings.

#include "model/project.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace kavo::bench {

// Points HOME and the configuration and data folders into `home`. Call it
// before the application object is made: the store's folders follow them.
void usePrivateHome(const QTemporaryDir& home);
// Gives the application its names (the store's folders are named by them)
// and turns the sync folder off. Call it once the application object exists.
void nameApplication();
// Saves make(0) .. make(count - 1) in the store. The id of the last draft,
// or an empty string when a save failed (its reason is printed).
QString storeDrafts(int count, const std::function<Project(int)>& make);

} // namespace kavo::bench
