/*
 * Draws the editor's custom controls: the amount knob from the shared EditorPictures film strip
 * with a percentage label, an enable switch that draws nothing, and a notification badge built
 * from vector shapes.
 */
#include "LookAndFeels.h"

#include <algorithm>
#include <cmath>

int CustomLookAndFeel_MainSlider::frameIndexFor (float sliderPos)
{
    // sliderPos runs from 0 to 1 and is truncated after scaling, so 0.5 gives frame 31 and 1.0
    // gives 63; drawRotarySlider clamps the result to the frames the pictures hold.
    return (int) (sliderPos * 63.0f);
}

juce::String CustomLookAndFeel_MainSlider::labelFor (double value)
{
    // Truncates toward zero, so 0.756 shows as "75 %".
    return juce::String ((int) (value * 100.0)) + " %";
}

void CustomLookAndFeel_MainSlider::drawRotarySlider (juce::Graphics& g, int, int, int, int height,
                                                     float sliderPos, float, float, juce::Slider& slider)
{
    // The background's knob square, then the patches that make it the frame.
    const auto density = EditorPictures::densityFor (g);
    const auto frame = std::clamp (frameIndexFor (sliderPos), 0, pictures.getNumKnobFrames() - 1);
    // The offset by minus the slider's position lines the background's knob square up under the
    // component's origin before the patches are laid on it.
    pictures.drawBackground (g, -slider.getPosition().toFloat());

    for (const auto& patch : pictures.knobFrame (density, frame))
        EditorPictures::draw (g, patch.image, density, patch.position.toFloat() / (float) density);

    // The font is saved and restored at the end so the label's size does not carry over to later
    // drawing with this context.
    const auto font = g.getCurrentFont();
    g.setFont (20.0f);
    g.setColour (juce::Colours::whitesmoke);
    g.drawText (labelFor (slider.getValue()),
                juce::Rectangle<float> (100.0f, (float) height - 30.0f, 50.0f, 10.0f),
                juce::Justification::centredRight, true);
    g.setFont (font);
}

// Draws nothing, so the button stays an invisible click area.
void CustomLookAndFeel_BypassBtn::drawTickBox (juce::Graphics&, juce::Component&, float, float, float, float,
                                               bool, bool, bool, bool)
{
}

void CustomLookAndFeel_NoticationBtn::drawImageButton (juce::Graphics& g, juce::Image*, int, int, int, int,
                                                       const juce::Colour&, float, juce::ImageButton&)
{
    g.setColour (juce::Colours::red);
    g.fillEllipse (0.0f, 0.0f, 24.0f, 24.0f);

    // A bar and a dot centred on x = 12, the middle of the 24-pixel disc.
    juce::Path mark;
    mark.addRectangle (10.0f, 4.0f, 4.0f, 10.0f);
    mark.addRectangle (10.0f, 17.0f, 4.0f, 4.0f);
    g.setColour (juce::Colours::white);
    g.fillPath (mark);
}
