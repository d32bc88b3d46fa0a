#pragma once

#include <cstdint>
#include <cstring>

// A float's bit pattern: what "the same sample" means wherever results are pinned to the bit.
inline uint32_t bitsOf (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
