// The module and the X display, seen from a host process: a host that never shows the editor
// must not depend on any X server, and one whose display goes away under an open editor must
// keep running. Every case runs as a host of its own (a child process that loads the module
// afresh), with a private X server that the case starts and stops, because the fault being
// guarded against ends the whole process.

#include "common/ComponentAndController.h"
#include "common/HostBlocks.h"
#include "common/TemporaryHomeFolder.h"

#include <gtest/gtest.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

using namespace Steinberg;

namespace
{
std::string modulePath;

//==============================================================================
// What a case's host process found, line by line, written as it goes so that the test still
// learns how far it got when the process is ended under it.
class Report
{
public:
    explicit Report (int fdToWrite) : fd (fdToWrite) {}

    void line (const std::string& text) const
    {
        const auto withEnd = text + "\n";
        [[maybe_unused]] auto written = ::write (fd, withEnd.data(), withEnd.size());
    }

private:
    int fd;
};

struct Outcome
{
    std::string report;
    std::string end;    // how the host process ended
};

// Runs `host` in a child process and waits for it to end; two minutes without a word from it
// (far beyond what any step needs) count as a hang.
Outcome runAsHostProcess (const std::function<void (const Report&)>& host)
{
    int fds[2];

    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return { "", "no pipe" };

    const pid_t pid = ::fork();

    if (pid == 0)
    {
        ::close (fds[0]);
        host (Report (fds[1]));
        std::exit (0);   // as a host ends: the exit handlers run
    }

    ::close (fds[1]);
    Outcome outcome;
    pollfd reader { fds[0], POLLIN, 0 };

    for (char buffer[256];;)
    {
        if (::poll (&reader, 1, 120000) <= 0)
        {
            ::kill (pid, SIGKILL);
            outcome.end = "hung";
            break;
        }

        const auto n = ::read (fds[0], buffer, sizeof (buffer));

        if (n <= 0)
            break;

        outcome.report.append (buffer, (size_t) n);
    }

    ::close (fds[0]);

    int status = 0;
    ::waitpid (pid, &status, 0);

    if (outcome.end.empty())
        outcome.end = WIFEXITED (status) ? "exited with " + std::to_string (WEXITSTATUS (status))
                                         : "killed by signal " + std::to_string (WTERMSIG (status));
    return outcome;
}

//==============================================================================
bool writeFile (const char* path, const std::string& text)
{
    std::ofstream file (path);
    file << text;
    return bool (file.flush());
}

// Gives the calling process a network namespace (where abstract socket names live) and a /tmp
// of its own: an X server started afterwards takes display :0, and no other X server can be
// reached, so a connection to ":0" made without being asked for is seen and harms no one.
bool enterPrivateNamespaces()
{
    const auto uid = std::to_string (::getuid());
    const auto gid = std::to_string (::getgid());

    if (::unshare (CLONE_NEWNS | CLONE_NEWNET) != 0)
    {
        if (::unshare (CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0
            || ! writeFile ("/proc/self/setgroups", "deny")
            || ! writeFile ("/proc/self/uid_map", "0 " + uid + " 1")
            || ! writeFile ("/proc/self/gid_map", "0 " + gid + " 1"))
            return false;
    }

    return ::mount ("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount ("tmpfs", "/tmp", "tmpfs", 0, nullptr) == 0;
}

// An X server of this process's own, stopped at the end if not before. Its name is empty when
// it could not be started.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            // Never outlives the host process, however that ends.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);

            if (fds[1] == 3)
                ::fcntl (3, F_SETFD, 0);
            else
                ::dup2 (fds[1], 3);

            const int quiet = ::open ("/dev/null", O_WRONLY);
            ::dup2 (quiet, 1);
            ::dup2 (quiet, 2);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", (char*) nullptr);
            ::_exit (127);
        }

        ::close (fds[1]);

        std::string number;
        char c;

        while (::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;

        ::close (fds[0]);

        if (! number.empty())
            name = ":" + number;
    }

    ~PrivateXServer() { stop(); }

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

    // Returns once the server has gone, with every connection to it broken.
    void stop()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    std::string name;

private:
    pid_t pid = -1;
};

// Whether a descriptor is a socket connected to an X server's local socket
// (/tmp/.X11-unix/X<n>, or the abstract name alike).
bool isXConnection (int fd)
{
    sockaddr_un peer {};
    socklen_t length = sizeof (peer);

    if (::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) != 0 || peer.sun_family != AF_UNIX)
        return false;

