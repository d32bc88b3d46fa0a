// Counts every heap allocation made while `counting` is set, by replacing the global
// allocation functions of this test binary.
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
    // The counter is atomic because allocations can come from any thread.
    std::atomic<bool> counting { false };
    std::atomic<int> allocations { 0 };

    void* allocate (std::size_t size)
    {
        if (counting.load())
            ++allocations;

        // A zero-size request asks malloc for 1 byte, because malloc(0) may return null and would
        // otherwise throw bad_alloc.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (counting.load())
            ++allocations;

        const auto align = (std::size_t) alignment;
        // std::aligned_alloc needs a size that is a multiple of the alignment. For example, 10
        // bytes at alignment 64 rounds to (10 + 63) / 64 × 64 = 64.
        if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
            return p;

        throw std::bad_alloc();
    }

    // Zeroes the counter on construction and counts allocations only while it lives.
    struct CountAllocations
    {
        CountAllocations()  { allocations = 0; counting = true; }
        ~CountAllocations() { counting = false; }
        int count() const   { return allocations.load(); }
    };
}

// These replacements route every new in the test binary, library code included, through the
// counting functions.
void* operator new (std::size_t size)                                    { return allocate (size); }
void* operator new[] (std::size_t size)                                  { return allocate (size); }
// The nothrow forms turn a bad_alloc into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept    { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept  { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)                { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)              { return allocateAligned (size, a); }
// Both allocators use the C heap, so every delete form releases with free.
void operator delete (void* p) noexcept                                  { std::free (p); }
void operator delete[] (void* p) noexcept                                { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                     { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                   { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept              { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept   { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

TEST (Allocation, OnlyPreparationAllocates)
{
    std::vector<float> left (512), right (512);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // This gives a fixed pattern in [-0.5, 0.5): for example, i = 1 gives 37 / 101 − 0.5 ≈
        // −0.134, and right is its negation.
        left[i] = (float) ((i * 37) % 101) / 101.0f - 0.5f;
        right[i] = -left[i];
    }

    ReverbEngine engine;
    engine.setParameters (makeEngineParams (openingToAdvanced (0.35f), 0.5f));

    {
        CountAllocations counter;
        // Preparation is counted in its own scope, so its buffers do not enter the processing
        // count below.
        engine.prepare (48000.0);
        EXPECT_GE (counter.count(), 43); // one buffer per delay line: the counter sees them
    }

    CountAllocations counter;
    for (int block = 0; block < 200; ++block)
    {
        const juce::ScopedNoDenormals noDenormals;
        // Opening cycles from 0 to 1 in steps of 0.1.
        const float opening = (float) (block % 11) / 10.0f;
        EngineParams p = makeEngineParams (openingToAdvanced (opening), 0.4f);
        p.lowShelfGainDb = (float) (block % 5) - 2.0f;
        // Pre-delay grows by 1 ms per block, from 0 to 199 ms.
        p.preDelayMs = (float) block;
        p.freeze = block % 7 == 0;
        engine.setParameters (p);
        // Every third block has zero samples, so empty blocks are covered too.
        engine.process (left.data(), right.data(), block % 3 == 0 ? 0 : 512);
    }
    // Two hundred blocks with changing parameters, freeze and empty blocks must not allocate at
    // all.
    EXPECT_EQ (counter.count(), 0);
}
