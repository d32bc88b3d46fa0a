#pragma once

// The host's own connection to the X server that DISPLAY names, when one answers: the host
// makes a real window for each editor it opens and gives it to the view as its parent, as a
// Linux host does. With DISPLAY empty or unset the host connects to nothing (it would not
// guess ":0" for a display it was never given).

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>

class HostDisplay
{
public:
    HostDisplay()
    {
        // A host that embeds windows it does not own meets X errors (a window already gone, an
        // atom a server without a window manager lacks); Xlib's default handler would end the
        // process for each. Like every toolkit's host, this one lets them pass: its checks
        // are memory errors, values and hangs, not the server's replies. Set before the
        // module loads, it covers the module's own connection too.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        const char* name = std::getenv ("DISPLAY");

        if (name != nullptr && *name != 0)
            display = XOpenDisplay (name);
    }

    ~HostDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    HostDisplay (const HostDisplay&) = delete;
    HostDisplay& operator= (const HostDisplay&) = delete;

    bool isPresent() const { return display != nullptr; }

    // A mapped top-level window, as the host's editor window.
    Window createWindow (int width, int height)
    {
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                                 clampSize (width), clampSize (height), 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        return window;
    }

    void resizeWindow (Window window, int width, int height)
    {
        XResizeWindow (display, window, clampSize (width), clampSize (height));
        XSync (display, False);
    }

    void destroyWindow (Window window)
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    // The host's own events, read and dropped, so that its connection's queue stays short.
    void dropEvents()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
    }

private:
    // X refuses a window of no size; a host gives what fits a screen.
    static unsigned int clampSize (int size) { return (unsigned int) std::clamp (size, 1, 4096); }

    Display* display = nullptr;
};
