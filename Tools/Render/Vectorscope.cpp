/*
 * Draws a before-and-after pair of vectorscopes into one image. drawVectorscopes sizes the canvas
 * from the layout constants and hands each half to drawScope. drawScope paints the panel, its grid
 * and labels, then overlays plotDensity's picture of where the frames fall. It then writes the
 * title above and the correlation and mid and side levels below.
 */
#include "Vectorscope.h"

#include <cmath>
#include <vector>

namespace
{
    // Layout in pixels: each panel is a header for the title, a square scope and a footer for the
    // figures. margin frames the image and separates the panels.
    constexpr int scopeSize = 420;
    constexpr int margin = 24;
    constexpr int header = 40;
    constexpr int footer = 56;

    // Hit counts per pixel, turned into a glow so dense areas read brighter.
    juce::Image plotDensity (const juce::AudioBuffer<float>& buffer)
    {
        std::vector<float> hits ((size_t) (scopeSize * scopeSize), 0.0f);
        const int n = buffer.getNumSamples();
        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1));
        const float half = scopeSize * 0.5f;
        // Full scale on one channel lands at 0.92 of half the square from the centre. With half
        // 210, scale ≈ 136.6, so L = 1, R = 0 maps to about (73, 73). That is on the outer circle
        // drawScope draws at radius 0.46 × 420 ≈ 193.
        const float scale = half * 0.92f / std::sqrt (2.0f);

        for (int i = 0; i < n; ++i)
        {
            // Left-only material leans up-left and right-only up-right, as on a hardware scope.
            const float side = (right[i] - left[i]) * scale;
            const float mid = (left[i] + right[i]) * scale;
            const int x = (int) std::lround (half + side);
            const int y = (int) std::lround (half - mid);
            // Frames that map outside the square, such as loud in-phase material, are dropped
            // rather than clamped to the edge.
            if (x >= 0 && y >= 0 && x < scopeSize && y < scopeSize)
                hits[(size_t) (y * scopeSize + x)] += 1.0f;
        }

        // Starting at 1 keeps logMax above zero when no frame was plotted.
        float maxHits = 1.0f;
        for (float h : hits)
            maxHits = juce::jmax (maxHits, h);

        // The image is cleared to transparent, so pixels with no hits let the grid drawn beneath
        // show through.
        juce::Image image (juce::Image::ARGB, scopeSize, scopeSize, true);
        const float logMax = std::log1p (maxHits);
        for (int y = 0; y < scopeSize; ++y)
            for (int x = 0; x < scopeSize; ++x)
                if (const float h = hits[(size_t) (y * scopeSize + x)]; h > 0.0f)
                {
                    // Log scaling with a floor of 0.25 keeps single hits visible beside dense
                    // areas. Example: with a maximum of 1000 hits, one hit gives 0.25 + 0.75 × ln
                    // 2 / ln 1001 ≈ 0.33, while the densest pixel gives 1.
                    const float level = juce::jlimit (0.0f, 1.0f, 0.25f + 0.75f * std::log1p (h) / logMax);
                    image.setPixelAt (x, y, juce::Colour::fromFloatRGBA (0.35f * level + 0.2f, 1.0f * level, 0.55f * level + 0.1f, level));
                }
        return image;
    }

    void drawScope (juce::Graphics& g, juce::Rectangle<int> area, const juce::AudioBuffer<float>& buffer,
                    const StereoAnalysis& figures, const juce::String& title)
    {
        // The square sits directly under the header. The panel height passed in is header + scope
        // + footer, so the footer ends at the panel's bottom.
        auto scopeArea = area.withTrimmedTop (header).withHeight (scopeSize);
        const auto centre = scopeArea.getCentre().toFloat();
        const float radius = scopeSize * 0.46f;

        g.setColour (juce::Colour (0xff0d1411));
        g.fillRoundedRectangle (scopeArea.toFloat(), 10.0f);

        g.setColour (juce::Colour (0xff26352e));
        g.drawEllipse (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (centre), 1.5f);
        g.drawEllipse (juce::Rectangle<float> (radius, radius).withCentre (centre), 1.0f);
        g.drawLine (centre.x, centre.y - radius, centre.x, centre.y + radius, 1.0f);            // mid
        g.drawLine (centre.x - radius, centre.y, centre.x + radius, centre.y, 1.0f);            // side
        // d puts the L and R diagonals at 45 degrees, ending on the outer circle, in the
        // directions plotDensity sends single-channel material.
        const float d = radius / std::sqrt (2.0f);
        g.drawLine (centre.x - d, centre.y - d, centre.x + d, centre.y + d, 1.0f);              // L
        g.drawLine (centre.x + d, centre.y - d, centre.x - d, centre.y + d, 1.0f);              // R

        g.setColour (juce::Colour (0xff6f8a7e));
        g.setFont (juce::FontOptions (13.0f));
        g.drawText ("M", juce::Rectangle<float> (20, 16).withCentre ({ centre.x, centre.y - radius - 9 }), juce::Justification::centred);
        g.drawText ("S", juce::Rectangle<float> (20, 16).withCentre ({ centre.x - radius - 10, centre.y - 10 }), juce::Justification::centred);
        g.drawText ("S", juce::Rectangle<float> (20, 16).withCentre ({ centre.x + radius + 10, centre.y - 10 }), juce::Justification::centred);
        g.drawText ("L", juce::Rectangle<float> (16, 16).withCentre ({ centre.x - d - 8, centre.y - d - 8 }), juce::Justification::centred);
        g.drawText ("R", juce::Rectangle<float> (16, 16).withCentre ({ centre.x + d + 8, centre.y - d - 8 }), juce::Justification::centred);

        // The density image is drawn after the grid so the hits cover it. It is placed at the
        // square's top-left, which matches plotDensity's pixel coordinates.
        g.drawImageAt (plotDensity (buffer), scopeArea.getX(), scopeArea.getY());

        g.setColour (juce::Colours::white);
        g.setFont (juce::FontOptions (20.0f, juce::Font::bold));
        g.drawText (title, area.withHeight (header), juce::Justification::centredLeft);

        // The footer starts 8 pixels under the scope. Its first 22 pixels take the correlation and
        // the rest take the mid and side levels.
        auto info = area.withTop (scopeArea.getBottom() + 8).withHeight (footer - 8);
        g.setFont (juce::FontOptions (16.0f));
        g.setColour (juce::Colour (0xffcfe8dc));
        g.drawText ("Correlation " + juce::String (figures.correlation, 2),
                    info.removeFromTop (22), juce::Justification::centredLeft);
        g.setColour (juce::Colour (0xff9fb7ab));
        g.drawText ("Mid " + toDecibels (figures.midRms) + "   Side " + toDecibels (figures.sideRms),
                    info, juce::Justification::centredLeft);
    }
}

juce::Image drawVectorscopes (const juce::AudioBuffer<float>& before, const StereoAnalysis& beforeFigures,
                              const juce::String& beforeTitle,
                              const juce::AudioBuffer<float>& after, const StereoAnalysis& afterFigures,
                              const juce::String& afterTitle)
{
    // Two panels sit side by side with margins around and between them, giving 912 by 564 pixels
    // with these constants.
    const int width = margin * 3 + scopeSize * 2;
    const int height = margin * 2 + header + scopeSize + footer;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff18201c));

    drawScope (g, { margin, margin, scopeSize, height - 2 * margin }, before, beforeFigures, beforeTitle);
    drawScope (g, { margin * 2 + scopeSize, margin, scopeSize, height - 2 * margin }, after, afterFigures, afterTitle);
    return image;
}
