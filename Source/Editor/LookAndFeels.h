#pragma once

#include "EditorPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The common base of the editor's look-and-feels: the framework's V4 scheme, unchanged.
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
};

// The amount knob: one frame of the film strip, at the density the window is drawn with,
// and the value as a percentage.
class CustomLookAndFeel_MainSlider : public CustomLookAndFeel
{
public:
    explicit CustomLookAndFeel_MainSlider (EditorPictures& p) : pictures (p) {}

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    static int frameIndexFor (float sliderPos);
    static juce::String labelFor (double value);

private:
    EditorPictures& pictures;
};

// The enable switch: an invisible click area over the lamp, which the editor paints.
class CustomLookAndFeel_BypassBtn : public CustomLookAndFeel
{
public:
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;
};

// The notification badge: a red disc with a white exclamation mark, whatever the images.
class CustomLookAndFeel_NoticationBtn : public CustomLookAndFeel
{
public:
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;
};
