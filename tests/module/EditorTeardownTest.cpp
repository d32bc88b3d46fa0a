// The editor view of an instance that a host tears down while the view is still attached to a
// real window. Hosts close windows late (deferred window deletion, a crash-recovery path), so
// the component and the controller may be gone while the host still turns its event loop
// around the view; the view must then stay inert until the host removes and releases it.
// On Linux the window lives on a private X server that the suite starts and stops, and the
// host lends the view its run loop; on Windows the host pumps its thread's messages.

#include "ModuleInstance.h"

#include "common/HostBlocks.h"

#include <gtest/gtest.h>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#if _WIN32
 #include <windows.h>
#else
 #include <X11/Xlib.h>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/prctl.h>
 #include <signal.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
using Clock = std::chrono::steady_clock;

#if ! _WIN32
// A host frame that lends its run loop, turned by the test itself: the file descriptors
// registered with it are polled and their handlers called, and its timers fire when due.
class RunLoopFrame : public IPlugFrame, public Linux::IRunLoop
{
public:
    ~RunLoopFrame()
    {
        EXPECT_TRUE (handlers.empty()) << "event handlers still registered when the host closes";
        EXPECT_TRUE (timers.empty()) << "timers still registered when the host closes";
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop_iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }

        if (FUnknownPrivate::iidEqual (iid, IPlugFrame_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // The frame lives on the test's stack, longer than any view it is given.
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultTrue; }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        handler->addRef();
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        return unregister (handlers, handler);
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        handler->addRef();
        timers.push_back ({ handler, std::chrono::milliseconds (milliseconds), Clock::now() });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        return unregister (timers, handler);
    }

    // One turn: waits briefly for a registered descriptor, calls the handlers of those that are
    // ready, then the timers that are due. A handler may change the registrations as it runs,
    // so each is called only while it is still registered, and held meanwhile.
    void turnOnce()
    {
        std::vector<pollfd> fds;

        for (const auto& h : handlers)
            fds.push_back ({ h.fd, POLLIN, 0 });

        if (fds.empty())
            usleep (10000);
        else
            ::poll (fds.data(), fds.size(), 10);

        for (const auto& ready : fds)
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                callWhileRegistered (handlers, [&] (const Handler& h) { return h.fd == ready.fd; },
                                     [&] (Linux::IEventHandler& h) { h.onFDIsSet (ready.fd); });

        const auto now = Clock::now();

        for (auto& t : timers)
        {
            if (now - t.last >= t.interval)
            {
                t.last = now;
                auto* due = t.handler;
                callWhileRegistered (timers, [due] (const Timer& other) { return other.handler == due; },
                                     [] (Linux::ITimerHandler& h) { h.onTimer(); });
                break;   // the list may have changed: the rest wait for the next turn
            }
        }
    }

private:
    struct Handler { Linux::IEventHandler* handler; Linux::FileDescriptor fd; };
    struct Timer   { Linux::ITimerHandler* handler; std::chrono::milliseconds interval; Clock::time_point last; };

    template <typename Entry, typename Object>
    static tresult unregister (std::vector<Entry>& entries, Object* handler)
    {
        const auto found = std::count_if (entries.begin(), entries.end(), [handler] (const Entry& e) { return e.handler == handler; });

        if (found == 0)
            return kInvalidArgument;

        entries.erase (std::remove_if (entries.begin(), entries.end(), [handler] (const Entry& e) { return e.handler == handler; }),
                       entries.end());

        for (auto i = found; i > 0; --i)
            handler->release();

        return kResultOk;
    }

    template <typename Entry, typename Matches, typename Call>
    static void callWhileRegistered (std::vector<Entry>& entries, Matches matches, Call call)
    {
        const auto found = std::find_if (entries.begin(), entries.end(), matches);

        if (found == entries.end())
            return;

        auto* handler = found->handler;
        handler->addRef();
        call (*handler);
        handler->release();
    }

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// A private X server for the suite: Xvfb picks a free display and reports it, so parallel
// runs never collide. The module connects to the display named by DISPLAY. The server is told
// not to reset when its last client leaves, which it would do between two cases, refusing
// connections meanwhile.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        int reported[2];

        if (pipe (reported) != 0)
            return;

        pid = fork();

        if (pid == 0)
        {
            // The server ends with the suite's process, whatever way that ends.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            dup2 (reported[1], 3);
            const auto quiet = ::open ("/dev/null", O_WRONLY);
            dup2 (quiet, 1);
            dup2 (quiet, 2);
            execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset", (char*) nullptr);
            _exit (127);
        }

        close (reported[1]);
        std::string number;
        char c;

        while (pid > 0 && ::read (reported[0], &c, 1) == 1 && c != '\n')
            number += c;

        close (reported[0]);

        if (number.empty())
            return;

        name = ":" + number;

