#pragma once

#include <QString>

namespace kavo {

// The file name proposed for a draft's export: the name with every
// character a file name can't hold on the usual systems ("/", "\", ":",
// "*", "?", quotes, "<", ">", "|" and control characters) made "-", spaces
// and dots trimmed from both ends, cut to 200 bytes of UTF-8 without
// splitting a character, then ".mp4". A name left empty becomes "Untitled".
QString exportFileName(const QString& draftName);

} // namespace kavo
