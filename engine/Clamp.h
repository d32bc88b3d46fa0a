#pragma once

// The engine's one clamp form. The comparisons are ordered so that a NaN passes
// through unchanged; callers that must not pass a NaN say so where they clamp.
inline float clampValue (float v, float lo, float hi) noexcept
{
    return v > hi ? hi : (v < lo ? lo : v);
}
