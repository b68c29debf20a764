// The LV2 plug-in's window: the VST3's editor, embedded in the window the host gives, run from
// the host's idle calls. The editor works on a processor of its own that only holds the two
// parameters: a knob drag or switch click goes to the host through the write function (inside
// touch gestures where the host offers them), and the host's port events move the controls.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PortEffect.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace
{
    struct HostFeatures
    {
        void* parent = nullptr;
        const LV2UI_Resize* resize = nullptr;
        const LV2UI_Touch* touch = nullptr;
        std::optional<float> scale;
        int pixelsPerHostUnit = 1;
    };

    const void* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto f = features; f != nullptr && *f != nullptr; ++f)
            if ((*f)->URI != nullptr && std::strcmp ((*f)->URI, uri) == 0)
                return (*f)->data;

        return nullptr;
    }

    // The host's ui:scaleFactor option, as a float or a double; anything else, or a value no
    // screen has, counts as none.
    std::optional<float> scaleFactorOption (const LV2_Feature* const* features)
    {
        const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
        const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));

        if (map == nullptr || map->map == nullptr || options == nullptr)
            return {};

        const LV2_URID key = map->map (map->handle, LV2_UI__scaleFactor);
        const LV2_URID floatType = map->map (map->handle, LV2_ATOM__Float);
        const LV2_URID doubleType = map->map (map->handle, LV2_ATOM__Double);

        for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        {
            if (o->key != key || o->value == nullptr)
                continue;

            double value = 0.0;

            if (o->type == floatType && o->size == sizeof (float))
                value = *static_cast<const float*> (o->value);
            else if (o->type == doubleType && o->size == sizeof (double))
                value = *static_cast<const double*> (o->value);
            else
                continue;

            if (std::isfinite (value) && value >= 0.5 && value <= 8.0)
                return (float) value;
        }

        return {};
    }

    // A GTK 3 host under GDK_SCALE draws every window at that whole number of screen pixels per
    // unit of its own (GTK reads the variable as an integer), and takes an embedded window's
    // size in its units. That number, when the host is a GTK 3 program; otherwise 1.
    int gtkHostScale()
    {
        auto* gtk = dlopen ("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);

        if (gtk == nullptr)
            return 1;

        dlclose (gtk);
        const char* text = std::getenv ("GDK_SCALE");
        const long value = text != nullptr ? std::atol (text) : 1;
        return value >= 2 && value <= 16 ? (int) value : 1;
    }

    class Lv2Window : private juce::Component,
                      private juce::AudioProcessorParameter::Listener,
                      private juce::AsyncUpdater
    {
    public:
        Lv2Window (LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, const HostFeatures& host)
            : write (writeIn), controller (controllerIn), resizeFeature (host.resize), touchFeature (host.touch),
              pixelsPerHostUnit (host.pixelsPerHostUnit)
        {
            controls.dbEnable->addListener (this);
            controls.dbMain->addListener (this);

            editor.reset (controls.createEditorIfNeeded());
            addAndMakeVisible (*editor);

            // The editor starts at the desktop's scale; the host's, where it gives one, wins.
            if (host.scale)
                editor->setScaleFactor (*host.scale);

            const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
            fullSize = { bounds.getWidth(), bounds.getHeight() };
            setSize (fullSize.x, fullSize.y);
            setOpaque (true);
            addToDesktop (0, host.parent);
            setVisible (true);
            announceSize();
        }

        ~Lv2Window() override
        {
            cancelPendingUpdate();
            controls.dbEnable->removeListener (this);
            controls.dbMain->removeListener (this);
            controls.editorBeingDeleted (editor.get());
            editor.reset();
        }

        LV2UI_Widget widget() { return (LV2UI_Widget) getWindowHandle(); }

        // The host's value of a control port: automation, a loaded session, another window.
        void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            if (format != 0 || size != sizeof (float) || buffer == nullptr)
                return;

            const float value = *static_cast<const float*> (buffer);

            PortEffect::applyControl (controls, port, value);
        }

    private:
        // The size the host is told, in its units.
        juce::Point<int> hostSize() const
        {
            return { (fullSize.x + pixelsPerHostUnit - 1) / pixelsPerHostUnit,
                     (fullSize.y + pixelsPerHostUnit - 1) / pixelsPerHostUnit };
        }

        void announceSize()
        {
            const auto size = hostSize();

            if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
                resizeFeature->ui_resize (resizeFeature->handle, size.x, size.y);

            if (pixelsPerHostUnit > 1)
                writeSizeHints();
        }

        // A GTK host's embedding reads the size it makes room for from the window's normal
        // hints, which the framework writes with the window's pixel size on every resize: here
        // they carry the size in the host's units as the base and minimum size.
        void writeSizeHints()
        {
            auto* display = juce::XWindowSystem::getInstance()->getDisplay();
            const auto window = (::Window) reinterpret_cast<uintptr_t> (getWindowHandle());

            if (display == nullptr || window == 0)
                return;

            const auto size = hostSize();
            juce::XWindowSystemUtilities::ScopedXLock lock;
            auto* x = juce::X11Symbols::getInstance();

            if (auto* hints = x->xAllocSizeHints())
            {
                hints->flags = PBaseSize | PMinSize;
                hints->base_width = hints->min_width = size.x;
                hints->base_height = hints->min_height = size.y;
                x->xSetWMNormalHints (display, window, hints);
                x->xFree (hints);
                x->xFlush (display);
            }
        }

        // The framework writes the hints again as it paints the first time; they are put back.
        void paintOverChildren (juce::Graphics&) override
        {
            if (pixelsPerHostUnit > 1 && ! hintsKeptAfterFirstPaint)
            {
                hintsKeptAfterFirstPaint = true;
                writeSizeHints();
            }
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        // A GTK host's embedding can size the window to the room it made, counted in its units
        // but applied as pixels: smaller than the window by that factor, whenever its layout
        // runs after the window is up. The room is the full size, so the window takes it back
        // and restates its hints, which the framework rewrites. Not here: a size set while the
        // framework handles the system's resize never reaches the system.
        void resized() override
        {
            if (pixelsPerHostUnit > 1 && isOnDesktop() && (getWidth() != fullSize.x || getHeight() != fullSize.y))
                triggerAsyncUpdate();
        }

        void handleAsyncUpdate() override
        {
            if (getWidth() != fullSize.x || getHeight() != fullSize.y)
            {
                setSize (fullSize.x, fullSize.y);
                writeSizeHints();
            }
        }

        // Only the editor's own changes arrive here: port events set the values silently.
        void parameterValueChanged (int parameterIndex, float) override
        {
            const float value = parameterIndex == 0 ? (controls.dbEnable->get() ? 1.0f : 0.0f)
                                                    : controls.dbMain->get();
            write (controller, PortEffect::controlPortFor (parameterIndex), sizeof (float), 0, &value);
        }

        void parameterGestureChanged (int parameterIndex, bool starting) override
        {
            if (touchFeature != nullptr && touchFeature->touch != nullptr)
                touchFeature->touch (touchFeature->handle, PortEffect::controlPortFor (parameterIndex), starting);
        }

        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        const LV2UI_Resize* resizeFeature;
        const LV2UI_Touch* touchFeature;
        const int pixelsPerHostUnit;
        juce::Point<int> fullSize;
        bool hintsKeptAfterFirstPaint = false;

        TavimoreAudioProcessor controls;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    // The framework is set up before the window and shut down after it. The host's UI thread is
    // the framework's message thread while a window exists; its idle calls run the events.
    struct Lv2Ui
    {
        Lv2Ui (LV2UI_Write_Function write, LV2UI_Controller controller, const HostFeatures& host)
            : window (write, controller, host) {}

        juce::ScopedJuceInitialiser_GUI juceRuntime;
        juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
        Lv2Window window;
    };

    LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                              LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        HostFeatures host;
        host.parent = const_cast<void*> (findFeature (features, LV2_UI__parent));
        host.resize = static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize));
        host.touch = static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch));
        host.scale = scaleFactorOption (features);

        // Where the scale comes from the desktop and the host scales its own windows by it, the
        // host is told the size in its units.
        if (! host.scale)
            host.pixelsPerHostUnit = gtkHostScale();

        // The window lives inside the host's; without one, or without a way to write, no UI.
        if (host.parent == nullptr || write == nullptr || widget == nullptr)
            return nullptr;

        auto* instance = new Lv2Ui (write, controller, host);
        *widget = instance->window.widget();
        return instance;
    }

    Lv2Ui& ui (LV2UI_Handle handle) { return *static_cast<Lv2Ui*> (handle); }

    const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle h) { ui (h).eventLoop->processPendingEvents(); return 0; } };

    const LV2UI_Descriptor descriptor
    {
        TAVIMORE_LV2_URI "#ui",
        instantiate,
        [] (LV2UI_Handle h) { delete static_cast<Lv2Ui*> (h); },
        [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            ui (h).window.portEvent (port, size, format, buffer);
        },
        [] (const char* uri) -> const void*
        {
            return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
        }
    };
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
