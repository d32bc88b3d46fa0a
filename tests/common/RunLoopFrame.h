#pragma once

// The frame a Linux host gives an editor view, lending it the host's run loop: the host turns
// that loop between its own calls, and each turn polls every registered file descriptor
// (waiting for one as long as the host asks, not at all unless it does) and fires every timer
// that is due. A registered handler is held (one reference) until it is unregistered, as the
// SDK's own editor host holds it. The frame belongs to the host and outlives every view it is
// given: references to it are counted, never freed.
//
// Held by the module tests and the host-abuse fuzz target alike, so it uses no test framework:
// a test learns what is still registered by asking.

#include "pluginterfaces/gui/iplugview.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

class RunLoopFrame : public Steinberg::IPlugFrame,
                     public Steinberg::Linux::IRunLoop
{
public:
    using Clock = std::chrono::steady_clock;

    // What the host does with its own window when the view asks for a new size.
    std::function<void (int width, int height)> resizeHostWindow;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;

        if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, IPlugFrame_iid))
            *obj = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop_iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }

        addRef();
        return kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override  { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    // The host sizes its window and then tells the view, as the SDK asks; a view that asks
    // again from inside its onSize is answered by the size already under way.
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return Steinberg::kInvalidArgument;

        if (resizing)
            return Steinberg::kResultFalse;

        resizing = true;

        if (resizeHostWindow)
            resizeHostWindow (newSize->getWidth(), newSize->getHeight());

        const auto result = view->onSize (newSize);
        resizing = false;
        return result;
    }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override
    {
        if (handler == nullptr || fd < 0)
            return Steinberg::kInvalidArgument;

        handler->addRef();
        eventHandlers.push_back ({ handler, fd });
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        return unregister (eventHandlers, handler);
    }

    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return Steinberg::kInvalidArgument;

        handler->addRef();
        const auto interval = std::chrono::milliseconds (std::min<Steinberg::Linux::TimerInterval> (milliseconds, 1u << 30));
        timers.push_back ({ handler, interval, Clock::now() + interval });
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        return unregister (timers, handler);
    }

    // One turn of the loop; says how many handlers it called. A host that has nothing else to
    // do gives the turn up to `waitMilliseconds` for a descriptor to become ready (the whole
    // time when none is registered), as it would sleep in its own poll. A handler may register
    // or unregister any handler while it runs, so each turn works on what was registered when
    // it began, holding a reference to each, and calls only those still registered when their
    // turn comes.
    int turn (int waitMilliseconds = 0)
    {
        int calls = 0;
        const auto registered = eventHandlers;
        std::vector<pollfd> fds;

        for (const auto& r : registered)
        {
            r.handler->addRef();
            fds.push_back ({ r.fd, POLLIN, 0 });
        }

        if (fds.empty() && waitMilliseconds > 0)
            usleep ((useconds_t) waitMilliseconds * 1000);

        if (! fds.empty() && poll (fds.data(), (nfds_t) fds.size(), waitMilliseconds) > 0)
            for (size_t i = 0; i < registered.size(); ++i)
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && contains (eventHandlers, registered[i]))
                {
                    registered[i].handler->onFDIsSet (registered[i].fd);
                    ++calls;
                }

        for (const auto& r : registered)
            r.handler->release();

        const auto now = Clock::now();
        auto due = timers;
        due.erase (std::remove_if (due.begin(), due.end(), [now] (const Timer& t) { return t.due > now; }), due.end());

        for (const auto& t : due)
            t.handler->addRef();

        for (const auto& t : due)
        {
            auto still = std::find_if (timers.begin(), timers.end(), [&t] (const Timer& r) { return r.handler == t.handler && r.due == t.due; });

            if (still == timers.end())
                continue;

            still->due = now + still->interval;
            t.handler->onTimer();
            ++calls;
        }

        for (const auto& t : due)
            t.handler->release();

        return calls;
    }

    bool holdsNoHandler() const { return eventHandlers.empty() && timers.empty(); }

    std::vector<Steinberg::Linux::FileDescriptor> watchedFileDescriptors() const
    {
        std::vector<Steinberg::Linux::FileDescriptor> fds;

        for (const auto& r : eventHandlers)
            fds.push_back (r.fd);

        return fds;
    }

private:
    struct EventHandler
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
        bool operator== (const EventHandler& other) const { return handler == other.handler && fd == other.fd; }
    };

    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    static bool contains (const std::vector<EventHandler>& list, const EventHandler& entry)
    {
        return std::find (list.begin(), list.end(), entry) != list.end();
    }

    // Every registration of the handler ends, and each one's reference is given back.
    template <typename Entry, typename Handler>
    static Steinberg::tresult unregister (std::vector<Entry>& list, Handler* handler)
    {
        if (handler == nullptr)
            return Steinberg::kInvalidArgument;

        std::vector<Handler*> released;

        list.erase (std::remove_if (list.begin(), list.end(), [&] (const Entry& e)
                    {
                        if (e.handler != handler)
                            return false;

                        released.push_back (e.handler);
                        return true;
                    }), list.end());

        for (auto* h : released)
            h->release();

        return released.empty() ? Steinberg::kInvalidArgument : Steinberg::kResultTrue;
    }

    std::vector<EventHandler> eventHandlers;
    std::vector<Timer> timers;
    std::atomic<Steinberg::uint32> references { 1 };
    bool resizing = false;
};
