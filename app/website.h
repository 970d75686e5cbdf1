#pragma once

// The product web site opened by Help › Kavo website. Its address is the
// setting "help/website", so a build for another site needs no code change.

#include <QUrl>

class QWidget;

namespace kavo {

// The stored address, or the built-in one when none is stored.
QUrl websiteUrl();

// Opens the site in the system browser. Only http and https addresses are
// handed on; anything else in the setting gets a message box on parent
// instead, since the browser hand-off would run whatever handles that scheme.
void openWebsite(QWidget* parent);

} // namespace kavo
