#pragma once

// Helpers for tests that drive the editor the way a user and a host do.

#include "PluginEditor.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{

// Records what the host would see of one parameter: gestures and announced values.
struct HostView : juce::AudioProcessorParameter::Listener
{
    explicit HostView (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~HostView() override { param.removeListener (this); }
    void parameterValueChanged (int, float v) override { events.push_back ("value " + juce::String (v, 3)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    juce::AudioProcessorParameter& param;
    std::vector<juce::String> events;
};

struct Controls
{
    juce::Slider* knob = nullptr;
    juce::ToggleButton* enable = nullptr;
    juce::ImageButton* logo = nullptr;
    juce::ImageButton* badge = nullptr;
};

Controls controlsOf (juce::Component& editor)
{
    Controls c;
    for (auto* child : editor.getChildren())
    {
        if (auto* s = dynamic_cast<juce::Slider*> (child)) c.knob = s;
        else if (auto* t = dynamic_cast<juce::ToggleButton*> (child)) c.enable = t;
        else if (auto* i = dynamic_cast<juce::ImageButton*> (child)) (i->getName() == "logo" ? c.logo : c.badge) = i;
    }
    return c;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, int clicks = 1,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), downPos, juce::Time::getCurrentTime(), clicks, pos != downPos);
}

// Drags vertically by dy pixels (negative is upward) in steps.
void dragVertically (juce::Slider& knob, float dy)
{
    const juce::Point<float> start (119.0f, 119.0f);
    knob.mouseDown (mouseAt (knob, start, start));
    for (int i = 1; i <= 10; ++i)
        knob.mouseDrag (mouseAt (knob, start.translated (0.0f, dy * (float) i / 10.0f), start));
    knob.mouseUp (mouseAt (knob, start.translated (0.0f, dy), start));
}

void click (juce::Button& b)
{
    const juce::Point<float> p (5.0f, 5.0f);
    juce::Component& c = b;  // the button's own handlers are protected
    c.mouseDown (mouseAt (b, p, p));
    c.mouseUp (mouseAt (b, p, p));
}

// A bound against hangs only. Every wait ends as soon as what it waits for has happened, so a
// loaded machine only makes it take longer; nothing here is expected within a given time.
constexpr int hangGuardMs = 60000;

// Runs the message loop until the condition holds; false if it still does not after the
// hang guard.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = hangGuardMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Runs the message loop until every message posted before this call has been delivered (the
// queue is first in, first out), and with them whatever they did at once, such as a dialog's
// result callback.
bool deliverPendingMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; });
}

struct ScopedLanguage
{
    explicit ScopedLanguage (const char* value)
    {
        if (const char* old = std::getenv ("LANGUAGE")) previous = old, hadPrevious = true;
        setenv ("LANGUAGE", value, 1);
    }
    ~ScopedLanguage()
    {
        if (hadPrevious) setenv ("LANGUAGE", previous.toRawUTF8(), 1); else unsetenv ("LANGUAGE");
        juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName ({});
    }
    juce::String previous;
    bool hadPrevious = false;
};

} // namespace
