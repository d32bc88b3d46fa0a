// The Windows module's editor as a host shows it: the module loaded by the Windows loader,
// its component and controller paired through the SDK interfaces only, the editor view
// attached to a real top-level window, the window read back from the screen. Screenshots are
// kept as build artefacts. The SAFE switch is clicked through the window's own mouse messages
// and must leave the per-user settings file in the user's roaming application-data folder.
#include "common/ComponentAndController.h"

#include <gtest/gtest.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <windows.h>
#include <shlobj.h>

#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
    constexpr COLORREF hostBackground = RGB (255, 0, 255);
    constexpr uint32_t hostBackgroundPixel = 0xFFFF00FF;   // the same colour read back as BGRA

    // The SAFE switch's centre on the 600 by 400 design canvas.
    constexpr int safeSwitchX = 446 + 42 / 2, safeSwitchY = 8 + 16 / 2;

    const char* modulePath = QUILLMERE_VST3_MODULE;

    std::wstring settingsFilePath()
    {
        wchar_t roaming[MAX_PATH] {};
        if (FAILED (SHGetFolderPathW (nullptr, CSIDL_APPDATA, nullptr, 0, roaming)))
            return {};

        return std::wstring (roaming) + L"\\Quillmere\\Quillmere.settings";
    }

    std::string readFile (const std::wstring& path)
    {
        std::ifstream in (path.c_str(), std::ios::binary);
        return in ? std::string (std::istreambuf_iterator<char> (in), {}) : std::string {};
    }

    void pumpMessages (DWORD milliseconds)
    {
        const auto end = GetTickCount64() + milliseconds;

        while (GetTickCount64() < end)
        {
            MSG msg;
            while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&msg);
                DispatchMessageW (&msg);
            }

            Sleep (5);
        }
    }

    struct Screenshot
    {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;   // BGRA, top row first

        bool operator== (const Screenshot& other) const { return pixels == other.pixels; }

        double fractionOf (uint32_t pixel) const
        {
            return (double) std::count (pixels.begin(), pixels.end(), pixel) / (double) pixels.size();
        }

        size_t distinctColours() const { return std::set<uint32_t> (pixels.begin(), pixels.end()).size(); }

        bool savePng (const std::string& path) const
        {
            png_image image {};
            image.version = PNG_IMAGE_VERSION;
            image.width = (png_uint_32) width;
            image.height = (png_uint_32) height;
            image.format = PNG_FORMAT_BGRA;
            return png_image_write_to_file (&image, path.c_str(), 0, pixels.data(), width * 4, nullptr) != 0;
        }
    };

    // What the screen shows over the window's client area, as a person would see it.
    Screenshot captureClientArea (HWND window)
    {
        RECT client;
        GetClientRect (window, &client);
        POINT origin { 0, 0 };
        ClientToScreen (window, &origin);

        Screenshot shot;
        shot.width = client.right;
        shot.height = client.bottom;

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = shot.width;
        info.bmiHeader.biHeight = -shot.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;

        const auto screen = GetDC (nullptr);
        const auto memory = CreateCompatibleDC (screen);
        void* bits = nullptr;
        const auto bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const auto previous = SelectObject (memory, bitmap);

        BitBlt (memory, 0, 0, shot.width, shot.height, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT);
        GdiFlush();

        const auto* source = static_cast<const uint32_t*> (bits);
        shot.pixels.assign (source, source + (size_t) shot.width * (size_t) shot.height);
        for (auto& p : shot.pixels)
            p |= 0xFF000000u;   // the screen has no alpha

        SelectObject (memory, previous);
        DeleteObject (bitmap);
        DeleteDC (memory);
        ReleaseDC (nullptr, screen);
        return shot;
    }

    //==============================================================================
    // A minimal host: one component and its controller, connected, and the controller's editor
    // view attached to a borderless top-level window at the screen's origin.
    class HostedEditor
    {
    public:
        HostedEditor()
        {
            module = LoadLibraryA (modulePath);
            if (module == nullptr)
                return;

            const auto initDll = reinterpret_cast<bool (*)()> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
            const auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*)()> (
                reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));

            if (initDll == nullptr || getFactory == nullptr || ! initDll())
                return;

            factory = getFactory();
            if (factory == nullptr || factory->countClasses() < 2)
                return;

            PClassInfo componentInfo, controllerInfo;
            factory->getClassInfo (0, &componentInfo);
            factory->getClassInfo (1, &controllerInfo);

            pair.emplace (*factory, componentInfo.cid, controllerInfo.cid);
            if (! pair->isConnected())
                return;

            view = pair->controller->createView (Vst::ViewType::kEditor);
            if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeHWND) != kResultTrue)
                return;

            view->getSize (&size);
            window = createHostWindow (size.getWidth(), size.getHeight());
            attached = window != nullptr && view->attached (window, kPlatformTypeHWND) == kResultOk;

            pumpMessages (1000);
        }

        ~HostedEditor()
        {
            if (attached)
                view->removed();
            if (view != nullptr)
                view->release();
            if (window != nullptr)
                DestroyWindow (window);

            pair.reset();
            if (factory != nullptr)
                factory->release();

            pumpMessages (50);

            if (module != nullptr)
            {
                if (const auto exitDll = reinterpret_cast<bool (*)()> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll"))))
                    exitDll();

                FreeLibrary (module);
            }
        }

        bool isShowing() const { return attached; }

        // A single left click posted to the editor's own window, at a point of the design
        // canvas, followed by a pause longer than the double-click time so that the next
        // click is a single click again.
        void clickAt (int canvasX, int canvasY)
        {
            const auto editorWindow = GetWindow (window, GW_CHILD);
            const auto x = canvasX * size.getWidth() / 600, y = canvasY * size.getHeight() / 400;
            const auto where = MAKELPARAM (x, y);

            PostMessageW (editorWindow, WM_MOUSEMOVE, 0, where);
            PostMessageW (editorWindow, WM_LBUTTONDOWN, MK_LBUTTON, where);
            PostMessageW (editorWindow, WM_LBUTTONUP, 0, where);
            pumpMessages (GetDoubleClickTime() + 100);
        }

        // JUCE 7 hands its repaints to the window on the display's vertical blank, which it
        // waits for through DXGI; Wine's DXGI does not implement that wait, so under Wine the
        // editor's own repaints never reach the screen. Ask for a full repaint first, as a
        // window system does after an expose: the picture then shows the editor's state now.
        Screenshot capture() const
        {
            RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            pumpMessages (50);
            return captureClientArea (window);
        }

        ViewRect size;

    private:
        static HWND createHostWindow (int width, int height)
        {
            static const wchar_t* className = L"QuillmereTestHost";
            static const bool registered = []
            {
                WNDCLASSW wc {};
                wc.lpfnWndProc = DefWindowProcW;
                wc.hInstance = GetModuleHandleW (nullptr);
                wc.hbrBackground = CreateSolidBrush (hostBackground);
                wc.lpszClassName = className;
                return RegisterClassW (&wc) != 0;
            }();

            if (! registered)
                return nullptr;

            const auto window = CreateWindowExW (0, className, L"Quillmere", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                                 0, 0, width, height, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
            pumpMessages (100);
            return window;
        }

        HMODULE module = nullptr;
        IPluginFactory* factory = nullptr;
        std::optional<ComponentAndController> pair;
        IPlugView* view = nullptr;
        HWND window = nullptr;
        bool attached = false;
    };

    // Every test starts as a first-time user would: no settings file, so SAFE is off.
    class EditorWindow : public ::testing::Test
    {
    protected:
        void SetUp() override { DeleteFileW (settingsFilePath().c_str()); }
        void TearDown() override { DeleteFileW (settingsFilePath().c_str()); }

        static std::string artefact (const char* name)
        {
            CreateDirectoryA (QUILLMERE_ARTEFACT_DIR, nullptr);
            return std::string (QUILLMERE_ARTEFACT_DIR) + "/" + name;
        }
    };
}

