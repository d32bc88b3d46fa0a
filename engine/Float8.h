#pragma once

#include "Float4.h"

#include <cstring>

// Eight floats, for the block loop compiled for AVX2 only, where they fill one 256-bit
// register. Like Float4, each lane rounds exactly as the scalar operation would. Code
// that uses them must be inlined into that loop: compiled for the baseline instruction
// set, the compiler would split every operation through memory.
// (The compilers' note that passing them by value changes the calling convention without
// AVX is turned off for the engine: they never cross a call.)

typedef float Float8 __attribute__ ((vector_size (32)));
typedef int32_t Int8 __attribute__ ((vector_size (32)));

inline Float8 loadFloat8 (const float* p) noexcept
{
    Float8 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void storeFloat8 (float* p, Float8 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Written as a shuffle of the four-float splat: GCC builds the eight-element initialiser
// lane by lane, with a dozen inserts, wherever it appears in a loop.
inline Float8 splat8 (float x) noexcept
{
    const Float4 half = splat (x);
    return __builtin_shufflevector (half, half, 0, 1, 2, 3, 0, 1, 2, 3);
}

// |x| by clearing the sign bit, which is what fabs does.
inline Float8 absOf (Float8 x) noexcept
{
    return (Float8) ((Int8) x & 0x7FFFFFFF);
}

inline Float4 lowHalf (Float8 x) noexcept  { return __builtin_shufflevector (x, x, 0, 1, 2, 3); }
inline Float4 highHalf (Float8 x) noexcept { return __builtin_shufflevector (x, x, 4, 5, 6, 7); }

inline Float8 joined (Float4 low, Float4 high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Whether the four lanes of each half hold one value (the two values may differ).
inline bool sameInEachHalf (Int8 x) noexcept
{
    const Int8 same = x == __builtin_shufflevector (x, x, 0, 0, 0, 0, 4, 4, 4, 4);
    const Int4 both = __builtin_shufflevector (same, same, 0, 1, 2, 3) & __builtin_shufflevector (same, same, 4, 5, 6, 7);
    return __builtin_ia32_movmskps ((Float4) both) == 0xF;
}
