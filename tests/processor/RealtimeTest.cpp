// The audio callbacks, processing and bypassed, must neither allocate nor wait on a lock.
// This test binary replaces the allocation functions and the pthread locking calls with
// counting versions that forward to the C library, and counts only on the thread that arms
// them.

#include <gtest/gtest.h>

#include "ProcessorTestHelpers.h"
#include "TemporaryHome.h"

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <new>

// The C library's own allocator entry points, called directly so that the replacement functions
// below forward to them without recursing into themselves.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

// The C library's own entry points behind the public locking names, bound at link time so
// that static constructors that lock before main already reach them.
__asm__ (".symver glibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver glibcMutexTryLock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver glibcReadLock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver glibcWriteLock, __pthread_rwlock_wrlock@GLIBC_2.2.5");
// Declared under the names the symver directives bind, so these calls reach the library's real
// locking and not the counting replacements further down.
extern "C" int glibcMutexLock (pthread_mutex_t*);
extern "C" int glibcMutexTryLock (pthread_mutex_t*);
extern "C" int glibcReadLock (pthread_rwlock_t*);
extern "C" int glibcWriteLock (pthread_rwlock_t*);

namespace
{
// thread_local, so calls on any other thread, such as framework timer threads, are never counted.
// Only countDuring resets and reads the atomic totals.
thread_local bool counting = false;
std::atomic<int> allocations { 0 }, frees { 0 }, locks { 0 };

void noteAllocation() { if (counting) ++allocations; }
void noteFree()       { if (counting) ++frees; }
void noteLock()       { if (counting) ++locks; }

void* allocate (size_t size)
{
    noteAllocation();

    // A zero-size request becomes one byte so operator new still returns a distinct non-null
    // pointer. A failed allocation throws bad_alloc, as the standard operator does.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (size_t size, std::align_val_t alignment)
{
    noteAllocation();

    // memalign takes the alignment first; the enum is cast to its numeric value.
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void release (void* p)
{
    // Freeing null is legal and does nothing, so it is not counted as a free.
    if (p != nullptr)
        noteFree();

    __libc_free (p);
}

}

void* operator new (size_t size)                                          { return allocate (size); }
void* operator new[] (size_t size)                                        { return allocate (size); }
// The nothrow forms also count, but they return null on failure instead of throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept          { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept        { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (size_t size, std::align_val_t a)                      { return allocateAligned (size, a); }
void* operator new[] (size_t size, std::align_val_t a)                    { return allocateAligned (size, a); }
// Every delete form, plain, sized and aligned, goes through release, so one frees total covers all
// of them.
void operator delete (void* p) noexcept                                   { release (p); }
void operator delete[] (void* p) noexcept                                 { release (p); }
void operator delete (void* p, size_t) noexcept                           { release (p); }
void operator delete[] (void* p, size_t) noexcept                         { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                 { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept               { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept         { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept       { release (p); }

extern "C"
{
// The C allocation functions are replaced as well, so allocation by C code inside the framework or
// the C library is caught. realloc counts as one allocation even when it resizes in place.
void* malloc (size_t size)                  { noteAllocation(); return __libc_malloc (size); }
void* calloc (size_t n, size_t size)        { noteAllocation(); return __libc_calloc (n, size); }
void* realloc (void* p, size_t size)        { noteAllocation(); return __libc_realloc (p, size); }
void free (void* p)                         { release (p); }

// Only acquiring is counted, blocking or try; unlocking is not.
int pthread_mutex_lock (pthread_mutex_t* m)      { noteLock(); return glibcMutexLock (m); }
int pthread_mutex_trylock (pthread_mutex_t* m)   { noteLock(); return glibcMutexTryLock (m); }
int pthread_rwlock_rdlock (pthread_rwlock_t* l)  { noteLock(); return glibcReadLock (l); }
int pthread_rwlock_wrlock (pthread_rwlock_t* l)  { noteLock(); return glibcWriteLock (l); }
}

namespace
{
struct Counts { int allocations, frees, locks; };

template <typename Fn>
Counts countDuring (Fn&& fn)
{
    // The totals are reset before counting is armed, so each call measures just what this thread
    // does inside fn.
    allocations = frees = locks = 0;
    counting = true;
    fn();
    counting = false;
    return { allocations.load(), frees.load(), locks.load() };
}

void expectClean (const Counts& c)
{
    EXPECT_EQ (c.allocations, 0);
    EXPECT_EQ (c.frees, 0);
    EXPECT_EQ (c.locks, 0);
}
}

// Checks the hooks themselves. One new and one malloc, their two frees and one mutex lock must
// each register exactly once, which shows the replacements are the ones linked in.
TEST (Realtime, TheCountersSeeWhatTheyShould)
{
    std::mutex mutex;
    const auto c = countDuring ([&]
    {
        // The unique_ptr frees its int when the lambda returns, still inside the counting window,
        // which gives the second free.
        std::unique_ptr<int> p (new int (3));
        void* q = std::malloc (16);
        std::free (q);
        // std::mutex locks through pthread_mutex_lock, which gives the single counted lock.
        const std::lock_guard<std::mutex> lock (mutex);
    });

    EXPECT_EQ (c.allocations, 2);
    EXPECT_EQ (c.frees, 2);
    EXPECT_EQ (c.locks, 1);
}

TEST (Realtime, TheAudioCallbacksAllocateNothingAndTakeNoLock)
{
    constexpr int blockSize = 512;

    // Both accepted input layouts are tried, each on a fresh processor.
    for (auto inputSet : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (inputSet.getDescription());
        QuillmereProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputSet);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
        // prepareToPlay runs outside any counting window, where allocation is allowed.
        processor.prepareToPlay (48000.0, blockSize);

        auto buffer = noise (blockSize, 3);
        // A zero-length block checks that an empty callback also takes no lock and makes no
        // allocation.
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;

        // Each step's setup runs outside the window, and only its one processBlock runs inside it.
        struct Step { const char* what; std::function<void()> before; juce::AudioBuffer<float>* block; };

        // The steps run in order on one processor, so each sees what the earlier ones left.
        // Parameter changes come before the tick, one of them followed by an empty block, then
        // timerCallback runs on this thread before an ordinary block and an advanced-parameter
        // edit.
        const Step steps[] = {
            { "in step",                 [] {},                                                   &buffer },
            { "Opening change pending",  [&] { setParameter (processor, ParamIds::open, 80.0f); },        &buffer },
            { "empty block, new change", [&] { setParameter (processor, ParamIds::open, 20.0f); },        &empty  },
            { "after the tick",          [&] { processor.timerCallback(); },                      &buffer },
            { "advanced edit",           [&] { setParameter (processor, "modDepth", 4.0f); },     &buffer },
        };

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.what);
            step.before();
            // Only the processBlock call is measured; the parameter writes in the setup may
            // allocate freely.
            expectClean (countDuring ([&] { processor.processBlock (*step.block, midi); }));
        }

        SCOPED_TRACE ("bypassed");
        // The bypassed callback is checked last, on the same buffer, which by now holds processed
        // output.
        expectClean (countDuring ([&] { processor.processBlockBypassed (buffer, midi); }));
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The framework's GUI-level initialiser and a temporary home folder both live until
    // RUN_ALL_TESTS returns, so every processor the tests build finds its default settings
    // location inside that folder.
    juce::ScopedJuceInitialiser_GUI framework;
    TemporaryHome home;
    return RUN_ALL_TESTS();
}
