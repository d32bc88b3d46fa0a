#pragma once

#include "Float4.h"

// Eight floats, for the block loop compiled for AVX2 only, where they fill one 256-bit
// register. Like Float4, each lane rounds exactly as the scalar operation would. Code
// that uses them must be inlined into that loop: compiled for the baseline instruction
// set, the compiler would split every operation through memory.
// (The compilers' note that passing them by value changes the calling convention without
// AVX is turned off for the engine: they never cross a call.)

typedef float Float8 __attribute__ ((vector_size (32)));
typedef int32_t Int8 __attribute__ ((vector_size (32)));

// Written as a shuffle of the four-float splat: GCC builds the eight-element initialiser
// lane by lane, with a dozen inserts, wherever it appears in a loop.
template <>
QUILLMERE_FORCED_INLINE Float8 splat<Float8> (float x) noexcept
{
    const Float4 half = splat<Float4> (x);
    return __builtin_shufflevector (half, half, 0, 1, 2, 3, 0, 1, 2, 3);
}

// |x| by clearing the sign bit, which is what fabs does.
QUILLMERE_FORCED_INLINE Float8 absOf (Float8 x) noexcept
{
    return (Float8) ((Int8) x & 0x7FFFFFFF);
}

QUILLMERE_FORCED_INLINE Float8 select (Int8 condition, Float8 a, Float8 b) noexcept
{
    return condition ? a : b;
}

QUILLMERE_FORCED_INLINE Float8 min (Float8 a, Float8 b) noexcept
{
    return select (a < b, a, b);
}

QUILLMERE_FORCED_INLINE Float4 lowHalf (Float8 x) noexcept  { return __builtin_shufflevector (x, x, 0, 1, 2, 3); }
QUILLMERE_FORCED_INLINE Float4 highHalf (Float8 x) noexcept { return __builtin_shufflevector (x, x, 4, 5, 6, 7); }
QUILLMERE_FORCED_INLINE Int4 lowHalf (Int8 x) noexcept      { return __builtin_shufflevector (x, x, 0, 1, 2, 3); }
QUILLMERE_FORCED_INLINE Int4 highHalf (Int8 x) noexcept     { return __builtin_shufflevector (x, x, 4, 5, 6, 7); }

QUILLMERE_FORCED_INLINE Float8 joined (Float4 low, Float4 high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

QUILLMERE_FORCED_INLINE float smallestLane (Float8 x) noexcept
{
    return smallestLane (min (lowHalf (x), highHalf (x)));
}

QUILLMERE_FORCED_INLINE bool allLanes (Int8 condition) noexcept
{
    return allLanes (lowHalf (condition) & highHalf (condition));
}

QUILLMERE_FORCED_INLINE Int8 truncated (Float8 x) noexcept { return __builtin_convertvector (x, Int8); }
QUILLMERE_FORCED_INLINE Float8 toFloat (Int8 x) noexcept   { return __builtin_convertvector (x, Float8); }

// Whether the four lanes of each half hold one value (the two values may differ).
QUILLMERE_FORCED_INLINE bool sameInEachHalf (Int8 x) noexcept
{
    return allLanes (x == __builtin_shufflevector (x, x, 0, 0, 0, 0, 4, 4, 4, 4));
}
