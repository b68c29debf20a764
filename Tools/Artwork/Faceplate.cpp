/*
 * Paints the faceplate-side parts of the background into an Artwork::Canvas: the wood, the brushed
 * plate with its bevel and shadow, the legends, the logo, the screws, the name plate and the
 * loudspeaker grilles. Most parts follow one pattern. A static colour function returns an Rgba,
 * whose alpha is its edge coverage, for a point in layout units, and shadeArea applies that
 * function over the part's integer bounds. Shadows are drawn with juce::Graphics before the part
 * is shaded over them, and lettering and the logo go through drawRelief or drawPrintedText. Each
 * function paints over whatever the canvas already holds, so the calling order sets the layering.
 */
#include "Faceplate.h"

#include <algorithm>
#include <cmath>

namespace Artwork
{

void drawWood (Canvas& canvas)
{
    // Covers the whole layout area, which is why it has to be drawn before everything else.
    shadeArea (canvas, { 0, 0, Layout::width, Layout::height }, 1, woodColour);
}

//==============================================================================
// The faceplate: light grey, finely brushed, with a rounded bevel and a shadow on the wood.

static void drawFaceplateShadow (Canvas& canvas)
{
    juce::Graphics g (canvas.image);
    juce::Path plate;
    plate.addRoundedRectangle (Layout::faceplate, Layout::faceplateCorner);

    // Two shadows, one broader and offset further down and one tight under the edge, both painted
    // before the plate so the plate covers their inner part.
    dropShadow (g, canvas, plate, juce::Colours::black.withAlpha (0.55f), 18, { 2, 8 });
    dropShadow (g, canvas, plate, juce::Colours::black.withAlpha (0.6f), 4, { 0, 2 });
}

static Rgba faceplateColour (float x, float y, float pixel)
{
    // d is the signed distance to the rounded plate's edge, negative inside (the bevel below uses
    // -d). Coverage of zero or less means the point is outside the plate, so it stays transparent.
    const auto d = roundedRectDistance (Layout::faceplate, Layout::faceplateCorner, x, y);
    const auto coverage = edgeCoverage (d, pixel);

    if (coverage <= 0.0f)
        return {};

    const auto top = Layout::faceplate.getY(), h = Layout::faceplate.getHeight();
    // The base grey is 10 brighter at the top edge than at the bottom, and up to 4 darker towards
    // x 0 or 620 than at x 310. The top at x 310 gives 216.
    auto base = 206.0f + 10.0f * (1.0f - (y - top) / h) - 4.0f * std::abs ((x - 310.0f) / 310.0f);

    // Horizontal brushing: long streaks that change from row to row, plus a little grain.
    base += 5.0f * (valueNoise (x / 70.0f, y * 0.9f, 311u) - 0.5f);
    // Dividing x by 70 or 9 while y stays near its own scale stretches the noise into horizontal
    // streaks. Each layer has its own seed so the layers do not line up.
    base += 3.0f * (valueNoise (x / 9.0f, y * 0.7f, 312u) - 0.5f);
    base += 2.0f * (hashToUnit ((int) x, (int) y, 313u) - 0.5f);

    // A slightly bluish grey: red sits 1 below the base and blue 1.5 above it.
    Rgba c { base - 1.0f, base, base + 1.5f, coverage };

    // Rounded edge: about 4 units of bevel falling away to the wood.
    const auto inside = -d;

    // steep runs from 1 at the edge to 0 at 4.5 units in. At 2.25 units in, smoothstep gives 0.5,
    // so bevelNormal receives 0.4; the highlight added afterwards fades with steep too.
    if (inside < 4.5f)
    {
        const auto steep = 1.0f - smoothstep (0.0f, 4.5f, inside);
        const auto n = bevelNormal (roundedRectOutward (Layout::faceplate, Layout::faceplateCorner, x, y), steep * 0.8f);
        c = c.scaled (lambertFactor (n)).plus (60.0f * specular (n, 24.0f) * steep);
    }

    return c;
}

void drawFaceplate (Canvas& canvas)
{
    drawFaceplateShadow (canvas);
    const auto pixel = canvas.pixel();
    // The plate's integer bounds are grown by one so its antialiased outline falls inside the
    // shaded area.
    shadeArea (canvas, Layout::faceplate.getSmallestIntegerContainer().expanded (1), 2,
               [pixel] (float x, float y) { return faceplateColour (x, y, pixel); });
}

//==============================================================================
// Printed legends: the control names.

void drawLegends (Canvas& canvas)
{
    // Each legend is placed at the x of its control (the lamp socket, the knob and the name plate)
    // and at a fixed y.
    drawPrintedText (canvas, "ENABLE", 8.5f, 0.16f, (float) Layout::lampSocket.getCentreX(), 85.0f);
    drawPrintedText (canvas, "HPF", 11.0f, 0.2f, Layout::knobCentre.x, 386.0f);
    drawPrintedText (canvas, "STEREO WIDENER", 8.0f, 0.3f, Layout::namePlate.getCentreX(), 79.0f);
}

//==============================================================================
// Logo: a round mark with widening arcs and the maker's name, pressed into the faceplate.

static juce::Path logoMark (juce::Point<float> c)
{
    juce::Path mark;
    mark.addEllipse (c.x - 3.0f, c.y - 3.0f, 6.0f, 6.0f);

    // Outer ring.
    juce::Path ring;
    ring.addEllipse (c.x - 17.0f, c.y - 17.0f, 34.0f, 34.0f);
    // Stroking the circle into the same path turns it into a 3-unit-wide outline that can be added
    // to the mark as a filled shape.
    juce::PathStrokeType (3.0f).createStrokedPath (ring, ring);
    mark.addPath (ring);

    // Two pairs of arcs spreading left and right from the centre.
    for (auto radius : { 7.5f, 12.0f })
    {
        for (auto side : { -1.0f, 1.0f })
        {
            juce::Path arc;
            // middle is -pi/2 or +pi/2, and each arc spans 0.75 radians either side of it.
            // juce::Path measures arc angles clockwise from 12 o'clock, so the arcs sit left and
            // right of the centre dot.
            const auto middle = side * pi * 0.5f;
            arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, middle - 0.75f, middle + 0.75f, true);
            juce::Path stroked;
            juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (stroked, arc);
            mark.addPath (stroked);
        }
    }

