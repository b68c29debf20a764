/*
 * Draws the enable lamp in two layers over the faceplate. drawLampSocket casts the bezel's shadow
 * and shades the rounded bezel into the background, while drawLampLens shades the red diffuser
 * into the bezel's opening, lit or dark. Both give shadeArea a colour function in window units,
 * which it samples several times per pixel. renderLitLamp cuts the socket's square out of a
 * finished background and paints the lit lens over it; the lens shader shifts its coordinates by
 * 'offset' so that the cut-out's origin maps back to the socket's place in the window.
 */
#include "Lamp.h"

#include <algorithm>
#include <cmath>

namespace Artwork
{

static Rgba lampBezelColour (float x, float y, float pixel)
{
    const auto outer = Layout::lampSocket.toFloat();
    constexpr float corner = 4.0f;
    // d is the signed distance to the bezel's outline, negative inside. A sample whose coverage is
    // zero lies wholly outside and returns a transparent colour.
    const auto d = roundedRectDistance (outer, corner, x, y);
    const auto coverage = edgeCoverage (d, pixel);

    if (coverage <= 0.0f)
        return {};

    // The bezel rises from the plate in a rounded lip and falls into the lens opening.
    const auto inside = -d;
    const auto inner = outer.reduced ((float) Layout::lampFrame);
    const auto toLens = roundedRectDistance (inner, 1.0f, x, y);
    auto n = Vec3 { 0.0f, 0.0f, 1.0f };

    // Within 2.5 units of the outer edge the normal tilts outward, steepest at the edge (steepness
    // 0.7 there, 0 at 2.5 units in). Within 2 units of the opening, the negative steepness tilts
    // it towards the lens instead, so the lip falls into the opening.
    if (inside < 2.5f)
        n = bevelNormal (roundedRectOutward (outer, corner, x, y), 0.7f * (1.0f - inside / 2.5f));
    else if (toLens < 2.0f)
        n = bevelNormal (roundedRectOutward (inner, 1.0f, x, y), -0.6f * (1.0f - toLens / 2.0f));

    // Grain is hashed per whole unit, so it varies by at most ±1.5 levels between neighbouring
    // units.
    const auto grain = 3.0f * (hashToUnit ((int) x, (int) y, 611u) - 0.5f);
    return Rgba { 62.0f + grain, 62.0f + grain, 66.0f + grain, coverage }.scaled (lambertFactor (n))
               .plus (70.0f * specular (n, 18.0f));
}

static Rgba lampLensColour (float x, float y, bool lit)
{
    const auto inner = Layout::lampSocket.toFloat().reduced ((float) Layout::lampFrame);
    const auto cx = inner.getCentreX(), cy = inner.getCentreY();
    const auto half = inner.getWidth() * 0.5f;
    // rn is 1 at the middle of each edge. With the 38-unit opening, half is 19, and rn reaches
    // about 1.41 in the corners, so the corners sit past the 1.35 end of the blend and take the
    // full edge colour.
    const auto rn = std::hypot (x - cx, y - cy) / half;

    const Rgba centre = lit ? Rgba { 232.0f, 91.0f, 101.0f, 1.0f } : Rgba { 153.0f, 78.0f, 93.0f, 1.0f };
    const Rgba edge   = lit ? Rgba { 176.0f, 34.0f, 44.0f, 1.0f }  : Rgba { 96.0f, 40.0f, 52.0f, 1.0f };
    auto c = centre.mixedWith (edge, smoothstep (0.0f, 1.35f, rn));

    // Prismatic diffuser: a fine grid of small pyramids, washed out where the bulb shines
    // straight through the middle.
    const auto u = (x - inner.getX()) / 3.8f, v = (y - inner.getY()) / 3.8f;
    // fu and fv give the position inside a 3.8-unit cell, from -0.5 to 0.5. The larger of the two
    // picks one of four triangular faces, each with its own brightness. For example, fu = -0.3 and
    // fv = 0.1 pick the left face (1.0), which brightens a lit lens by 3.5% away from its centre.
    const auto fu = u - std::floor (u) - 0.5f, fv = v - std::floor (v) - 0.5f;
    const auto facet = (std::abs (fu) > std::abs (fv) ? (fu < 0 ? 1.0f : -0.6f) : (fv < 0 ? 0.8f : -0.8f));
    c = c.scaled (1.0f + (lit ? 0.035f : 0.05f) * facet * smoothstep (0.12f, 0.5f, rn));

    // Shadow of the bezel on the lens along the top and left.
    const auto fromTop = y - inner.getY(), fromLeft = x - inner.getX();
    const auto fromBottom = inner.getBottom() - y, fromRight = inner.getRight() - x;
    const auto shade = (1.0f - smoothstep (0.0f, 4.0f, fromTop)) * 0.45f
                     + (1.0f - smoothstep (0.0f, 3.0f, fromLeft)) * 0.35f
                     + (1.0f - smoothstep (0.0f, 1.5f, std::min (fromBottom, fromRight))) * 0.2f;
    // The three edge shadows add up, but together they darken the lens by at most 60%.
    c = c.scaled (1.0f - std::min (0.6f, shade));

    // Reflection of the light on the glass, away from the centre.
    const auto reflect = std::exp (-std::pow ((fromLeft + fromTop - 15.0f) / 4.0f, 2.0f))
                       * smoothstep (4.0f, 9.0f, std::min (fromLeft, fromTop) + 6.0f)
                       * (1.0f - smoothstep (11.0f, 15.0f, std::abs (fromLeft - fromTop)));
    // The highlight is a soft diagonal band where fromLeft + fromTop is about 15. It is kept off
    // the lens's edges and cut off where the two distances differ by more than 15.
    c = c.mixedWith (Rgba::grey (255.0f), 0.22f * reflect);

    return c;
}

void drawLampSocket (Canvas& canvas)
{
    {
        juce::Graphics g (canvas.image);
        juce::Path outline;
        outline.addRoundedRectangle (Layout::lampSocket.toFloat(), 4.0f);
        dropShadow (g, canvas, outline, juce::Colours::black.withAlpha (0.5f), 5, { 1, 2 });
    }

    const auto pixel = canvas.pixel();
    shadeArea (canvas, Layout::lampSocket, 3, [pixel] (float x, float y) { return lampBezelColour (x, y, pixel); });
}

void drawLampLens (Canvas& canvas, bool lit, juce::Point<int> offset)
{
    // The lens fills the opening exactly.
    const auto inner = Layout::lampSocket.reduced (Layout::lampFrame);
    // The area is the opening moved from window coordinates to where the socket's top left lies in
    // this canvas.
    shadeArea (canvas, inner - Layout::lampSocket.getPosition() + offset, 3,
               [=] (float x, float y)
               {
                   return lampLensColour (x - (float) offset.x + (float) Layout::lampSocket.getX(),
                                          y - (float) offset.y + (float) Layout::lampSocket.getY(), lit);
               });
}

Canvas renderLitLamp (const Canvas& background)
{
    Canvas lamp (background.image.getClippedImage (background.toPixels (Layout::lampSocket)).createCopy(), background.scale);
    drawLampLens (lamp, true, { 0, 0 });
    return lamp;
}

} // namespace Artwork