        if (const char* previous = std::getenv ("DISPLAY"))
            previousDisplay = previous;

        setenv ("DISPLAY", name.c_str(), 1);
    }

    ~PrivateXServer()
    {
        if (previousDisplay.has_value())
            setenv ("DISPLAY", previousDisplay->c_str(), 1);
        else
            unsetenv ("DISPLAY");

        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

    bool isRunning() const { return ! name.empty(); }

    std::string name;

private:
    pid_t pid = -1;
    std::optional<std::string> previousDisplay;
};

// The host's own window on the private display, and its event loop.
class HostWindow
{
public:
    explicit HostWindow (const std::string& displayName) : display (XOpenDisplay (displayName.c_str()))
    {
        if (display == nullptr)
            return;

        // As every host toolkit does: without a window manager the server refuses some of the
        // plug-in's window properties, and the library's default handler would end the process.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 400, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        if (display == nullptr)
            return;

        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    bool isOpen() const { return display != nullptr; }
    void* handle() const { return reinterpret_cast<void*> (window); }
    FIDString platformType() const { return kPlatformTypeX11EmbedWindowID; }
    IPlugFrame& frame() { return runLoop; }

    void turnEventLoopOnce() { runLoop.turnOnce(); }

    // The windows the plug-in has put into the host's window.
    unsigned int numChildWindows() const
    {
        Window root = 0, parent = 0, * children = nullptr;
        unsigned int count = 0;
        XSync (display, False);
        XQueryTree (display, window, &root, &parent, &children, &count);

        if (children != nullptr)
            XFree (children);

        return count;
    }

private:
    Display* display = nullptr;
    Window window = 0;
    RunLoopFrame runLoop;
};
#else
// A host frame on Windows: the editor lives on the host's thread, served by its messages.
class PumpedFrame : public IPlugFrame
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultTrue; }
};

// Windows are always there to be made: nothing to start.
struct PrivateXServer
{
    bool isRunning() const { return true; }
    std::string name;
};

