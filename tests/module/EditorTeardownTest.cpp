// The editor view of an instance that a host tears down while the view is still attached to a
// real window. Hosts close windows late (deferred window deletion, a crash-recovery path), so
// the component and the controller may be gone while the host still turns its event loop
// around the view; the view must then stay inert until the host removes and releases it.
// On Linux the window lives on a private X server that the suite starts and stops, and the
// host lends the view its run loop; on Windows the host pumps its thread's messages.

#include "ModuleInstance.h"

#include "common/HostBlocks.h"

#if ! _WIN32
 #include "common/PrivateXServer.h"
 #include "common/RunLoopFrame.h"
#endif

#include <gtest/gtest.h>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#if _WIN32
 #include <windows.h>
#else
 #include <X11/Xlib.h>
#endif

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
using Clock = std::chrono::steady_clock;

#if ! _WIN32
// The suite's private X server, named by DISPLAY (where the module looks for it) while the
// suite runs.
class SuiteDisplay
{
public:
    SuiteDisplay()
    {
        if (! server.isRunning())
            return;

        if (const char* previous = std::getenv ("DISPLAY"))
            previousDisplay = previous;

        setenv ("DISPLAY", server.name.c_str(), 1);
    }

    ~SuiteDisplay()
    {
        if (previousDisplay.has_value())
            setenv ("DISPLAY", previousDisplay->c_str(), 1);
        else
            unsetenv ("DISPLAY");
    }

    SuiteDisplay (const SuiteDisplay&) = delete;
    SuiteDisplay& operator= (const SuiteDisplay&) = delete;

    bool isRunning() const { return server.isRunning(); }
    const std::string& name() const { return server.name; }

private:
    PrivateXServer server;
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
        EXPECT_TRUE (runLoop.holdsNoHandler()) << "event handlers or timers still registered when the host closes";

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

    // Waits a little for the display, as a host idle in its own loop does.
    void turnEventLoopOnce() { runLoop.turn (10); }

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
struct SuiteDisplay
{
    bool isRunning() const { return true; }
    std::string name() const { return {}; }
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
    static void SetUpTestSuite()    { server = new SuiteDisplay(); }
    static void TearDownTestSuite() { delete server; server = nullptr; }

    static SuiteDisplay* server;
};

SuiteDisplay* EditorTeardown::server = nullptr;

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

        startProcessing (*instance.component, *processor, 512);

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
        HostWindow window (server->name());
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
