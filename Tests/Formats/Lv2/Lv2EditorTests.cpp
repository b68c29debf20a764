// The LV2 plug-in's window in a real window, hosted through the LV2 UI interface as a host
// does it: the binary's UI descriptor, a parent window, the write function, touch, resize and
// idle calls. It shows what the VST3's editor shows, and a real mouse drag on its knob reaches
// the control port inside a touch gesture.
#include "HostSupport.h"
#include "LocalHttpServer.h"
#include "PictureChecks.h"
#include "ScopedXResources.h"
#include "ScreenCapture.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{

struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const std::string& value) : name (n) { setenv (name, value.c_str(), 1); }
    ~ScopedEnvironment() { unsetenv (name); }
    const char* name;
};

constexpr uint32_t enablePort = 4, amountPort = 5;

// A host of one LV2 UI: a top-level window as its parent, and a record of what the UI tells
// the host, in order. It offers the UI its options, with ui:scaleFactor where given a scale.
class UiHost
{
public:
    explicit UiHost (std::optional<float> scale = 1.0f)
    {
        parent.setOpaque (true);
        parent.setSize (10, 10);
        parent.setTopLeftPosition (40, 40);
        parent.addToDesktop (0);
        parent.setVisible (true);

        library = dlopen (juce::File (TAVIMORE_LV2_BUNDLE).getChildFile ("Tavimore.so").getFullPathName().toRawUTF8(),
                          RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        scaleFactor = scale.value_or (1.0f);
        const LV2_Options_Option end { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        const LV2_Options_Option options[] {
            scale ? LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, map (LV2_UI__scaleFactor), sizeof (float), map (LV2_ATOM__Float), &scaleFactor }
                  : end,
            end,
        };
        const LV2_Feature parentFeature { LV2_UI__parent, parent.getWindowHandle() };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature touchFeature { LV2_UI__touch, &touch };
        const LV2_Feature mapFeature { LV2_URID__map, &urids };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
        const LV2_Feature* features[] { &parentFeature, &resizeFeature, &touchFeature, &mapFeature, &optionsFeature, nullptr };

        handle = descriptor->instantiate (descriptor, "", TAVIMORE_LV2_BUNDLE, write, this, &widget, features);
        if (handle != nullptr && descriptor->extension_data != nullptr)
            idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }

    ~UiHost()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (library != nullptr)
            dlclose (library);
    }

    bool ok() const { return handle != nullptr && idleInterface != nullptr && widget != nullptr; }

    void portEvent (uint32_t port, float value) { descriptor->port_event (handle, port, sizeof (float), 0, &value); }

    // Runs both message loops, the test's and the UI's, until the condition holds. The limit
    // only ends a test whose window never comes; the waits are for what each step needs.
    template <typename Condition>
    bool runUntil (Condition done, int limitMs = 60000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            idleInterface->idle (handle);
        }
        return true;
    }

    juce::Image capture() const
    {
        const auto screen = ScreenCapture::captureScreen();
        return screen.isValid() ? screen.getClippedImage (parent.getScreenBounds()).createCopy() : juce::Image();
    }

    juce::Point<int> screenPosition() const { return parent.getScreenPosition(); }

    juce::StringArray events;
    std::vector<std::pair<uint32_t, float>> writes;

private:
    LV2_URID map (const char* uri)
    {
        auto it = uriIds.emplace (uri, (LV2_URID) uriIds.size() + 1).first;
        return it->second;
    }

    static LV2_URID mapUri (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UiHost*> (h)->map (uri); }

    static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        auto& host = *static_cast<UiHost*> (c);
        if (format == 0 && size == sizeof (float))
        {
            const float value = *static_cast<const float*> (buffer);
            host.writes.emplace_back (port, value);
            host.events.add ("write " + juce::String (port));
        }
    }

    static void touchPort (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
    {
        static_cast<UiHost*> (h)->events.add ((grabbed ? "grab " : "release ") + juce::String (port));
    }

    static int resizeTo (LV2UI_Feature_Handle h, int width, int height)
    {
        static_cast<UiHost*> (h)->parent.setSize (width, height);
        return 0;
    }

    juce::Component parent;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    float scaleFactor = 1.0f;
    std::map<std::string, LV2_URID> uriIds;
    LV2_URID_Map urids { this, mapUri };
    LV2UI_Resize resize { this, resizeTo };
    LV2UI_Touch touch { this, touchPort };
};

