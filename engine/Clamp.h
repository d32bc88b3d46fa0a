#pragma once

#include <cmath>
#include <limits>

// The engine's clamps and bounds. The comparisons are ordered on purpose: say what a NaN
// gives wherever it matters.

// hi when v exceeds hi, lo when v is below lo, else v: a NaN passes through unchanged;
// callers that must not pass a NaN say so where they clamp.
inline float clampValue (float v, float lo, float hi) noexcept
{
    return v > hi ? hi : (v < lo ? lo : v);
}

// The larger and the smaller of v and a bound; a NaN v gives the bound, so a NaN control
// value can never become a delay below 2 samples or outside a line.
inline float largerOf (float v, float bound) noexcept  { return v > bound ? v : bound; }
inline float smallerOf (float v, float bound) noexcept { return v < bound ? v : bound; }

// v replaced by hi only when it exceeds hi; a NaN passes.
inline float atMost (float v, float hi) noexcept  { return v > hi ? hi : v; }

inline bool isFinite (float x) noexcept
{
    return std::fabs (x) <= std::numeric_limits<float>::max();
}

// x, or 0 when x is an infinity or a NaN; a compare and a select, no branch.
inline float finiteOrZero (float x) noexcept
{
    return isFinite (x) ? x : 0.0f;
}
