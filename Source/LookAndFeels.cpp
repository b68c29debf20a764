/*
 * Custom drawing for the plug-in's knob and two buttons. The main slider is painted as one frame
 * cut from a vertical film-strip image, with a percent label. The bypass tick box draws nothing,
 * and the notification button is a red circle with a white bar and dot.
 */
#include "LookAndFeels.h"

#include "BinaryData.h"

#include <cmath>

int CustomLookAndFeel_MainSlider::frameIndexFor (float sliderPos)
{
    // Truncates sliderPos in 0..1 to frames 0 to 63, so 0.5 gives frame 31.
    return (int) (sliderPos * 63.0f);
}

juce::String CustomLookAndFeel_MainSlider::labelFor (double value)
{
    // Truncates, so a value of 0.456 shows as "45 %".
    return juce::String ((int) (value * 100.0)) + " %";
}

void CustomLookAndFeel_MainSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                                     float sliderPos, float, float, juce::Slider& slider)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    const auto strip = juce::ImageCache::getFromMemory (BinaryData::knob_png, BinaryData::knob_pngSize);
    int sourceRow = frameIndexFor (sliderPos) * height;

    // A row past the strip's end falls back to the last frame of this height.
    if (sourceRow >= strip.getHeight())
        sourceRow = strip.getHeight() - height;

    g.drawImage (strip, 0, 0, width, height, 0, sourceRow, width, height);

    // The current font is saved and restored so the label's size does not leak into later drawing.
    const auto font = g.getCurrentFont();
    g.setFont (20.0f);
    g.setColour (juce::Colours::whitesmoke);
    g.drawText (labelFor (slider.getValue()),
                juce::Rectangle<float> (100.0f, (float) height - 30.0f, 50.0f, 10.0f),
                juce::Justification::centredRight, true);
    g.setFont (font);
}

void CustomLookAndFeel_BypassBtn::drawTickBox (juce::Graphics&, juce::Component&, float, float, float, float,
                                               bool, bool, bool, bool)
{
}

void CustomLookAndFeel_NoticationBtn::drawImageButton (juce::Graphics& g, juce::Image*, int, int, int, int,
                                                       const juce::Colour&, float, juce::ImageButton&)
{
    g.setColour (juce::Colours::red);
    g.fillEllipse (0.0f, 0.0f, 24.0f, 24.0f);

    juce::Path mark;
    mark.addRectangle (10.0f, 4.0f, 4.0f, 10.0f);
    mark.addRectangle (10.0f, 17.0f, 4.0f, 4.0f);
    g.setColour (juce::Colours::white);
    g.fillPath (mark);
}
