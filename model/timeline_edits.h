#pragma once

// The rules of the editing operations of Project (declared in
// model/project.h, built in model/timeline_edits.cpp). The main track stays
// magnetic, texts and overlays end by the end of the main track, and a ripple
// delete moves every track, stickers included.

#include "model/project.h"

namespace kavo {
namespace edit {

inline constexpr double kShortestElement = 0.1; // new durations, trims, split pieces
inline constexpr double kMinSpeed = 0.1;
inline constexpr double kMaxSpeed = 10;
inline constexpr double kShortestText = 0.05; // shorter texts are dropped by the clamp
inline constexpr double kSmallestCut = 0.01;  // deleteRanges ignores ranges this short
inline constexpr double kCutTolerance = 1e-6; // main-track clips this close to a cut go whole
inline constexpr double kLongestDraft = 24 * 3600.0; // no time or length in a draft goes past this

// The speed the timing arithmetic uses: a stored speed that is not a finite
// number above 0 counts as 1 (files may hold 0, which would make NaN times).
double effectiveSpeed(double speed);

// Elements that only touch do not overlap.
bool overlaps(const TimeRange& a, const TimeRange& b);

// What an operation says when it refuses an edit that would take a time or
// length of the draft past kLongestDraft.
QString pastLongestDraft();
// A time read from a file made finite and within ±kLongestDraft (a value
// that is no finite number reads as 0).
double boundedTime(double t);
// Whether every element of the draft starts and ends within ±kLongestDraft.
bool withinLongestDraft(const Project& project);

} // namespace edit
} // namespace kavo
