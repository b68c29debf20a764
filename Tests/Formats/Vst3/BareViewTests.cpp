// The built VST3's editor opened through the bare VST3 interfaces, as a host that never sets a
// content scale does: the framework's own hosting always sets one (its display's, 1 here), so
// it cannot show what such a host gets. The module is loaded by hand, its component and
// controller connected, and the view attached to a window of ours, with our run loop.
#include "LocalHttpServer.h"
#include "PictureChecks.h"
#include "ScopedXResources.h"
#include "ScreenCapture.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Defined before the include so that it brings in only the SDK's interface declarations.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Steinberg;
using PictureChecks::showsPicturesAt;

namespace
{

// Sets the variable for its scope, overwriting any value already there, and unsets it at the end.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const std::string& value) : name (n) { setenv (name, value.c_str(), 1); }
    ~ScopedEnvironment() { unsetenv (name); }
    const char* name;
};

// The host's side of a view: a top-level window as its parent, resized when the view asks,
// and the run loop through which the plug-in's framework gets its file descriptors and
// timers served on our message thread.
class Frame final : public IPlugFrame, public Linux::IRunLoop
{
public:
    // The parent goes on the desktop at once, so it has a native window handle to attach the view
    // to. Its 10 x 10 size is replaced when the view calls resizeView.
    Frame()
    {
        parent.setOpaque (true);
        parent.setSize (10, 10);
        parent.setTopLeftPosition (40, 40);
        parent.addToDesktop (0);
        parent.setVisible (true);
    }

    // Drops any file descriptor callbacks the view left registered, so none outlives the frame.
    ~Frame()
    {
        for (auto& [handler, fd] : handlers)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // IPlugFrame and FUnknown get the IPlugFrame base and IRunLoop gets the other base. The
        // separate static_casts give each interface its own vtable pointer.
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }

    // Lives on the test's stack, longer than the view.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Records each request, resizes the parent, and then calls onSize back with the same rect, so
    // the view and its window agree. The tests compare resizes.back().
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* rect) override
    {
        if (view == nullptr || rect == nullptr)
            return kInvalidArgument;
        resizes.emplace_back (rect->getWidth(), rect->getHeight());
        parent.setSize (rect->getWidth(), rect->getHeight());
        view->onSize (rect);
        return kResultTrue;
    }

    // Each descriptor becomes a JUCE Linux event loop callback that calls the handler on the
    // message thread. The multimap lets one handler own several descriptors.
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.emplace (handler, fd);
        juce::LinuxEventLoop::registerFdCallback (fd, [handler] (int f) { handler->onFDIsSet (f); });
        return kResultTrue;
    }

    // Removes every descriptor registered by this handler, both from the event loop and from the
    // map.
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        const auto range = handlers.equal_range (handler);
        for (auto it = range.first; it != range.second; ++it)
            juce::LinuxEventLoop::unregisterFdCallback (it->second);
        handlers.erase (range.first, range.second);
        return kResultTrue;
    }

    // One juce::Timer per registration, firing on the message thread; the interval is narrowed to
    // int.
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        timers.push_back (std::make_unique<HostTimer> (handler, (int) ms));
        return kResultTrue;
    }

    // Removes every timer of this handler; destroying a HostTimer stops it.
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t->handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    void* windowHandle() { return parent.getWindowHandle(); }

    // Clips a whole-screen capture to the parent's screen bounds; it returns an invalid image when
    // the capture failed.
    juce::Image capture() const
    {
        const auto screen = ScreenCapture::captureScreen();
        return screen.isValid() ? screen.getClippedImage (parent.getScreenBounds()).createCopy() : juce::Image();
    }

    std::vector<std::pair<int, int>> resizes;

private:
    struct HostTimer final : juce::Timer
    {
        HostTimer (Linux::ITimerHandler* h, int ms) : handler (h) { startTimer (ms); }
        ~HostTimer() override { stopTimer(); }
        void timerCallback() override { handler->onTimer(); }
        Linux::ITimerHandler* handler;
    };

    juce::Component parent;
    // Keyed by handler, so unregistering a handler finds all of its descriptors.
    std::multimap<Linux::IEventHandler*, int> handlers;
    std::vector<std::unique_ptr<HostTimer>> timers;
};

// One instance of the bundle's plug-in: its component and controller, connected both ways.
class BareInstance
{
public:
    // Each step returns early on failure. The flags and pointers set so far tell the destructor
    // what to undo, and ok() is true only when every step succeeded.
    BareInstance()
    {
        const auto binary = juce::File (TAVIMORE_VST3_BUNDLE).getChildFile ("Contents/" TAVIMORE_VST3_ARCH_FOLDER "/Tavimore.so");
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
        // ModuleEntry must succeed before the factory is used; `entered` ensures ModuleExit runs
        // only in that case.
        if (entry == nullptr || getFactory == nullptr || ! entry (library))
            return;
        entered = true;

        factory = getFactory();
        if (factory == nullptr)
            return;

        // Takes the first audio-effect class that creates an IComponent.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
                && factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component) == kResultOk)
                break;
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        TUID controllerId;
        // The controller's class comes from the component; like the component, it is initialized
        // with no host context.
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller == nullptr || controller->initialize (nullptr) != kResultOk)
            return;

        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        // Connected both ways, so messages can go from component to controller and back.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        connected = true;
    }

    // Undoes the setup in reverse: disconnect, release both connection points, terminate and
    // release controller and component, release the factory, call ModuleExit. dlclose is last
    // because every object's code lives in the library.
    ~BareInstance()
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr) componentPoint->release();
        if (controllerPoint != nullptr) controllerPoint->release();
        if (controller != nullptr) { controller->terminate(); controller->release(); }
        if (component != nullptr) { component->terminate(); component->release(); }
        if (factory != nullptr) factory->release();
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                exit();
        if (library != nullptr)
            dlclose (library);
    }

    bool ok() const { return connected; }
    Vst::IEditController& editController() { return *controller; }

