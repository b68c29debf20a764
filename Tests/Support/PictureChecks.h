#pragma once

// What a screenshot of the editor must show at a given scale, compared with the committed
// pictures pixel for pixel.

#include <juce_graphics/juce_graphics.h>

namespace PictureChecks
{
    inline juce::Image resource (const juce::String& name)
    {
        return juce::ImageFileFormat::loadFrom (juce::File (TAVIMORE_SOURCE_DIR).getChildFile ("Resources").getChildFile (name))
                   .convertedToFormat (juce::Image::RGB);
    }

    inline bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    return false;
        return true;
    }

    // The window is 620 x 410 times the scale (1 or 2) and shows the pictures of that density:
    // the lit lamp and the faceplate above the knob.
    inline bool showsPicturesAt (const juce::Image& shot, int scale)
    {
        if (! shot.isValid() || shot.getWidth() != 620 * scale || shot.getHeight() != 410 * scale)
            return false;
        const juce::String suffix = scale == 1 ? "" : "_2x";
        const juce::Rectangle<int> lamp (41, 20, 50, 50), plate (100, 0, 520, 117);
        return samePixels (shot.getClippedImage (lamp * scale).createCopy(),
                           resource ("lamp" + suffix + ".png").getClippedImage ({ 0, 0, 50 * scale, 50 * scale }).createCopy())
            && samePixels (shot.getClippedImage (plate * scale).createCopy(),
                           resource ("background" + suffix + ".png").getClippedImage (plate * scale).createCopy());
    }
}
