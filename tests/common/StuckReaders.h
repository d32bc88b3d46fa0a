#pragma once

// For tests of code that must not wait on a pipe: runs the code and, should it still be
// running after a generous while, frees it each time it waits, so that a fault fails the test
// instead of hanging the suite. POSIX only.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A reader that waits in open() or read() on the pipe at this path sees a writer come and go,
// so its open returns and its read ends the stream. Does nothing when no reader waits.
inline void releaseReadersOf (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd >= 0)
        ::close (fd);
}

// Runs work on this thread. When it has not returned after the given while, release is called
// again and again until it has. True when work finished without that help.
inline bool finishesUnaided (const std::function<void()>& work, const std::function<void()>& release,
                             std::chrono::seconds patience = std::chrono::seconds (10))
{
    std::mutex mutex;
    std::condition_variable finishedOrTimedOut;
    bool finished = false;
    bool helped = false;

    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (mutex);

        if (finishedOrTimedOut.wait_for (lock, patience, [&] { return finished; }))
            return;

        helped = true;

        while (! finished)
        {
            lock.unlock();
            release();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            lock.lock();
        }
    });

    work();

    {
        const std::lock_guard<std::mutex> lock (mutex);
        finished = true;
    }

    finishedOrTimedOut.notify_all();
    watchdog.join();
    return ! helped;
}
