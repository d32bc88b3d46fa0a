#pragma once

// For the pieces of the engine's per-sample loop. Forced inline, they are compiled for the
// instruction set of the loop that uses them rather than called as baseline code.
#define QUILLMERE_FORCED_INLINE __attribute__ ((always_inline)) inline
