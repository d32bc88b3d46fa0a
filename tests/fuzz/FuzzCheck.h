#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// The one way a fuzz check fails: a message and an abort, which libFuzzer reports as a
// crash with the input that caused it, and the corpus replay as a failed test.
inline void fuzzCheck (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

// The entry points every target defines; the replay main calls them like libFuzzer does.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, size_t size);