    return mark;
}

void drawLogo (Canvas& canvas)
{
    const juce::Point<float> markCentre { 127.0f, 45.0f };
    drawRelief (canvas, logoMark (markCentre), true, 0.1f);

    const auto font = artworkFont ("DejaVu Sans", 19.0f, true, 0.22f);
    juce::GlyphArrangement measure;
    measure.addLineOfText (font, "QUORVANE", 0.0f, 0.0f);
    // Adding half the measured width to 156 gives textPath the centre x it is passed elsewhere (as
    // on the name plate). That puts the name's left end near 156, just past the ring's outer edge
    // at about 145.5.
    const auto width = measure.getBoundingBox (0, -1, true).getWidth();
    drawRelief (canvas, textPath (font, "QUORVANE", 156.0f + width * 0.5f, 52.0f), true, 0.1f);
}

//==============================================================================
// Screws: a domed head with a cross recess.

void drawScrew (Canvas& canvas, juce::Point<float> c, float radius, float slotAngle)
{
    // Countersink shadow around the head.
    shadeArea (canvas, juce::Rectangle<float> (c.x - radius - 3, c.y - radius - 3, radius * 2 + 6, radius * 2 + 6).getSmallestIntegerContainer(), 3,
               [=] (float x, float y)
               {
                   // The shadow's centre sits 0.6 right of and 1 below the head's. Its strength
                   // falls from 0.45 at radius - 0.5 to zero at radius + 2, so it shows mostly
                   // below and to the right of the head.
                   const auto d = std::hypot (x - c.x - 0.6f, y - c.y - 1.0f);
                   return Rgba::grey (0.0f, 0.45f * (1.0f - smoothstep (radius - 0.5f, radius + 2.0f, d)));
               });

    // Points outside the radius return an empty colour, so the shadow painted just before remains
    // visible around the head.
    shadeArea (canvas, juce::Rectangle<float> (c.x - radius - 1, c.y - radius - 1, radius * 2 + 2, radius * 2 + 2).getSmallestIntegerContainer(), 4,
               [=] (float x, float y)
               {
                   const auto dx = x - c.x, dy = y - c.y;
                   const auto d = std::hypot (dx, dy);

                   if (d > radius)
                       return Rgba {};

                   // Dome.
                   const auto rn = d / radius;
                   // At the rim (rn = 1) this normal is 0.8 sideways and 0.6 up, already unit
                   // length. The 0.05 floor guards the square root.
                   const Vec3 n = Vec3 { dx / radius * 0.8f, dy / radius * 0.8f, std::sqrt (std::max (0.05f, 1.0f - rn * rn * 0.64f)) }.normalised();
                   auto c2 = Rgba::grey (168.0f).scaled (lambertFactor (n)).plus (90.0f * specular (n, 30.0f));

                   // Cross recess, rotated by slotAngle.
                   const auto ca = std::cos (slotAngle), sa = std::sin (slotAngle);
                   // u and v are the offset in the screw's own frame, rotated by slotAngle. The
                   // recess is two bars crossing at the centre, each 0.26 * radius wide and 1.4 *
                   // radius long, painted flat dark grey.
                   const auto u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
                   const auto slotHalf = radius * 0.13f, slotLength = radius * 0.7f;
                   const bool inSlot = (std::abs (u) < slotLength && std::abs (v) < slotHalf)
                                    || (std::abs (v) < slotLength && std::abs (u) < slotHalf);

                   if (inSlot)
                       c2 = Rgba::grey (55.0f);

                   return c2;
               });
}