    const std::string path (peer.sun_path, length - offsetof (sockaddr_un, sun_path));
    return path.find ("/.X11-unix/X") != std::string::npos;
}

int xConnectionsOfThisProcess()
{
    int count = 0;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        if (isXConnection (std::atoi (entry.path().filename().c_str())))
            ++count;

    return count;
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

// The root window of a display, asked for over a connection of the host's own that is closed
// again at once (a connection still open when the server goes would end the host through
// Xlib's default error handling, which is the host's business, not the module's). Like a
// toolkit's host, it also replaces Xlib's default for protocol errors, which ends the
// process: that choice is the process's, and a server without a window manager answers some
// of the editor window's requests with one.
unsigned long rootWindowOf (const std::string& displayName)
{
    XSetErrorHandler (ignoreXError);
    auto* display = XOpenDisplay (displayName.c_str());

    if (display == nullptr)
        return 0;

    const auto root = DefaultRootWindow (display);
    XCloseDisplay (display);
    return root;
}

//==============================================================================
// The module loaded as a host loads it, entered and left again at the end.
class LoadedModule
{
public:
    LoadedModule()
    {
        void* handle = ::dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        using EntryProc = bool (*) (void*);
        using GetFactoryProc = IPluginFactory* (PLUGIN_API*)();

        auto entry = reinterpret_cast<EntryProc> (::dlsym (handle, "ModuleEntry"));
        exitModule = reinterpret_cast<ExitProc> (::dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<GetFactoryProc> (::dlsym (handle, "GetPluginFactory"));

        if (entry == nullptr || exitModule == nullptr || getFactory == nullptr || ! entry (handle))
            return;

        factory = getFactory();

        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory->getClassInfo (i, &info) != kResultOk)
                continue;

            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentClass, info.cid, sizeof (TUID));
            else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                std::memcpy (controllerClass, info.cid, sizeof (TUID));
        }
    }

    ~LoadedModule()
    {
        if (factory != nullptr)
            factory->release();

        if (exitModule != nullptr)
            exitModule();
    }

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    using ExitProc = bool (*)();

    IPluginFactory* factory = nullptr;
    TUID componentClass {}, controllerClass {};
    ExitProc exitModule = nullptr;
};

// One instance, activated and processing stereo blocks, torn down in the host's order.
struct ProcessingInstance : ComponentAndController
{
    static constexpr int32 blockSize = 256;

    explicit ProcessingInstance (LoadedModule& module)
        : ComponentAndController (*module.factory, reinterpret_cast<FIDString> (module.componentClass),
                                  reinterpret_cast<FIDString> (module.controllerClass))
    {
        processor = queryInterface<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);

        if (processor == nullptr)
            return;

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
        processor->setupProcessing (setup);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);
    }

    ~ProcessingInstance()
    {
        if (processor == nullptr)
            return;

        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
    }

    // The number of blocks of `count` that were processed.
    int process (int count)
    {
        int processed = 0;

        for (int i = 0; processor != nullptr && i < count; ++i)
        {
            for (auto& channel : inputs)
                std::fill (channel.begin(), channel.end(), (i % 2 == 0) ? 0.25f : -0.25f);

            if (HostBlock { inputs, outputs, 0, blockSize }.process (*processor) == kResultOk)
                ++processed;
        }

        return processed;
    }

    Vst::IAudioProcessor* processor = nullptr;
    std::vector<std::vector<float>> inputs { 2, std::vector<float> (blockSize) };
    std::vector<std::vector<float>> outputs { 2, std::vector<float> (blockSize) };
};