using PictureChecks::resource;
using PictureChecks::samePixels;

// The window shows the amount 0.5: its knob square is frame 31 of the strip above the label.
bool showsHalfAmount (const juce::Image& shot)
{
    static const auto frame = resource ("knob.png").getClippedImage ({ 0, 238 * 31, 238, 180 }).createCopy();
    return shot.isValid() && shot.getWidth() == 620
        && samePixels (shot.getClippedImage ({ 191, 117, 238, 180 }).createCopy(), frame);
}

void save (const juce::Image& image, const char* name)
{
    if (! image.isValid())
        return;
    const auto out = juce::File (TAVIMORE_BINARY_DIR).getChildFile ("screenshots").getChildFile (name);
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

bool xdotool (juce::StringArray arguments)
{
    arguments.insert (0, "xdotool");
    juce::ChildProcess p;
    return p.start (arguments) && p.waitForProcessToFinish (60000) && p.getExitCode() == 0;
}

using PictureChecks::showsPicturesAt;

// A program run in the background, its output going to a log, ended with SIGTERM (so it cleans
// up after itself) when this goes. A shell writes its process id beside the log and then
// becomes the program.
class BackgroundProgram
{
public:
    BackgroundProgram (const juce::File& logFile, const juce::StringArray& command) : log (logFile)
    {
        const auto pidFile = log.withFileExtension ("pid");
        juce::StringArray arguments { "bash", "-c", "echo $$ >\"$0.part\" && mv \"$0.part\" \"$0\" && exec \"$@\" >\"$LOG\" 2>&1",
                                      pidFile.getFullPathName() };
        arguments.addArray (command);
        setenv ("LOG", log.getFullPathName().toRawUTF8(), 1);
        const bool started = process.start (arguments, 0);
        unsetenv ("LOG");
        if (! started)
            return;
        while (pid <= 0 && process.isRunning())
        {
            pid = pidFile.loadFileAsString().trim().getIntValue();
            if (pid <= 0)
                juce::Thread::yield();
        }
    }

    ~BackgroundProgram()
    {
        if (pid > 0 && process.isRunning())
            ::kill (pid, SIGTERM);
        if (! process.waitForProcessToFinish (60000))
            process.kill();
    }

    bool running() { return pid > 0 && process.isRunning(); }
    juce::String output() const { return log.loadFileAsString(); }

private:
    juce::File log;
    juce::ChildProcess process;
    int pid = 0;
};

bool runs (const juce::StringArray& command, int limitMs = 60000)
{
    juce::ChildProcess p;
    if (! p.start (command, 0))
        return false;
    if (! p.waitForProcessToFinish (limitMs))
    {
        p.kill();
        return false;
    }
    return p.getExitCode() == 0;
}

struct XWindowGeometry
{
    juce::Rectangle<int> screenBounds;
    bool found = false;
};

// Of the top-level windows of class res_name `program` with this title, the first one's
// bounds on the screen, and those of its first descendant titled `child`.
struct HostWindows
{
    XWindowGeometry top, container;
};

HostWindows findHostWindows (const char* program, const char* title, const char* child)
{
    HostWindows result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;
    // The windows are another program's and can go between two requests: a request about one
    // that is gone then fails, and the window counts as not found, instead of Xlib ending the test.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    const auto root = DefaultRootWindow (display);
    auto boundsOf = [&] (Window w)
    {
        XWindowAttributes a {};
        Window unused = 0;
        int x = 0, y = 0;
        if (XGetWindowAttributes (display, w, &a) == 0 || XTranslateCoordinates (display, w, root, 0, 0, &x, &y, &unused) == 0)
            return XWindowGeometry {};
        return XWindowGeometry { { x, y, a.width, a.height }, true };
    };
    auto titled = [&] (Window w, const char* name)
    {
        char* text = nullptr;
        const bool same = XFetchName (display, w, &text) != 0 && text != nullptr && std::strcmp (text, name) == 0;
        if (text != nullptr)
            XFree (text);
        return same;
    };
    auto ofProgram = [&] (Window w)
    {
        XClassHint hint {};
        const bool same = XGetClassHint (display, w, &hint) != 0 && hint.res_name != nullptr && std::strcmp (hint.res_name, program) == 0;
        if (hint.res_name != nullptr) XFree (hint.res_name);
        if (hint.res_class != nullptr) XFree (hint.res_class);
        return same;
    };
    auto children = [&] (Window w)
    {
        std::vector<Window> list;
        Window r = 0, parent = 0, *kids = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, w, &r, &parent, &kids, &count) != 0 && kids != nullptr)
        {
            list.assign (kids, kids + count);
            XFree (kids);
        }
        return list;
    };
    std::function<std::optional<Window> (Window)> descendantTitled = [&] (Window w) -> std::optional<Window>
    {
        for (auto c : children (w))
        {
            if (titled (c, child))
                return c;
            if (auto found = descendantTitled (c))
                return found;
        }
        return {};
    };

    for (auto w : children (root))
    {
        if (! titled (w, title) || ! ofProgram (w))
            continue;
        result.top = boundsOf (w);
        if (auto c = descendantTitled (w))
            result.container = boundsOf (*c);
        break;
    }

    XCloseDisplay (display);
    XSetErrorHandler (previousHandler);
    return result;
}

} // namespace

