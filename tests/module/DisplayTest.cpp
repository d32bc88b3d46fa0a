// The module and the X display, seen from a host process: a host that never shows the editor
// must not depend on any X server, and one whose display goes away under an open editor must
// keep running. Every case runs as a host of its own (a child process that loads the module
// afresh), with a private X server that the case starts and stops, because the fault being
// guarded against ends the whole process.

#include "common/ComponentAndController.h"
#include "common/HostBlocks.h"
#include "common/PrivateXServer.h"
#include "common/RunLoopFrame.h"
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

        startProcessing (*component, *processor, blockSize);
    }

    ~ProcessingInstance()
    {
        if (processor == nullptr)
            return;

        stopProcessing (*component, *processor);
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

bool watchesAnXConnection (const RunLoopFrame& frame)
{
    const auto fds = frame.watchedFileDescriptors();
    return std::any_of (fds.begin(), fds.end(), isXConnection);
}

// `count` turns of the host's run loop, a few milliseconds apart.
void turn (RunLoopFrame& frame, int count)
{
    for (int i = 0; i < count; ++i)
    {
        frame.turn();
        ::usleep (5000);
    }
}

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

// The module's editor as a host opens it: a view of a processing instance, given the host's
// frame. The case attaches it, and removes and releases it, in its own order.
struct OpenedEditor
{
    // Attached to the root window of the server named, as the host's own window.
    tresult attachToRootOf (const std::string& serverName)
    {
        view->setFrame (&frame);
        return view->attached (reinterpret_cast<void*> (rootWindowOf (serverName)), kPlatformTypeX11EmbedWindowID);
    }

    // Whether the view took its removal.
    bool close()
    {
        const bool removed = view->removed() == kResultTrue;
        view->setFrame (nullptr);
        view->release();
        return removed;
    }

    LoadedModule module;
    ProcessingInstance instance { module };
    RunLoopFrame frame;
    IPlugView* view = instance.controller->createView (Vst::ViewType::kEditor);
};

// An open editor whose display goes away stops drawing; the host keeps running, keeps
// processing, and closes the view and the instance afterwards as usual.
TEST (Display, AnOpenEditorWhoseServerGoesAwayLeavesTheHostRunning)
{
    const auto outcome = runAsHostProcess ([] (const Report& report)
    {
        HostSetting host (report, DisplaySetting::privateServer);

        if (host.server.name.empty())
            return;

        OpenedEditor editor;

        if (editor.view == nullptr)
        {
            report.line ("no view");
            return;
        }

        auto& frame = editor.frame;
        report.line (editor.attachToRootOf (host.server.name) == kResultTrue ? "attached" : "not attached");
        turn (frame, 20);
        report.line ("X connections: " + std::to_string (xConnectionsOfThisProcess()));
        report.line (watchesAnXConnection (frame) ? "X connection watched" : "X connection not watched");

        // A broken connection's socket reads as ready for ever: the module stops having it
        // watched, or the host's loop would never rest.
        host.server.stop();
        turn (frame, 20);
        report.line (watchesAnXConnection (frame) ? "X connection watched" : "X connection not watched");
        report.line ("blocks processed after the server went: " + std::to_string (editor.instance.process (50)));
        turn (frame, 20);

        report.line (editor.close() ? "removed" : "not removed");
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

            OpenedEditor editor;

            if (editor.view == nullptr)
            {
                report.line ("no view");
                return;
            }

            editor.attachToRootOf (host.server.name);
            turn (editor.frame, 10);
            report.line ("X connections: " + std::to_string (xConnectionsOfThisProcess()));

            host.server.stop();
            turn (editor.frame, 10);
            report.line (editor.close() ? "removed" : "not removed");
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

    // Each case's host process gets a /tmp of its own, which hides a module built below /tmp:
    // it is opened here, and the hosts load it through the descriptor they inherit.
    const int module = ::open (argv[1], O_RDONLY | O_CLOEXEC);

    if (module < 0)
    {
        std::fprintf (stderr, "cannot open %s\n", argv[1]);
        return 2;
    }

    modulePath = "/proc/self/fd/" + std::to_string (module);
    return RUN_ALL_TESTS();
}