TEST_F (EditorWindow, OpensAtItsDesignSizeAndPaintsTheWholeWindow)
{
    HostedEditor host;
    ASSERT_TRUE (host.isShowing());
    EXPECT_EQ (host.size.getWidth(), 600);
    EXPECT_EQ (host.size.getHeight(), 400);

    const auto shot = host.capture();
    EXPECT_TRUE (shot.savePng (artefact ("editor-windows.png")));

    // The host's own background must not show through, and a drawn picture has many colours.
    EXPECT_LT (shot.fractionOf (hostBackgroundPixel), 0.001);
    EXPECT_GT (shot.distinctColours(), 500u);
}

TEST_F (EditorWindow, StarsTwinkleUntilTheSafeSwitchStillsTheEditor)
{
    HostedEditor host;
    ASSERT_TRUE (host.isShowing());

    const auto first = host.capture();
    pumpMessages (300);
    EXPECT_FALSE (host.capture() == first) << "the animation should change the picture";

    host.clickAt (safeSwitchX, safeSwitchY);

    const auto still = host.capture();
    EXPECT_TRUE (still.savePng (artefact ("editor-windows-safe.png")));
    EXPECT_FALSE (still == first) << "the knob should replace the vortex";
    EXPECT_LT (still.fractionOf (hostBackgroundPixel), 0.001);

    pumpMessages (300);
    EXPECT_TRUE (host.capture() == still) << "nothing animates in safe mode";
}

TEST_F (EditorWindow, SafeClicksWriteTheSettingsFileInTheRoamingApplicationData)
{
    wchar_t roaming[MAX_PATH] {};
    ASSERT_TRUE (SUCCEEDED (SHGetFolderPathW (nullptr, CSIDL_APPDATA, nullptr, 0, roaming)));
    const std::wstring roamingFolder (roaming);
    EXPECT_NE (roamingFolder.find (L"\\AppData\\Roaming"), std::wstring::npos);

    HostedEditor host;
    ASSERT_TRUE (host.isShowing());
    EXPECT_EQ (readFile (settingsFilePath()), "") << "opening the editor writes nothing";

    host.clickAt (safeSwitchX, safeSwitchY);
    EXPECT_NE (readFile (settingsFilePath()).find ("<VALUE name=\"safeMode\" val=\"1\"/>"), std::string::npos);

    host.clickAt (safeSwitchX, safeSwitchY);
    EXPECT_NE (readFile (settingsFilePath()).find ("<VALUE name=\"safeMode\" val=\"0\"/>"), std::string::npos);
}