TEST (Lv2Editor, ShowsExactlyTheVst3EditorsPixels)
{
    // No update server here: the check fails at once and the badge stays hidden.
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));

    juce::String error;
    auto vst3 = HostSupport::loadVst3 (juce::File (TAVIMORE_VST3_BUNDLE), 48000.0, 512, error);
    ASSERT_NE (vst3, nullptr) << error;
    vst3->getParameters()[1]->setValueNotifyingHost (0.5f);

    juce::Image reference;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (vst3->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (! showsHalfAmount (reference) && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            const auto screen = ScreenCapture::captureScreen();
            reference = screen.isValid() ? screen.getClippedImage (editor->getScreenBounds()).createCopy() : juce::Image();
        }
        ASSERT_TRUE (showsHalfAmount (reference)) << "the VST3 editor never showed";
    }

    UiHost host;
    ASSERT_TRUE (host.ok());
    host.portEvent (amountPort, 0.5f);

    juce::Image shot;
    const bool same = host.runUntil ([&] { shot = host.capture(); return samePixels (shot, reference); });
    save (shot, "lv2-editor.png");
    EXPECT_TRUE (same) << "the LV2 window never showed the VST3 editor's pixels";
    EXPECT_TRUE (host.events.isEmpty()) << "a port event is not echoed back: " << host.events.joinIntoString (", ");
}

TEST (Lv2Editor, PortEventsMoveTheKnobAndTheLamp)
{
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    UiHost host;
    ASSERT_TRUE (host.ok());
    const auto lamp = resource ("lamp.png");
    const auto background = resource ("background.png");
    auto lampShows = [] (const juce::Image& shot, const juce::Image& picture)
    {
        return shot.isValid() && shot.getWidth() == 620
            && samePixels (shot.getClippedImage ({ 41, 20, 50, 50 }).createCopy(), picture.getClippedImage ({ 0, 0, 50, 50 }).createCopy());
    };
    const auto unlit = background.getClippedImage ({ 41, 20, 50, 50 }).createCopy();

    host.portEvent (amountPort, 0.5f);
    EXPECT_TRUE (host.runUntil ([&] { return showsHalfAmount (host.capture()); }));
    host.portEvent (enablePort, 0.0f);
    EXPECT_TRUE (host.runUntil ([&] { return lampShows (host.capture(), unlit); })) << "switched off, the lamp goes dark";
    host.portEvent (enablePort, 1.0f);
    EXPECT_TRUE (host.runUntil ([&] { return lampShows (host.capture(), lamp); }));
    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");
}