class HostWindow
{
public:
    explicit HostWindow (const std::string&)
    {
        static const wchar_t* className = L"QuillmereTeardownHost";
        static const bool registered = []
        {
            WNDCLASSW wc {};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW (nullptr);
            wc.lpszClassName = className;
            return RegisterClassW (&wc) != 0;
        }();

        if (registered)
            window = CreateWindowExW (0, className, L"Quillmere", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                      0, 0, 600, 400, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    }

    ~HostWindow()
    {
        if (window != nullptr)
            DestroyWindow (window);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    bool isOpen() const { return window != nullptr; }
    void* handle() const { return window; }
    FIDString platformType() const { return kPlatformTypeHWND; }
    IPlugFrame& frame() { return pumped; }

    void turnEventLoopOnce()
    {
        MSG message;

        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }

        Sleep (10);
    }

    unsigned int numChildWindows() const
    {
        unsigned int count = 0;

        for (auto child = GetWindow (window, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
            ++count;

        return count;
    }

private:
    HWND window = nullptr;
    PumpedFrame pumped;
};
#endif

// What a host does, one step after another, to an instance whose editor it shows.
enum class Step
{
    stopProcessing,      // setProcessing (false), setActive (false)
    disconnect,          // the component and the controller from each other
    releaseComponent,    // terminate, release
    releaseController,   // terminate, release
    turnEventLoop,       // for a second, as a host that closes the window later does
    expectNothingShown,  // the plug-in's window is gone from the host's
    removeView,
    releaseView,
};

struct TeardownOrder
{
    const char* name;
    std::vector<Step> steps;
};

const TeardownOrder teardownOrders[] = {
    { "component, controller, the loop turns, then the view",
      { Step::stopProcessing, Step::disconnect, Step::releaseComponent, Step::releaseController,
        Step::turnEventLoop, Step::expectNothingShown, Step::removeView, Step::releaseView } },
    { "component, controller, then the view at once",
      { Step::stopProcessing, Step::disconnect, Step::releaseComponent, Step::releaseController,
        Step::removeView, Step::releaseView } },
    { "component, the loop turns, controller, the loop turns, then the view",
      { Step::stopProcessing, Step::disconnect, Step::releaseComponent, Step::turnEventLoop,
        Step::releaseController, Step::turnEventLoop, Step::expectNothingShown, Step::removeView, Step::releaseView } },
    { "controller, the loop turns, component, the loop turns, then the view",
      { Step::stopProcessing, Step::disconnect, Step::releaseController, Step::turnEventLoop,
        Step::expectNothingShown, Step::releaseComponent, Step::turnEventLoop, Step::removeView, Step::releaseView } },
    { "controller, component, then the view at once",
      { Step::stopProcessing, Step::disconnect, Step::releaseController, Step::releaseComponent,
        Step::removeView, Step::releaseView } },
    { "view removed, the loop turns, component and controller, the loop turns, view released",
      { Step::stopProcessing, Step::removeView, Step::turnEventLoop, Step::disconnect, Step::releaseComponent,
        Step::releaseController, Step::turnEventLoop, Step::releaseView } },
    { "view first, then component and controller",
      { Step::stopProcessing, Step::removeView, Step::releaseView, Step::turnEventLoop, Step::disconnect,
        Step::releaseComponent, Step::releaseController } },
    { "view first, then controller and component",
      { Step::stopProcessing, Step::removeView, Step::releaseView, Step::disconnect, Step::releaseController,
        Step::releaseComponent } },
};

class EditorTeardown : public testing::Test
{
protected:
    static void SetUpTestSuite()    { server = new PrivateXServer(); }
    static void TearDownTestSuite() { delete server; server = nullptr; }

    static PrivateXServer* server;
};

PrivateXServer* EditorTeardown::server = nullptr;

// An instance set up to process, its editor attached to the host's window.
struct ShownInstance
{
    explicit ShownInstance (HostWindow& w) : window (w)
    {
        if (instance.component == nullptr || instance.controller == nullptr)
            return;

        processor = queryInterface<Vst::IAudioProcessor> (instance.component, Vst::IAudioProcessor_iid);

        if (processor == nullptr)
            return;

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
        processor->setupProcessing (setup);
        instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        instance.component->setActive (true);
        processor->setProcessing (true);

        std::vector<std::vector<float>> inputs (2, std::vector<float> (512, 0.25f)), outputs (2, std::vector<float> (512));
        HostBlock { inputs, outputs, 0, 512 }.process (*processor);

        view = instance.controller->createView (Vst::ViewType::kEditor);

        if (view == nullptr || view->setFrame (&window.frame()) != kResultTrue)
            return;

        attached = view->attached (window.handle(), window.platformType()) == kResultOk;
    }

    ~ShownInstance()
    {
        if (processor != nullptr)
            processor->release();
    }

    // Turns the host's event loop until the condition holds, or for the time given.
    template <typename Condition>
    void turnEventLoopUntil (Condition&& done, std::chrono::duration<double> longest)
    {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration> (longest);

        while (! done() && Clock::now() < end)
            window.turnEventLoopOnce();
    }

    void take (Step step)
    {
        switch (step)
        {
            case Step::stopProcessing:
                EXPECT_EQ (processor->setProcessing (false), kResultOk);
                EXPECT_EQ (instance.component->setActive (false), kResultOk);
                processor->release();
                processor = nullptr;
                break;

            case Step::disconnect:
                instance.controllerPoint->disconnect (instance.componentPoint);
                instance.componentPoint->disconnect (instance.controllerPoint);
                instance.controllerPoint->release();
                instance.componentPoint->release();
                instance.controllerPoint = instance.componentPoint = nullptr;
                break;

            case Step::releaseComponent:
                instance.component->terminate();
                instance.component->release();
                instance.component = nullptr;
                break;

            case Step::releaseController:
                instance.controller->terminate();
                instance.controller->release();
                instance.controller = nullptr;
                break;

            case Step::turnEventLoop:
                turnEventLoopUntil ([] { return false; }, std::chrono::seconds (1));
                break;

            case Step::expectNothingShown:
                // Generous: the plug-in's window goes with the next few turns of the loop.
                turnEventLoopUntil ([this] { return window.numChildWindows() == 0; }, std::chrono::seconds (20));
                EXPECT_EQ (window.numChildWindows(), 0u);
                break;

            case Step::removeView:
                EXPECT_EQ (view->removed(), kResultOk);
                EXPECT_EQ (view->setFrame (nullptr), kResultOk);
                break;

            case Step::releaseView:
                EXPECT_EQ (view->release(), 0u);
                view = nullptr;
                break;
        }
    }

    HostWindow& window;
    ModuleInstance instance;
    Vst::IAudioProcessor* processor = nullptr;
    IPlugView* view = nullptr;
    bool attached = false;
};
}

TEST_F (EditorTeardown, AViewWhosePluginIsGoneStaysInertUntilTheHostRemovesIt)
{
    ASSERT_TRUE (server->isRunning()) << "Xvfb did not start";

    for (const auto& order : teardownOrders)
    {
        SCOPED_TRACE (order.name);
        HostWindow window (server->name);
        ASSERT_TRUE (window.isOpen());

        ShownInstance shown (window);
        ASSERT_NE (shown.view, nullptr);
        ASSERT_TRUE (shown.attached);

        // The editor is on show in the host's window before the host closes anything.
        shown.turnEventLoopUntil ([&] { return window.numChildWindows() > 0; }, std::chrono::seconds (20));
        ASSERT_GT (window.numChildWindows(), 0u);
        shown.take (Step::turnEventLoop);

        for (auto step : order.steps)
            shown.take (step);

        EXPECT_EQ (shown.view, nullptr);
    }
}
