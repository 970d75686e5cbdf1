#pragma once

// The chat assistants' API origins: a built-in https origin that one
// environment variable may replace (tests, users behind a compatible
// gateway), read once. A replacement must be https, or http for this
// machine only, so keys never cross a network in the clear; an unusable
// value is ignored with a line on standard error.

#include <QUrl>

namespace kavo::assistant {

QUrl originFromEnvironment(const char* variable, const QUrl& builtIn);

} // namespace kavo::assistant