TEST (Lv2Editor, AKnobDragReachesTheControlPortInsideATouchGesture)
{
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    UiHost host;
    ASSERT_TRUE (host.ok());
    host.portEvent (amountPort, 0.5f);
    ASSERT_TRUE (host.runUntil ([&] { return showsHalfAmount (host.capture()); }));

    // Press on the knob, drag 60 pixels up (a fifth of the range) in steps, release; each step
    // waits until the window has told the host.
    const auto centre = host.screenPosition() + juce::Point<int> (310, 236);
    ASSERT_TRUE (xdotool ({ "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y), "mousedown", "1" }));
    EXPECT_TRUE (host.runUntil ([&] { return host.events.size() >= 1; }));
    for (int dy = 10; dy <= 60; dy += 10)
    {
        const int before = host.events.size();
        ASSERT_TRUE (xdotool ({ "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y - dy) }));
        EXPECT_TRUE (host.runUntil ([&] { return host.events.size() > before; })) << dy;
    }
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    EXPECT_TRUE (host.runUntil ([&] { return host.events.contains ("release 5"); }));

    ASSERT_GE (host.events.size(), 3) << host.events.joinIntoString (", ");
    EXPECT_EQ (host.events[0], "grab 5");
    EXPECT_EQ (host.events[host.events.size() - 1], "release 5");
    for (int i = 1; i + 1 < host.events.size(); ++i)
        EXPECT_EQ (host.events[i], "write 5") << host.events.joinIntoString (", ");
    ASSERT_FALSE (host.writes.empty());
    EXPECT_NEAR (host.writes.back().second, 0.7f, 0.0015f);
}

// With the host's scale factor above 1 the window is that much larger and shows the 2x pictures.
TEST (Lv2Editor, TheHostsScaleFactorShowsTheTwoXPictures)
{
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    UiHost host (2.0f);
    ASSERT_TRUE (host.ok());
    juce::Image shot;
    EXPECT_TRUE (host.runUntil ([&] { shot = host.capture(); return showsPicturesAt (shot, 2); }));
    save (shot, "lv2-editor-at-2x.png");
}

// Without the host's scale factor the window takes the desktop's: GDK_SCALE, else Xft.dpi over
// 96 from the display's X resources. A host's scale factor, even 1, comes first.
TEST (Lv2Editor, WithoutTheHostsScaleFactorTheDesktopsScale)
{
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    struct Case
    {
        const char* what;
        std::optional<std::string> resources;
        const char* gdkScale;
        std::optional<float> hostScale;
        int expectedScale;
    };
    const Case cases[] {
        { "Xft.dpi 192", "Xft.antialias:\t1\nXft.dpi:\t192\n", nullptr, std::nullopt, 2 },
        { "GDK_SCALE=2", std::nullopt, "2", std::nullopt, 2 },
        { "neither", "Xcursor.size:\t24\n", nullptr, std::nullopt, 1 },
        { "the host's 1 under Xft.dpi 192", "Xft.dpi:\t192\n", nullptr, 1.0f, 1 },
    };

    for (const auto& c : cases)
    {
        std::optional<ScopedXResources> resources;
        if (c.resources)
        {
            resources.emplace (*c.resources);
            ASSERT_TRUE (resources->ok()) << c.what;
        }
        std::optional<ScopedEnvironment> gdkScale;
        if (c.gdkScale != nullptr)
            gdkScale.emplace ("GDK_SCALE", c.gdkScale);

        UiHost host (c.hostScale);
        ASSERT_TRUE (host.ok()) << c.what;
        juce::Image shot;
        EXPECT_TRUE (host.runUntil ([&] { shot = host.capture(); return showsPicturesAt (shot, c.expectedScale); }))
            << c.what << ": the window is " << shot.getWidth() << " x " << shot.getHeight();
    }
}

// Closing the window, and unloading the binary, with the update check still waiting for the
// server: no thread of the plug-in is left and nothing crashes.
TEST (Lv2Editor, ClosingWithACheckPendingLeavesNoThreadBehind)
{
    LocalHttpServer server (LocalHttpServer::Mode::stallUntilReleased);
    ScopedEnvironment aim ("TAVIMORE_TEST_UPDATE_SERVER", server.address());
    const int threadsBefore = threadsNamed ("tavimore-update");

    for (int round = 1; round <= 3; ++round)
    {
        {
            UiHost host;
            ASSERT_TRUE (host.ok());
            EXPECT_TRUE (host.runUntil ([&] { return server.requestsSeen() >= round; }));
            EXPECT_EQ (updateThreads(), threadsBefore + 1);
        }
        EXPECT_EQ (updateThreads(), threadsBefore) << round;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    EXPECT_EQ (server.answersSent(), 0);
}

// jalv.gtk3, a GTK 3 host, gives no scale factor. Under GDK_SCALE=2 GTK draws its windows at two
// screen pixels per unit and sizes the room it makes for the window in those units: the window
// is the 2x pictures and fills that room, and jalv's window is no wider. Under Xft.dpi 192 GTK
// keeps one pixel per unit and the window is the same size; with neither it is 1x.
TEST (Lv2Editor, FillsTheRoomJalvGtk3Gives)
{
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));

    // Only this bundle on the LV2 path, and a JACK server of its own with a dummy clock.
    struct ScopedFolder
    {
        ~ScopedFolder() { file.deleteRecursively(); }
        juce::File file = juce::File::createTempFile ("jalv");
    } folder;
    const auto work = folder.file;
    ASSERT_TRUE (work.getChildFile ("lv2").createDirectory());
    ASSERT_TRUE (juce::File (TAVIMORE_LV2_BUNDLE).createSymbolicLink (work.getChildFile ("lv2").getChildFile ("Tavimore.lv2"), true));
    ScopedEnvironment lv2Path ("LV2_PATH", work.getChildFile ("lv2").getFullPathName().toStdString());
    ScopedEnvironment jackServer ("JACK_DEFAULT_SERVER", "tavimore-jalv-" + std::to_string (getpid()));
    ScopedEnvironment noReservation ("JACK_NO_AUDIO_RESERVATION", "1");
    BackgroundProgram jackd (work.getChildFile ("jackd.log"), { "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512" });
    ASSERT_TRUE (jackd.running()) << jackd.output();
    ASSERT_TRUE (runs ({ "jack_wait", "-w" }));

    // The plug-in's subject in the manifest: the line that is only a URI.
    juce::StringArray manifest;
    juce::File (TAVIMORE_LV2_BUNDLE).getChildFile ("manifest.ttl").readLines (manifest);
    juce::String uri;
    for (const auto& line : manifest)
        if (uri.isEmpty() && line.startsWith ("<") && line.endsWith (">"))
            uri = line.substring (1, line.length() - 1);
    ASSERT_TRUE (uri.isNotEmpty());

    struct Case
    {
        const char* what;
        std::optional<std::string> resources;
        const char* gdkScale;
        int expectedScale;
    };
    const Case cases[] {
        { "GDK_SCALE=2", std::nullopt, "2", 2 },
        { "Xft.dpi 192", "Xft.dpi:\t192\n", nullptr, 2 },
        { "neither", std::nullopt, nullptr, 1 },
    };

    for (const auto& c : cases)
    {
        std::optional<ScopedXResources> resources;
        if (c.resources)
        {
            resources.emplace (*c.resources);
            ASSERT_TRUE (resources->ok()) << c.what;
        }
        juce::StringArray command { "env" };
        if (c.gdkScale != nullptr)
            command.add (juce::String ("GDK_SCALE=") + c.gdkScale);
        command.addArray (juce::StringArray { "jalv.gtk3", "-n", "tavimore", uri });
        BackgroundProgram jalv (work.getChildFile ("jalv-" + juce::String (&c - cases) + ".log"), command);
        ASSERT_TRUE (jalv.running()) << c.what;

        // Until jalv's window shows the pictures in the room it made for the plug-in's window;
        // the limit only ends a case whose window never comes.
        HostWindows windows;
        juce::Image shot;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        auto filled = [&]
        {
            windows = findHostWindows ("jalv.gtk3", "Tavimore", "jalv.gtk3");
            if (! windows.container.found)
                return false;
            const auto screen = ScreenCapture::captureScreen();
            shot = screen.isValid() ? screen.getClippedImage (windows.container.screenBounds).createCopy() : juce::Image();
            return showsPicturesAt (shot, c.expectedScale);
        };
        while (! filled() && juce::Time::getMillisecondCounter() < deadline && jalv.running())
            juce::Thread::yield();

        save (shot, ("jalv-gtk3-" + juce::String (&c - cases) + ".png").toRawUTF8());
        EXPECT_TRUE (showsPicturesAt (shot, c.expectedScale))
            << c.what << ": jalv's window " << windows.top.screenBounds.toString() << ", the room in it "
            << windows.container.screenBounds.toString() << "\n" << jalv.output();
        EXPECT_EQ (windows.top.screenBounds.getWidth(), windows.container.screenBounds.getWidth()) << c.what;
        EXPECT_EQ (windows.top.screenBounds.getBottom(), windows.container.screenBounds.getBottom()) << c.what;
    }
}