//==============================================================================
// Silver name plate with the product's name engraved in it.

static Rgba namePlateColour (float x, float y, float pixel)
{
    const auto& r = Layout::namePlate;
    // Matches the 3.5 corner of the shadow outline in drawNamePlate, so the shadow follows the
    // plate's shape.
    constexpr float corner = 3.5f;
    const auto d = roundedRectDistance (r, corner, x, y);
    const auto coverage = edgeCoverage (d, pixel);

    if (coverage <= 0.0f)
        return {};

    // Metallic ramp from top to bottom with a soft dark band, and brushing along the plate.
    const auto t = (y - r.getY()) / r.getHeight();
    // t runs from 0 at the top edge to 1 at the bottom. The 46 dip centred at t 0.58 with width
    // 0.2 forms the dark band, and the last term adds up to 10 towards the top. At t 0.58, v is
    // 232 - 46 + 4.2 = 190.2, while at the top it is about 242.
    auto v = 232.0f - 46.0f * std::exp (-std::pow ((t - 0.58f) / 0.2f, 2.0f)) + 10.0f * (1.0f - t);
    v += 12.0f * (valueNoise (x / 45.0f, y * 1.1f, 521u) - 0.5f);
    v += 5.0f * (valueNoise (x / 6.0f, y * 0.8f, 522u) - 0.5f);

    Rgba c { v - 3.0f, v - 1.0f, v + 3.0f, coverage };

    // Narrow chamfer around the edge.
    const auto inside = -d;

    // Only the outer 2 units are tilted: the bevel amount is 0.6 at the edge and falls linearly to
    // 0 at 2 units in.
    if (inside < 2.0f)
    {
        const auto n = bevelNormal (roundedRectOutward (r, corner, x, y), 0.6f * (1.0f - inside / 2.0f));
        c = c.scaled (lambertFactor (n)).plus (50.0f * specular (n, 20.0f));
    }

    return c;
}

void drawNamePlate (Canvas& canvas)
{
    const auto& r = Layout::namePlate;

    {
        juce::Graphics g (canvas.image);
        juce::Path outline;
        outline.addRoundedRectangle (r, 3.5f);
        dropShadow (g, canvas, outline, juce::Colours::black.withAlpha (0.5f), 6, { 1, 3 });
    }

    const auto pixel = canvas.pixel();
    shadeArea (canvas, r.getSmallestIntegerContainer().expanded (1), 3,
               [pixel] (float x, float y) { return namePlateColour (x, y, pixel); });

    // Engraved lettering.
    const auto text = textPath (artworkFont ("DejaVu Serif", 30.0f, true, 0.08f), "Tavimore",
                                r.getCentreX(), r.getY() + 32.5f);
    drawRelief (canvas, text, false, -0.62f);

    // Two small screws sit 10 units in from each end at mid-height, with different slot angles.
    drawScrew (canvas, { r.getX() + 10.0f, r.getCentreY() }, 4.0f, 0.4f);
    drawScrew (canvas, { r.getRight() - 10.0f, r.getCentreY() }, 4.0f, 1.1f);
}

//==============================================================================
// Loudspeaker grilles: a recessed round opening with horizontal slats over black cloth.

