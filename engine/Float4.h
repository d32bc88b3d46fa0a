#pragma once

#include <cstdint>
#include <cstring>

// Four floats that the compiler keeps in one vector register. Each operation acts on the
// four lanes separately and rounds each lane exactly as the scalar operation would, so
// code written with Float4 gives the same bits as the same code run lane by lane; only
// the order of the operations within a lane matters, and that stays as written. The
// compiler's own vectoriser gives up on most of the engine's loops (short groups, and
// selects it may not turn into branch-free code), hence the explicit type. It needs
// GCC 12 or later, or Clang, for __builtin_shufflevector.
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int32_t Int4 __attribute__ ((vector_size (16)));
typedef uint32_t UInt4 __attribute__ ((vector_size (16)));

inline Float4 loadFloat4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void storeFloat4 (float* p, Float4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

inline UInt4 loadUInt4 (const uint32_t* p) noexcept
{
    UInt4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void storeUInt4 (uint32_t* p, UInt4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

inline Float4 splat (float x) noexcept
{
    return Float4 { x, x, x, x };
}

// |x| by clearing the sign bit, which is what fabs does.
inline Float4 absOf (Float4 x) noexcept
{
    return (Float4) ((Int4) x & 0x7FFFFFFF);
}

// Lane by lane: `condition` (all bits set or clear, from a comparison) ? a : b.
inline Float4 select4 (Int4 condition, Float4 a, Float4 b) noexcept
{
    return (Float4) ((condition & (Int4) a) | (~condition & (Int4) b));
}

inline bool sameInAllLanes (Int4 x) noexcept
{
    const Int4 first = __builtin_shufflevector (x, x, 0, 0, 0, 0);
    return __builtin_ia32_movmskps ((Float4) (x == first)) == 0xF;
}

// Turns four rows into four columns: column j holds element j of each row.
inline void transpose4 (Float4& r0, Float4& r1, Float4& r2, Float4& r3) noexcept
{
    const Float4 t0 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
    const Float4 t1 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
    const Float4 t2 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
    const Float4 t3 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
    r1 = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
    r2 = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
}
