#pragma once

#include "CompilerHints.h"

#include <cstdint>
#include <cstring>

// Four floats that the compiler keeps in one vector register. Each operation acts on the
// four lanes separately and rounds each lane exactly as the scalar operation would, so
// code written with Float4 gives the same bits as the same code run lane by lane; only
// the order of the operations within a lane matters, and that stays as written. The
// compiler's own vectoriser gives up on most of the engine's loops (short groups, and
// selects it may not turn into branch-free code), hence the explicit type. It needs
// GCC 12 or later, or Clang, for __builtin_shufflevector.
//
// The engine speaks of its vectors only through the functions here and in Float8.h:
// load, store, splat, select, min, anyLane, allLanes and the lane shuffles.
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int32_t Int4 __attribute__ ((vector_size (16)));
typedef uint32_t UInt4 __attribute__ ((vector_size (16)));

// A vector from consecutive values, and back; no alignment needed.
template <typename Vector, typename Scalar>
QUILLMERE_FORCED_INLINE Vector load (const Scalar* p) noexcept
{
    Vector v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename Vector, typename Scalar>
QUILLMERE_FORCED_INLINE void store (Scalar* p, Vector v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// x in every lane.
template <typename Vector>
Vector splat (float x) noexcept;

template <>
QUILLMERE_FORCED_INLINE Float4 splat<Float4> (float x) noexcept
{
    return Float4 { x, x, x, x };
}

// |x| by clearing the sign bit, which is what fabs does.
QUILLMERE_FORCED_INLINE Float4 absOf (Float4 x) noexcept
{
    return (Float4) ((Int4) x & 0x7FFFFFFF);
}

// Lane by lane: `condition` (all bits set or clear, from a comparison) ? a : b.
QUILLMERE_FORCED_INLINE Float4 select (Int4 condition, Float4 a, Float4 b) noexcept
{
    return (Float4) ((condition & (Int4) a) | (~condition & (Int4) b));
}

// Lane by lane the smaller of a and b; b where they compare unordered.
QUILLMERE_FORCED_INLINE Float4 min (Float4 a, Float4 b) noexcept
{
    return select (a < b, a, b);
}

// The smallest of the four lanes (none of them a NaN).
QUILLMERE_FORCED_INLINE float smallestLane (Float4 x) noexcept
{
    const float low = x[0] < x[1] ? x[0] : x[1];
    const float high = x[2] < x[3] ? x[2] : x[3];
    return low < high ? low : high;
}

// Whether a comparison holds in any lane, and in all four.
QUILLMERE_FORCED_INLINE bool anyLane (Int4 condition) noexcept
{
    return __builtin_ia32_movmskps ((Float4) condition) != 0;
}

QUILLMERE_FORCED_INLINE bool allLanes (Int4 condition) noexcept
{
    return __builtin_ia32_movmskps ((Float4) condition) == 0xF;
}

// Each lane truncated toward zero, as a conversion to int does, and back to float.
QUILLMERE_FORCED_INLINE Int4 truncated (Float4 x) noexcept { return __builtin_convertvector (x, Int4); }
QUILLMERE_FORCED_INLINE Float4 toFloat (Int4 x) noexcept   { return __builtin_convertvector (x, Float4); }

QUILLMERE_FORCED_INLINE bool sameInAllLanes (Int4 x) noexcept
{
    return allLanes (x == __builtin_shufflevector (x, x, 0, 0, 0, 0));
}

// Lane shuffles of two vectors a and b.
QUILLMERE_FORCED_INLINE Float4 interleavedLow (Float4 a, Float4 b) noexcept  { return __builtin_shufflevector (a, b, 0, 4, 1, 5); } // a0 b0 a1 b1
QUILLMERE_FORCED_INLINE Float4 interleavedHigh (Float4 a, Float4 b) noexcept { return __builtin_shufflevector (a, b, 2, 6, 3, 7); } // a2 b2 a3 b3
QUILLMERE_FORCED_INLINE Float4 lowPairs (Float4 a, Float4 b) noexcept        { return __builtin_shufflevector (a, b, 0, 1, 4, 5); } // a0 a1 b0 b1
QUILLMERE_FORCED_INLINE Float4 highPairs (Float4 a, Float4 b) noexcept       { return __builtin_shufflevector (a, b, 2, 3, 6, 7); } // a2 a3 b2 b3

// Turns four rows into four columns: column j holds element j of each row.
QUILLMERE_FORCED_INLINE void transpose4 (Float4& r0, Float4& r1, Float4& r2, Float4& r3) noexcept
{
    const Float4 t0 = interleavedLow (r0, r1);
    const Float4 t1 = interleavedLow (r2, r3);
    const Float4 t2 = interleavedHigh (r0, r1);
    const Float4 t3 = interleavedHigh (r2, r3);
    r0 = lowPairs (t0, t1);
    r1 = highPairs (t0, t1);
    r2 = lowPairs (t2, t3);
    r3 = highPairs (t2, t3);
}