// A host's frame that lends its run loop: descriptors only (the framework registers no
// timers), turned by the host when it wants.
class FrameWithRunLoop : public IPlugFrame,
                         public Linux::IRunLoop
{
public:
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

    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultTrue; }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const Registration& r) { return r.handler == handler; }),
                        handlers.end());
        return kResultTrue;
    }

    bool watchesAnXConnection() const
    {
        return std::any_of (handlers.begin(), handlers.end(), [] (const Registration& r) { return isXConnection (r.fd); });
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kNotImplemented; }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override { return kNotImplemented; }

    // `count` turns of the loop, a few milliseconds apart: every handler whose descriptor is
    // ready is called, as long as it is still registered (a handler may change the set).
    void turn (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto registered = handlers;

            for (const auto& r : registered)
            {
                pollfd ready { r.fd, POLLIN, 0 };

                if (::poll (&ready, 1, 0) > 0 && std::find (handlers.begin(), handlers.end(), r) != handlers.end())
                    r.handler->onFDIsSet (r.fd);
            }

            ::usleep (5000);
        }
    }

private:
    struct Registration
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;

        bool operator== (const Registration& other) const { return handler == other.handler && fd == other.fd; }
    };

    std::vector<Registration> handlers;
};

//==============================================================================
enum class DisplaySetting { privateServer, unset, empty };

const char* describe (DisplaySetting setting)
{
    switch (setting)
    {
        case DisplaySetting::privateServer: return "DISPLAY naming the private server";
        case DisplaySetting::unset:         return "DISPLAY unset";
        case DisplaySetting::empty:         return "DISPLAY empty";
    }

    return "";
}

// The common start of every case's host process: a private server where possible (a case
// that relies on it learns from the first line whether it got one), HOME in a fresh folder,
// and DISPLAY as the case wants it.
struct HostSetting
{
    HostSetting (const Report& report, DisplaySetting setting)
    {
        report.line (isolated ? "isolated" : "not isolated");

        if (server.name.empty())
        {
            report.line ("no X server");
            return;
        }

        switch (setting)
        {
            case DisplaySetting::privateServer: ::setenv ("DISPLAY", server.name.c_str(), 1); break;
            case DisplaySetting::unset:         ::unsetenv ("DISPLAY"); break;
            case DisplaySetting::empty:         ::setenv ("DISPLAY", "", 1); break;
        }
    }

    const bool isolated = enterPrivateNamespaces();    // before the server and the folder are made
    PrivateXServer server;
    TemporaryHomeFolder home;
};

std::string withoutIsolationLine (const Outcome& outcome)
{
    return outcome.report.substr (outcome.report.find ('\n') + 1);
}
}

//==============================================================================
// A headless host (a render job, a host started from a login that later ends) only creates
// instances and processes: the module opens no X connection, whatever DISPLAY says, and the X
// server going away costs the host nothing.
TEST (Display, AHostThatNeverOpensTheEditorMakesNoXConnectionAndOutlivesTheServer)
{
    for (auto setting : { DisplaySetting::privateServer, DisplaySetting::unset, DisplaySetting::empty })
    {
        SCOPED_TRACE (describe (setting));

        const auto outcome = runAsHostProcess ([setting] (const Report& report)
        {
            HostSetting host (report, setting);

            if (host.server.name.empty())
                return;

            LoadedModule module;
            ProcessingInstance instance (module);
            report.line ("blocks processed: " + std::to_string (instance.process (8)));
            report.line ("X connections: " + std::to_string (xConnectionsOfThisProcess()));

            host.server.stop();
            report.line ("blocks processed after the server went: " + std::to_string (instance.process (200)));
        });

        // Only a server placed at ":0" shows a connection made without DISPLAY, and only a
        // process with namespaces of its own can place one there (the remaining cases need it too).
        if (setting != DisplaySetting::privateServer && outcome.report.rfind ("isolated\n", 0) != 0)
            GTEST_SKIP() << "no private namespaces here to place an X server at :0";

        EXPECT_EQ (withoutIsolationLine (outcome), "blocks processed: 8\n"
                                                   "X connections: 0\n"
                                                   "blocks processed after the server went: 200\n");
        EXPECT_EQ (outcome.end, "exited with 0");
    }
}

