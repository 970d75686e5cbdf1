#pragma once

// A one-line picture of a draft's timeline, so edit tests read as tables:
//   "V 0+2 2+4/src=1/x=2; O 5+1/L=2; A 0+8/fi=0.5; T 5+1; S 4+1"
// Sections: V main track, O overlays (their video), A audio, T texts,
// S stickers, each element start+duration in list order. Optional fields
// follow a '/': src= source start, x= speed, fi=/fo= fades, L= lane or layer.
// Empty sections are left out; numbers are rounded to 1e-9.

#include "model/project.h"

#include <QString>

namespace kavo::test {

Project draftFromText(const QString& text);
QString draftText(const Project& draft);

} // namespace kavo::test