private:
    void* library = nullptr;
    bool entered = false, connected = false;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

// The editor's view, attached to the frame's window; detached and released at the end.
struct AttachedView
{
    AttachedView (Vst::IEditController& controller, Frame& f) : frame (f)
    {
        view = controller.createView (Vst::ViewType::kEditor);
        if (view == nullptr)
            return;
        // The frame is set before attached, so the view can reach resizeView and the run loop
        // while attaching.
        view->setFrame (&frame);
        // Only kResultTrue counts, so the destructor calls removed only on a view that attached.
        attached = view->attached (frame.windowHandle(), kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }

    // Only an attached view is removed; then the frame is cleared before the last release.
    ~AttachedView()
    {
        if (view == nullptr)
            return;
        if (attached)
            view->removed();
        view->setFrame (nullptr);
        view->release();
    }

    Frame& frame;
    IPlugView* view = nullptr;
    bool attached = false;
};

// Runs the message loop until the condition holds; the limit only ends a test whose window
// never comes.
template <typename Condition>
bool runUntil (Condition done)
{
    // A 60 s deadline, with the loop pumped up to 10 ms between checks of the condition.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

} // namespace

// A host that sets no content scale, on a desktop whose X resources say Xft.dpi 192: the
// view reports 1240 x 820 and shows the 2x pictures, pixel for pixel.
TEST (Vst3BareView, WithoutAContentScaleTheEditorTakesTheDesktopsScale)
{
    // Points the update check at a port where nothing listens, so no live server takes part.
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    // Xft.dpi 192 is twice the 96 dpi of scale 1, so the expected size is 620 x 410 doubled, 1240
    // x 820.
    ScopedXResources resources ("Xft.dpi:\t192\n");
    ASSERT_TRUE (resources.ok());

    BareInstance instance;
    ASSERT_TRUE (instance.ok());
    Frame frame;
    AttachedView view (instance.editController(), frame);
    ASSERT_NE (view.view, nullptr);
    ASSERT_TRUE (view.attached);

    ViewRect size;
    ASSERT_EQ (view.view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 1240);
    EXPECT_EQ (size.getHeight(), 820);
    // The size must also have reached the frame through resizeView, not just getSize.
    ASSERT_FALSE (frame.resizes.empty()) << "the view never asked for its size";
    EXPECT_EQ (frame.resizes.back(), std::make_pair (1240, 820));

    juce::Image shot;
    // Screenshots are retaken while the loop runs, until the window shows the 2x pictures.
    EXPECT_TRUE (runUntil ([&] { shot = frame.capture(); return showsPicturesAt (shot, 2); }))
        << "the view never showed the 2x pictures at 1240 x 820";

    // The view checks sizes the same way.
    ViewRect proposed { 0, 0, 620, 410 };
    // checkSizeConstraint rewrites the proposed rect in place: 620 x 410 comes back as 1240 x 820
    // at the desktop's scale.
    EXPECT_EQ (view.view->checkSizeConstraint (&proposed), kResultTrue);
    EXPECT_EQ (proposed.getWidth(), 1240);
    EXPECT_EQ (proposed.getHeight(), 820);

    // A host's content scale, when one comes, wins over the desktop's, 1 included.
    IPlugViewContentScaleSupport* scaling = nullptr;
    ASSERT_EQ (view.view->queryInterface (IPlugViewContentScaleSupport::iid, (void**) &scaling), kResultOk);
    // 1.5 gives 620 × 1.5 = 930 by 410 × 1.5 = 615, and 1.0 gives 620 x 410, below the desktop's
    // 2.
    for (auto [scale, width, height] : { std::tuple (1.5f, 930, 615), std::tuple (1.0f, 620, 410) })
    {
        EXPECT_EQ (scaling->setContentScaleFactor (scale), kResultTrue);
        EXPECT_EQ (view.view->getSize (&size), kResultTrue);
        EXPECT_EQ (std::make_pair (size.getWidth(), size.getHeight()), std::make_pair (width, height)) << scale;
        // Each change of scale must also reach the frame through resizeView.
        EXPECT_EQ (frame.resizes.back(), std::make_pair (width, height)) << scale;
    }
    // Releases the reference that queryInterface added.
    scaling->release();
    EXPECT_TRUE (runUntil ([&] { shot = frame.capture(); return showsPicturesAt (shot, 1); }))
        << "at the host's scale 1 the view never showed the 1x pictures at 620 x 410";
}
