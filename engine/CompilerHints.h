#pragma once

// For the pieces of the engine's per-sample loop. Forced inline, they are compiled for the
// instruction set of the loop that uses them rather than called as baseline code.
#define QUILLMERE_FORCED_INLINE __attribute__ ((always_inline)) inline

// A condition that nearly always holds (a read that does not straddle the end of its line),
// so that the compiler lays the rare case out of the way.
#define QUILLMERE_LIKELY(condition) __builtin_expect (static_cast<bool> (condition), 1)