// An open editor whose display goes away stops drawing; the host keeps running, keeps
// processing, and closes the view and the instance afterwards as usual.
TEST (Display, AnOpenEditorWhoseServerGoesAwayLeavesTheHostRunning)
{
    const auto outcome = runAsHostProcess ([] (const Report& report)
    {
        HostSetting host (report, DisplaySetting::privateServer);

        if (host.server.name.empty())
            return;

        const auto root = rootWindowOf (host.server.name);

        LoadedModule module;
        ProcessingInstance instance (module);
        auto* view = instance.controller->createView (Vst::ViewType::kEditor);

        if (view == nullptr)
        {
            report.line ("no view");
            return;
        }

        FrameWithRunLoop frame;
        view->setFrame (&frame);
        report.line (view->attached (reinterpret_cast<void*> (root), kPlatformTypeX11EmbedWindowID) == kResultTrue
                         ? "attached" : "not attached");
        frame.turn (20);
        report.line ("X connections: " + std::to_string (xConnectionsOfThisProcess()));
        report.line (frame.watchesAnXConnection() ? "X connection watched" : "X connection not watched");

        // A broken connection's socket reads as ready for ever: the module stops having it
        // watched, or the host's loop would never rest.
        host.server.stop();
        frame.turn (20);
        report.line (frame.watchesAnXConnection() ? "X connection watched" : "X connection not watched");
        report.line ("blocks processed after the server went: " + std::to_string (instance.process (50)));
        frame.turn (20);

        report.line (view->removed() == kResultTrue ? "removed" : "not removed");
        view->setFrame (nullptr);
        view->release();
        report.line ("view released");
    });

    EXPECT_EQ (withoutIsolationLine (outcome), "attached\n"
                                               "X connections: 1\n"
                                               "X connection watched\n"
                                               "X connection not watched\n"
                                               "blocks processed after the server went: 50\n"
                                               "removed\n"
                                               "view released\n");
    EXPECT_EQ (outcome.end, "exited with 0");
}

// With no display named, the module guesses none, not even for an editor that a host with a
// display of its own (given on its command line, say) asks it to show: the editor has no
// window then, as with no X server at all, and the host closes it as usual.
TEST (Display, WithNoDisplayNamedTheEditorLooksForNone)
{
    for (auto setting : { DisplaySetting::unset, DisplaySetting::empty })
    {
        SCOPED_TRACE (describe (setting));

        const auto outcome = runAsHostProcess ([setting] (const Report& report)
        {
            HostSetting host (report, setting);

            if (host.server.name.empty())
                return;

            const auto root = rootWindowOf (host.server.name);

            LoadedModule module;
            ProcessingInstance instance (module);
            auto* view = instance.controller->createView (Vst::ViewType::kEditor);

            if (view == nullptr)
            {
                report.line ("no view");
                return;
            }

            FrameWithRunLoop frame;
            view->setFrame (&frame);
            view->attached (reinterpret_cast<void*> (root), kPlatformTypeX11EmbedWindowID);
            frame.turn (10);
            report.line ("X connections: " + std::to_string (xConnectionsOfThisProcess()));

            host.server.stop();
            frame.turn (10);
            report.line (view->removed() == kResultTrue ? "removed" : "not removed");
            view->setFrame (nullptr);
            view->release();
            report.line ("view released");
        });

        if (outcome.report.rfind ("isolated\n", 0) != 0)
            GTEST_SKIP() << "no private namespaces here to place an X server at :0";

        EXPECT_EQ (withoutIsolationLine (outcome), "X connections: 0\n"
                                                   "removed\n"
                                                   "view released\n");
        EXPECT_EQ (outcome.end, "exited with 0");
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <path to Quillmere.so>\n", argv[0]);
        return 2;
    }

    modulePath = argv[1];
    return RUN_ALL_TESTS();
}