static Rgba grilleColour (juce::Point<float> c, float x, float y, float pixel)
{
    const auto dx = x - c.x, dy = y - c.y;
    const auto d = std::hypot (dx, dy);
    // The opening has radius grilleRadius, with a 3-unit chamfered ring beyond it. Points past the
    // ring return transparent.
    const auto outer = Layout::grilleRadius + 3.0f;

    if (d > outer)
        return {};

    // Keeping d at least 0.001 avoids dividing by zero at the exact centre.
    const juce::Point<float> outward { dx / std::max (d, 0.001f), dy / std::max (d, 0.001f) };
    // Coverage falls across one pixel p around the outer edge: d = outer gives 0.5, and d = outer
    // + p/2 gives 0.
    const auto coverage = clamp01 ((outer + 0.5f * pixel - d) / pixel);

    // Chamfered ring cut into the faceplate.
    if (d > Layout::grilleRadius)
    {
        // The ring faces inwards, towards the opening, so the bevel normal uses the negated
        // outward direction.
        const auto n = bevelNormal ({ -outward.x, -outward.y }, 0.55f);
        auto ring = Rgba::grey (196.0f).scaled (lambertFactor (n)).plus (40.0f * specular (n, 16.0f));
        return ring.withAlpha (coverage);
    }

    // Slats: 4.5 units of metal every 7, with rounded fronts and their shadow on the cloth.
    constexpr float pitch = 7.0f, slat = 4.5f;
    // The 200-pitch offset keeps row positive for points up to 1400 units above the centre. inRow
    // is the position within the 7-unit period. For a point 10 units above the centre, row is 1390
    // / 7 = 198.57 and inRow is 4, which is on a slat.
    const auto row = (y - c.y + 200.0f * pitch) / pitch;
    const auto inRow = (row - std::floor (row)) * pitch;

    // Shadow of the opening's wall on the cloth and slats (light from the upper left).
    const auto wallShadow = smoothstep (Layout::grilleRadius - 12.0f, Layout::grilleRadius, d)
                          * clamp01 (0.5f - 0.7f * (outward.x * lightDir.x + outward.y * lightDir.y) * -1.0f);

    Rgba out;

    if (inRow < slat)
    {
        const auto across = (inRow / slat) * 2.0f - 1.0f;    // -1 top edge .. +1 bottom edge
        // The normal leans up at the slat's top edge and down at its bottom edge. The 0.75
        // sideways part and the 0.56 factor under the root give nearly unit length before
        // normalising.
        const auto n = Vec3 { 0.0f, across * 0.75f, std::sqrt (1.0f - across * across * 0.56f) }.normalised();
        const auto brushed = 6.0f * (valueNoise (x / 30.0f, y * 1.3f, 711u) - 0.5f);
        out = Rgba::grey (150.0f + brushed).scaled (lambertFactor (n)).plus (55.0f * specular (n, 22.0f));
        out.b += 2.0f;
    }
    else
    {
        const auto belowSlat = inRow - slat;
        // The cloth is per-point noise plus a ±3 checkerboard over integer cells. It is darkened
        // to 55% right under a slat and returns to full brightness 2 units below it.
        const auto weave = 4.0f * (hashToUnit ((int) (x * 1.0f), (int) (y * 1.0f), 712u) - 0.5f)
                         + 3.0f * ((((int) std::floor (x) + (int) std::floor (y)) & 1) ? 1.0f : -1.0f);
        out = Rgba::grey (30.0f + weave).scaled (0.55f + 0.45f * smoothstep (0.0f, 2.0f, belowSlat));
    }

    // The wall shadow darkens slats and cloth by up to 60%, and every point inside the opening is
    // fully opaque.
    return out.scaled (1.0f - 0.6f * wallShadow).withAlpha (1.0f);
}

void drawGrille (Canvas& canvas, juce::Point<float> centre)
{
    // The shaded square reaches 4 units past grilleRadius, one unit beyond the ring, so the
    // antialiased rim falls inside it.
    const auto r = Layout::grilleRadius + 4.0f;
    const auto pixel = canvas.pixel();
    shadeArea (canvas, juce::Rectangle<float> (centre.x - r, centre.y - r, r * 2, r * 2).getSmallestIntegerContainer(), 3,
               [=] (float x, float y) { return grilleColour (centre, x, y, pixel); });
}

} // namespace Artwork
