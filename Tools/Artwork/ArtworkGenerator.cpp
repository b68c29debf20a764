// Renders the editor's pictures: the faceplate background, the 64-frame knob strip and the
// lit enable lamp. Everything is procedural and seeded, so a re-run gives identical files.
//
//   TavimoreArtwork <folder>           writes background.png, knob.png and lamp.png
//   TavimoreArtwork --check <folder>   loads them back and verifies the layout rules the
//                                      editor relies on; exits non-zero on any failure
//   TavimoreArtwork --preview <folder> <output.png> [frame]
//                                      composes them as the editor shows them

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>

namespace
{

//==============================================================================
// Layout shared with the editor (window pixels).

namespace Layout
{
    constexpr int width = 620, height = 410;

    const juce::Rectangle<float> faceplate { 12.0f, 9.0f, 596.0f, 390.0f };
    constexpr float faceplateCorner = 12.0f;

    const juce::Rectangle<int> lampSocket { 41, 20, 50, 50 };
    constexpr int lampFrame = 6;

    const juce::Rectangle<float> namePlate { 337.0f, 22.0f, 258.0f, 44.0f };

    const juce::Point<float> knobCentre { 310.0f, 236.0f };
    const juce::Rectangle<int> knobSquare { 191, 117, 238, 238 };
    constexpr float knobCoverRadius = 117.0f;   // frames own everything inside this radius
    constexpr float knobDialRadius  = 116.5f;   // the dial's own edge
    constexpr float wellRadius      = 125.0f;   // wall of the recess around the dial
    constexpr float wellRimRadius   = 128.0f;   // outer edge of the chamfer into the recess
    constexpr float tickInner = 132.0f, tickMinorOuter = 138.0f, tickMajorOuter = 143.0f;
    constexpr float numberRadius = 155.0f;
    constexpr float startAngle = -135.0f, endAngle = 135.0f;
    constexpr int numFrames = 64;

    const juce::Point<float> grilleLeft  { 92.0f, 250.0f };
    const juce::Point<float> grilleRight { 528.0f, 250.0f };
    constexpr float grilleRadius = 64.0f;

    const juce::Point<float> screwLeft  { 32.0f, 381.0f };
    const juce::Point<float> screwRight { 588.0f, 381.0f };
}

//==============================================================================
// Small maths helpers.

constexpr float pi = 3.14159265358979f;

float clamp01 (float x)                       { return std::clamp (x, 0.0f, 1.0f); }
float lerp (float a, float b, float t)        { return a + (b - a) * t; }
float smoothstep (float e0, float e1, float x)
{
    const auto t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

struct Vec3
{
    float x, y, z;

    Vec3 normalised() const
    {
        const auto len = std::sqrt (x * x + y * y + z * z);
        return { x / len, y / len, z / len };
    }

    float dot (Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
};

// One light for every part: from the upper left, fairly high.
const Vec3 lightDir = Vec3 { -0.45f, -0.62f, 0.64f }.normalised();
const Vec3 halfVec  = Vec3 { lightDir.x, lightDir.y, lightDir.z + 1.0f }.normalised();

// Brightness factor of a surface with normal n, relative to a flat surface (1.0 when flat).
float lambertFactor (Vec3 n)
{
    constexpr float ambient = 0.35f;
    const auto flat = ambient + (1.0f - ambient) * lightDir.z;
    return (ambient + (1.0f - ambient) * std::max (0.0f, n.dot (lightDir))) / flat;
}

float specular (Vec3 n, float shininess)
{
    return std::pow (std::max (0.0f, n.dot (halfVec)), shininess);
}

// A straight-alpha colour with channels in 0..255 and alpha in 0..1.
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0;

    static Rgba grey (float v, float a = 1.0f)           { return { v, v, v, a }; }
    static Rgba of (juce::Colour c)                       { return { (float) c.getRed(), (float) c.getGreen(), (float) c.getBlue(), c.getFloatAlpha() }; }

    Rgba scaled (float f) const                           { return { r * f, g * f, b * f, a }; }
    Rgba plus (float v) const                             { return { r + v, g + v, b + v, a }; }
    Rgba withAlpha (float na) const                       { return { r, g, b, na }; }
    Rgba mixedWith (const Rgba& o, float t) const
    {
        return { lerp (r, o.r, t), lerp (g, o.g, t), lerp (b, o.b, t), lerp (a, o.a, t) };
    }
};

juce::uint8 toByte (float v)   { return (juce::uint8) std::clamp ((int) std::lround (v), 0, 255); }

// Lays a premultiplied colour (channels 0 to 255, coverage a) over an opaque pixel.
void layOver (juce::Image::BitmapData& data, int x, int y, float r, float g, float b, float a)
{
    const auto under = data.getPixelColour (x, y);
    const auto keep = 1.0f - a;
    data.setPixelColour (x, y, juce::Colour (toByte (r + (float) under.getRed()   * keep),
                                             toByte (g + (float) under.getGreen() * keep),
                                             toByte (b + (float) under.getBlue()  * keep),
                                             (juce::uint8) 255));
}

//==============================================================================
// Seeded value noise.

float hashToUnit (int x, int y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9E3779B9u;
    h ^= (std::uint32_t) x * 0x85EBCA6Bu;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= (std::uint32_t) y * 0xC2B2AE35u;
    h = (h ^ (h >> 13)) * 0x297A2D39u;
    h ^= h >> 16;
    return (float) (h & 0xFFFFFFu) / 16777215.0f;
}

float valueNoise (float x, float y, std::uint32_t seed)
{
    const auto x0 = (int) std::floor (x), y0 = (int) std::floor (y);
    const auto fx = x - (float) x0, fy = y - (float) y0;
    const auto sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const auto top    = lerp (hashToUnit (x0, y0, seed),     hashToUnit (x0 + 1, y0, seed),     sx);
    const auto bottom = lerp (hashToUnit (x0, y0 + 1, seed), hashToUnit (x0 + 1, y0 + 1, seed), sx);
    return lerp (top, bottom, sy);
}

// Fractal sum of value noise, roughly 0..1.
float fbm (float x, float y, std::uint32_t seed, int octaves)
{
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;

    for (int i = 0; i < octaves; ++i)
    {
        sum += amplitude * valueNoise (x, y, seed + (std::uint32_t) i * 101u);
        total += amplitude;
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }

    return sum / total;
}

//==============================================================================
// Per-pixel rendering with supersampling. The shader gets the sample's centre in image
// coordinates and returns a straight-alpha colour; the result is laid over the image.

using Shader = std::function<Rgba (float x, float y)>;

void shadeArea (juce::Image& image, juce::Rectangle<int> area, int samplesPerAxis, const Shader& shader)
{
    area = area.getIntersection (image.getBounds());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto n = (float) (samplesPerAxis * samplesPerAxis);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            float r = 0, g = 0, b = 0, a = 0;

            for (int sy = 0; sy < samplesPerAxis; ++sy)
            {
                for (int sx = 0; sx < samplesPerAxis; ++sx)
                {
                    const auto c = shader ((float) x + ((float) sx + 0.5f) / (float) samplesPerAxis,
                                           (float) y + ((float) sy + 0.5f) / (float) samplesPerAxis);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }

            r /= n; g /= n; b /= n; a /= n;

            if (a <= 0.0f)
                continue;

            layOver (data, x, y, r, g, b, a);
        }
    }
}

//==============================================================================
// Signed distances (negative inside).

float roundedRectDistance (juce::Rectangle<float> r, float corner, float x, float y)
{
    const auto qx = std::abs (x - r.getCentreX()) - (r.getWidth()  * 0.5f - corner);
    const auto qy = std::abs (y - r.getCentreY()) - (r.getHeight() * 0.5f - corner);
    const auto ox = std::max (qx, 0.0f), oy = std::max (qy, 0.0f);
    return std::sqrt (ox * ox + oy * oy) + std::min (std::max (qx, qy), 0.0f) - corner;
}

// Outward direction of a rounded rectangle's edge nearest to (x, y).
juce::Point<float> roundedRectOutward (juce::Rectangle<float> r, float corner, float x, float y)
{
    constexpr float e = 0.25f;
    const auto dx = roundedRectDistance (r, corner, x + e, y) - roundedRectDistance (r, corner, x - e, y);
    const auto dy = roundedRectDistance (r, corner, x, y + e) - roundedRectDistance (r, corner, x, y - e);
    const auto len = std::sqrt (dx * dx + dy * dy);
    return len > 0.0f ? juce::Point<float> (dx / len, dy / len) : juce::Point<float>();
}

// Normal of a bevel that slopes down toward 'outward' with the given steepness (0 flat, 1 vertical).
Vec3 bevelNormal (juce::Point<float> outward, float steepness)
{
    const auto s = std::sin (steepness * pi * 0.5f), c = std::cos (steepness * pi * 0.5f);
    return Vec3 { outward.x * s, outward.y * s, c }.normalised();
}

//==============================================================================
// The wooden desk the unit lies on.

Rgba woodColour (float x, float y)
{
    constexpr float plankHeight = 104.0f;
    const auto plank = (int) std::floor ((y + 41.0f) / plankHeight);
    const auto seed = 7100u + (std::uint32_t) (plank + 16) * 13u;
    const auto inPlank = y + 41.0f - (float) plank * plankHeight;

    // Growth rings: stretched along the board, bent by low-frequency noise.
    const auto warp = fbm (x / 230.0f, y / 38.0f, seed, 4);
    const auto rings = (y * 1.0f + warp * 46.0f + (float) plank * 53.0f) / 8.5f
                     + 2.0f * fbm (x / 520.0f, y / 90.0f, seed + 7u, 2);
    const auto phase = rings - std::floor (rings);
    const auto latewood = smoothstep (0.62f, 0.9f, phase) * (1.0f - smoothstep (0.9f, 1.0f, phase));

    // Fine pores and streaks along the grain.
    const auto streaks = fbm (x / 36.0f, y * 1.4f, seed + 3u, 3);
    const auto pores = hashToUnit ((int) x, (int) y, seed + 11u);

    const Rgba light { 178.0f, 120.0f, 72.0f, 1.0f };
    const Rgba dark  { 102.0f,  60.0f, 33.0f, 1.0f };
    const auto plankTint = 0.85f + 0.25f * hashToUnit (plank, 3, 77u);

    auto c = light.mixedWith (dark, clamp01 (0.55f * latewood + 0.45f * streaks - 0.1f + 0.08f * pores));
    c = c.scaled (plankTint);

    // Seams between boards, and one butt joint per board.
    const auto seam = std::min (inPlank, plankHeight - inPlank);
    c = c.scaled (lerp (0.45f, 1.0f, smoothstep (0.0f, 1.6f, seam)));
    const auto jointX = 80.0f + 460.0f * hashToUnit (plank, 9, 91u);
    c = c.scaled (lerp (0.5f, 1.0f, smoothstep (0.0f, 1.2f, std::abs (x - jointX))));

    return c;
}

void drawWood (juce::Image& image)
{
    shadeArea (image, image.getBounds(), 1, woodColour);
}

//==============================================================================
// The faceplate: light grey, finely brushed, with a rounded bevel and a shadow on the wood.

void drawFaceplateShadow (juce::Image& image)
{
    juce::Graphics g (image);
    juce::Path plate;
    plate.addRoundedRectangle (Layout::faceplate, Layout::faceplateCorner);

    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 18, { 2, 8 }).drawForPath (g, plate);
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 4, { 0, 2 }).drawForPath (g, plate);
}

Rgba faceplateColour (float x, float y)
{
    const auto d = roundedRectDistance (Layout::faceplate, Layout::faceplateCorner, x, y);
    const auto coverage = clamp01 (0.5f - d);

    if (coverage <= 0.0f)
        return {};

    const auto top = Layout::faceplate.getY(), h = Layout::faceplate.getHeight();
    auto base = 206.0f + 10.0f * (1.0f - (y - top) / h) - 4.0f * std::abs ((x - 310.0f) / 310.0f);

    // Horizontal brushing: long streaks that change from row to row, plus a little grain.
    base += 5.0f * (valueNoise (x / 70.0f, y * 0.9f, 311u) - 0.5f);
    base += 3.0f * (valueNoise (x / 9.0f, y * 0.7f, 312u) - 0.5f);
    base += 2.0f * (hashToUnit ((int) x, (int) y, 313u) - 0.5f);

    Rgba c { base - 1.0f, base, base + 1.5f, coverage };

    // Rounded edge: about 4 px of bevel falling away to the wood.
    const auto inside = -d;

    if (inside < 4.5f)
    {
        const auto steep = 1.0f - smoothstep (0.0f, 4.5f, inside);
        const auto n = bevelNormal (roundedRectOutward (Layout::faceplate, Layout::faceplateCorner, x, y), steep * 0.8f);
        c = c.scaled (lambertFactor (n)).plus (60.0f * specular (n, 24.0f) * steep);
    }

    return c;
}

void drawFaceplate (juce::Image& image)
{
    drawFaceplateShadow (image);
    shadeArea (image, Layout::faceplate.getSmallestIntegerContainer().expanded (1), 2, faceplateColour);
}

//==============================================================================
// Relief: raised (embossed) or sunk (engraved) shapes in a textured surface.

void drawRelief (juce::Image& image, const juce::Path& shape, bool raised, float faceBrightening)
{
    const auto original = image.createCopy();
    juce::Graphics g (image);
    const auto lit  = raised ? juce::Point<int> (-1, -1) : juce::Point<int> (1, 1);
    const auto dark = raised ? juce::Point<int> (1, 1)   : juce::Point<int> (-1, -1);

    juce::DropShadow (juce::Colours::black.withAlpha (raised ? 0.5f : 0.45f), 2, dark).drawForPath (g, shape);
    juce::DropShadow (juce::Colours::white.withAlpha (raised ? 0.7f : 0.8f), 1, lit).drawForPath (g, shape);

    // The face keeps the surface's own texture, a shade lighter or darker.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        g.drawImageAt (original, 0, 0);
        g.setColour (faceBrightening >= 0.0f ? juce::Colours::white.withAlpha (faceBrightening)
                                             : juce::Colours::black.withAlpha (-faceBrightening));
        g.fillPath (shape);
    }

    // Sunk shapes also catch the wall's shadow along their upper left edges.
    if (! raised)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        juce::Path outside;
        outside.addRectangle (shape.getBounds().expanded (4.0f));
        outside.setUsingNonZeroWinding (false);
        outside.addPath (shape);
        juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 2, { 1, 1 }).drawForPath (g, outside);
    }
}

juce::Font artworkFont (const juce::String& family, float height, bool bold, float tracking)
{
    return juce::Font (juce::FontOptions (family, height, bold ? juce::Font::bold : juce::Font::plain)
                           .withKerningFactor (tracking));
}

// Outline of a line of text, horizontally centred on centreX with its baseline at baselineY.
juce::Path textPath (const juce::Font& font, const juce::String& text, float centreX, float baselineY)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, baselineY);
    const auto bounds = glyphs.getBoundingBox (0, -1, true);
    glyphs.moveRangeOfGlyphs (0, -1, centreX - bounds.getCentreX(), 0.0f);

    juce::Path path;
    glyphs.createPath (path);
    return path;
}

//==============================================================================
// Printed legends: the scale numbers and the control names.

void drawPrintedText (juce::Image& image, const juce::String& text, float size, float tracking,
                      float centreX, float baselineY)
{
    juce::Graphics g (image);
    const auto path = textPath (artworkFont ("DejaVu Sans", size, true, tracking), text, centreX, baselineY);
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.fillPath (path, juce::AffineTransform::translation (0.0f, 0.8f));
    g.setColour (juce::Colour (0xff3c3e44));
    g.fillPath (path);
}

void drawLegends (juce::Image& image)
{
    drawPrintedText (image, "ENABLE", 8.5f, 0.16f, (float) Layout::lampSocket.getCentreX(), 85.0f);
    drawPrintedText (image, "HPF", 11.0f, 0.2f, Layout::knobCentre.x, 386.0f);
    drawPrintedText (image, "STEREO WIDENER", 8.0f, 0.3f, Layout::namePlate.getCentreX(), 79.0f);
}

//==============================================================================
// Logo: a round mark with widening arcs and the maker's name, pressed into the faceplate.

juce::Path logoMark (juce::Point<float> c)
{
    juce::Path mark;
    mark.addEllipse (c.x - 3.0f, c.y - 3.0f, 6.0f, 6.0f);

    // Outer ring.
    juce::Path ring;
    ring.addEllipse (c.x - 17.0f, c.y - 17.0f, 34.0f, 34.0f);
    juce::PathStrokeType (3.0f).createStrokedPath (ring, ring);
    mark.addPath (ring);

    // Two pairs of arcs spreading left and right from the centre.
    for (auto radius : { 7.5f, 12.0f })
    {
        for (auto side : { -1.0f, 1.0f })
        {
            juce::Path arc;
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

void drawLogo (juce::Image& image)
{
    const juce::Point<float> markCentre { 127.0f, 45.0f };
    drawRelief (image, logoMark (markCentre), true, 0.1f);

    const auto font = artworkFont ("DejaVu Sans", 19.0f, true, 0.22f);
    juce::GlyphArrangement measure;
    measure.addLineOfText (font, "QUORVANE", 0.0f, 0.0f);
    const auto width = measure.getBoundingBox (0, -1, true).getWidth();
    drawRelief (image, textPath (font, "QUORVANE", 156.0f + width * 0.5f, 52.0f), true, 0.1f);
}

//==============================================================================
// Screws: a domed head with a cross recess.

void drawScrew (juce::Image& image, juce::Point<float> c, float radius, float slotAngle)
{
    // Countersink shadow around the head.
    shadeArea (image, juce::Rectangle<float> (c.x - radius - 3, c.y - radius - 3, radius * 2 + 6, radius * 2 + 6).getSmallestIntegerContainer(), 3,
               [=] (float x, float y)
               {
                   const auto d = std::hypot (x - c.x - 0.6f, y - c.y - 1.0f);
                   return Rgba::grey (0.0f, 0.45f * (1.0f - smoothstep (radius - 0.5f, radius + 2.0f, d)));
               });

    shadeArea (image, juce::Rectangle<float> (c.x - radius - 1, c.y - radius - 1, radius * 2 + 2, radius * 2 + 2).getSmallestIntegerContainer(), 4,
               [=] (float x, float y)
               {
                   const auto dx = x - c.x, dy = y - c.y;
                   const auto d = std::hypot (dx, dy);

                   if (d > radius)
                       return Rgba {};

                   // Dome.
                   const auto rn = d / radius;
                   const Vec3 n = Vec3 { dx / radius * 0.8f, dy / radius * 0.8f, std::sqrt (std::max (0.05f, 1.0f - rn * rn * 0.64f)) }.normalised();
                   auto c2 = Rgba::grey (168.0f).scaled (lambertFactor (n)).plus (90.0f * specular (n, 30.0f));

                   // Cross recess, rotated by slotAngle.
                   const auto ca = std::cos (slotAngle), sa = std::sin (slotAngle);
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

Rgba namePlateColour (float x, float y)
{
    const auto& r = Layout::namePlate;
    constexpr float corner = 3.5f;
    const auto d = roundedRectDistance (r, corner, x, y);
    const auto coverage = clamp01 (0.5f - d);

    if (coverage <= 0.0f)
        return {};

    // Metallic ramp from top to bottom with a soft dark band, and brushing along the plate.
    const auto t = (y - r.getY()) / r.getHeight();
    auto v = 232.0f - 46.0f * std::exp (-std::pow ((t - 0.58f) / 0.2f, 2.0f)) + 10.0f * (1.0f - t);
    v += 12.0f * (valueNoise (x / 45.0f, y * 1.1f, 521u) - 0.5f);
    v += 5.0f * (valueNoise (x / 6.0f, y * 0.8f, 522u) - 0.5f);

    Rgba c { v - 3.0f, v - 1.0f, v + 3.0f, coverage };

    // Narrow chamfer around the edge.
    const auto inside = -d;

    if (inside < 2.0f)
    {
        const auto n = bevelNormal (roundedRectOutward (r, corner, x, y), 0.6f * (1.0f - inside / 2.0f));
        c = c.scaled (lambertFactor (n)).plus (50.0f * specular (n, 20.0f));
    }

    return c;
}

void drawNamePlate (juce::Image& image)
{
    const auto& r = Layout::namePlate;

    {
        juce::Graphics g (image);
        juce::Path outline;
        outline.addRoundedRectangle (r, 3.5f);
        juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 6, { 1, 3 }).drawForPath (g, outline);
    }

    shadeArea (image, r.getSmallestIntegerContainer().expanded (1), 3, namePlateColour);

    // Engraved lettering.
    const auto text = textPath (artworkFont ("DejaVu Serif", 30.0f, true, 0.08f), "Tavimore",
                                r.getCentreX(), r.getY() + 32.5f);
    drawRelief (image, text, false, -0.62f);

    drawScrew (image, { r.getX() + 10.0f, r.getCentreY() }, 4.0f, 0.4f);
    drawScrew (image, { r.getRight() - 10.0f, r.getCentreY() }, 4.0f, 1.1f);
}

//==============================================================================
// The enable lamp: a dark bezel with a red diffuser lens, lit or not.

Rgba lampBezelColour (float x, float y)
{
    const auto outer = Layout::lampSocket.toFloat();
    constexpr float corner = 4.0f;
    const auto d = roundedRectDistance (outer, corner, x, y);
    const auto coverage = clamp01 (0.5f - d);

    if (coverage <= 0.0f)
        return {};

    // The bezel rises from the plate in a rounded lip and falls into the lens opening.
    const auto inside = -d;
    const auto inner = outer.reduced ((float) Layout::lampFrame);
    const auto toLens = roundedRectDistance (inner, 1.0f, x, y);
    auto n = Vec3 { 0.0f, 0.0f, 1.0f };

    if (inside < 2.5f)
        n = bevelNormal (roundedRectOutward (outer, corner, x, y), 0.7f * (1.0f - inside / 2.5f));
    else if (toLens < 2.0f)
        n = bevelNormal (roundedRectOutward (inner, 1.0f, x, y), -0.6f * (1.0f - toLens / 2.0f));

    const auto grain = 3.0f * (hashToUnit ((int) x, (int) y, 611u) - 0.5f);
    return Rgba { 62.0f + grain, 62.0f + grain, 66.0f + grain, coverage }.scaled (lambertFactor (n))
               .plus (70.0f * specular (n, 18.0f));
}

Rgba lampLensColour (float x, float y, bool lit)
{
    const auto inner = Layout::lampSocket.toFloat().reduced ((float) Layout::lampFrame);
    const auto cx = inner.getCentreX(), cy = inner.getCentreY();
    const auto half = inner.getWidth() * 0.5f;
    const auto rn = std::hypot (x - cx, y - cy) / half;

    const Rgba centre = lit ? Rgba { 232.0f, 91.0f, 101.0f, 1.0f } : Rgba { 153.0f, 78.0f, 93.0f, 1.0f };
    const Rgba edge   = lit ? Rgba { 176.0f, 34.0f, 44.0f, 1.0f }  : Rgba { 96.0f, 40.0f, 52.0f, 1.0f };
    auto c = centre.mixedWith (edge, smoothstep (0.0f, 1.35f, rn));

    // Prismatic diffuser: a fine grid of small pyramids, washed out where the bulb shines
    // straight through the middle.
    const auto u = (x - inner.getX()) / 3.8f, v = (y - inner.getY()) / 3.8f;
    const auto fu = u - std::floor (u) - 0.5f, fv = v - std::floor (v) - 0.5f;
    const auto facet = (std::abs (fu) > std::abs (fv) ? (fu < 0 ? 1.0f : -0.6f) : (fv < 0 ? 0.8f : -0.8f));
    c = c.scaled (1.0f + (lit ? 0.035f : 0.05f) * facet * smoothstep (0.12f, 0.5f, rn));

    // Shadow of the bezel on the lens along the top and left.
    const auto fromTop = y - inner.getY(), fromLeft = x - inner.getX();
    const auto fromBottom = inner.getBottom() - y, fromRight = inner.getRight() - x;
    const auto shade = (1.0f - smoothstep (0.0f, 4.0f, fromTop)) * 0.45f
                     + (1.0f - smoothstep (0.0f, 3.0f, fromLeft)) * 0.35f
                     + (1.0f - smoothstep (0.0f, 1.5f, std::min (fromBottom, fromRight))) * 0.2f;
    c = c.scaled (1.0f - std::min (0.6f, shade));

    // Reflection of the light on the glass, away from the centre.
    const auto reflect = std::exp (-std::pow ((fromLeft + fromTop - 15.0f) / 4.0f, 2.0f))
                       * smoothstep (4.0f, 9.0f, std::min (fromLeft, fromTop) + 6.0f)
                       * (1.0f - smoothstep (11.0f, 15.0f, std::abs (fromLeft - fromTop)));
    c = c.mixedWith (Rgba::grey (255.0f), 0.22f * reflect);

    return c;
}

void drawLampSocket (juce::Image& image)
{
    {
        juce::Graphics g (image);
        juce::Path outline;
        outline.addRoundedRectangle (Layout::lampSocket.toFloat(), 4.0f);
        juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 5, { 1, 2 }).drawForPath (g, outline);
    }

    shadeArea (image, Layout::lampSocket, 3, lampBezelColour);
}

void drawLampLens (juce::Image& image, bool lit, juce::Point<int> offset)
{
    // The lens fills the opening exactly; the offset places the socket inside 'image'.
    const auto inner = Layout::lampSocket.reduced (Layout::lampFrame);
    shadeArea (image, inner - Layout::lampSocket.getPosition() + offset, 3,
               [=] (float x, float y)
               {
                   return lampLensColour (x - (float) offset.x + (float) Layout::lampSocket.getX(),
                                          y - (float) offset.y + (float) Layout::lampSocket.getY(), lit);
               });
}

//==============================================================================
// Loudspeaker grilles: a recessed round opening with horizontal slats over black cloth.

Rgba grilleColour (juce::Point<float> c, float x, float y)
{
    const auto dx = x - c.x, dy = y - c.y;
    const auto d = std::hypot (dx, dy);
    const auto outer = Layout::grilleRadius + 3.0f;

    if (d > outer)
        return {};

    const juce::Point<float> outward { dx / std::max (d, 0.001f), dy / std::max (d, 0.001f) };
    const auto coverage = clamp01 (outer + 0.5f - d);

    // Chamfered ring cut into the faceplate.
    if (d > Layout::grilleRadius)
    {
        const auto n = bevelNormal ({ -outward.x, -outward.y }, 0.55f);
        auto ring = Rgba::grey (196.0f).scaled (lambertFactor (n)).plus (40.0f * specular (n, 16.0f));
        return ring.withAlpha (coverage);
    }

    // Slats: 4.5 px of metal every 7 px, with rounded fronts and their shadow on the cloth.
    constexpr float pitch = 7.0f, slat = 4.5f;
    const auto row = (y - c.y + 200.0f * pitch) / pitch;
    const auto inRow = (row - std::floor (row)) * pitch;

    // Shadow of the opening's wall on the cloth and slats (light from the upper left).
    const auto wallShadow = smoothstep (Layout::grilleRadius - 12.0f, Layout::grilleRadius, d)
                          * clamp01 (0.5f - 0.7f * (outward.x * lightDir.x + outward.y * lightDir.y) * -1.0f);

    Rgba out;

    if (inRow < slat)
    {
        const auto across = (inRow / slat) * 2.0f - 1.0f;    // -1 top edge .. +1 bottom edge
        const auto n = Vec3 { 0.0f, across * 0.75f, std::sqrt (1.0f - across * across * 0.56f) }.normalised();
        const auto brushed = 6.0f * (valueNoise (x / 30.0f, y * 1.3f, 711u) - 0.5f);
        out = Rgba::grey (150.0f + brushed).scaled (lambertFactor (n)).plus (55.0f * specular (n, 22.0f));
        out.b += 2.0f;
    }
    else
    {
        const auto belowSlat = inRow - slat;
        const auto weave = 4.0f * (hashToUnit ((int) (x * 1.0f), (int) (y * 1.0f), 712u) - 0.5f)
                         + 3.0f * ((((int) std::floor (x) + (int) std::floor (y)) & 1) ? 1.0f : -1.0f);
        out = Rgba::grey (30.0f + weave).scaled (0.55f + 0.45f * smoothstep (0.0f, 2.0f, belowSlat));
    }

    return out.scaled (1.0f - 0.6f * wallShadow).withAlpha (1.0f);
}

void drawGrille (juce::Image& image, juce::Point<float> centre)
{
    const auto r = Layout::grilleRadius + 4.0f;
    shadeArea (image, juce::Rectangle<float> (centre.x - r, centre.y - r, r * 2, r * 2).getSmallestIntegerContainer(), 3,
               [=] (float x, float y) { return grilleColour (centre, x, y); });
}

//==============================================================================
// The knob's recess and the scale around it.

Rgba knobWellColour (float x, float y)
{
    const auto c = Layout::knobCentre;
    const auto dx = x - c.x, dy = y - c.y;
    const auto d = std::hypot (dx, dy);

    if (d > Layout::wellRimRadius + 0.5f)
        return {};

    const auto coverage = clamp01 (Layout::wellRimRadius + 0.5f - d);
    const juce::Point<float> outward { dx / std::max (d, 0.001f), dy / std::max (d, 0.001f) };

    // Chamfer sloping down into the recess.
    if (d > Layout::wellRadius)
    {
        const auto n = bevelNormal ({ -outward.x, -outward.y }, 0.5f);
        return Rgba::grey (200.0f).scaled (lambertFactor (n)).plus (45.0f * specular (n, 16.0f)).withAlpha (coverage);
    }

    // Wall of the recess, then its dark floor with the knob's shadow on it.
    if (d > Layout::wellRadius - 2.5f)
    {
        const auto n = bevelNormal ({ -outward.x, -outward.y }, 0.85f);
        return Rgba::grey (120.0f).scaled (lambertFactor (n)).withAlpha (1.0f);
    }

    auto floor = Rgba { 58.0f, 58.0f, 61.0f, 1.0f };

    // Light reaching the floor through the gap: less on the side the wall shades.
    const auto facing = -(outward.x * lightDir.x + outward.y * lightDir.y);
    floor = floor.scaled (0.8f + 0.35f * facing);

    // The knob's own shadow, falling down and to the right.
    const auto shadowDistance = std::hypot (dx - 3.0f, dy - 5.0f) - Layout::knobDialRadius;
    floor = floor.scaled (1.0f - 0.65f * (1.0f - smoothstep (-3.0f, 6.0f, shadowDistance)));

    return floor;
}

void drawKnobWell (juce::Image& image)
{
    const auto r = Layout::wellRimRadius + 2.0f;
    const auto c = Layout::knobCentre;

    {
        // Soft darkening of the plate around the rim.
        juce::Graphics g (image);
        juce::Path rim;
        rim.addEllipse (c.x - r, c.y - r, r * 2, r * 2);
        juce::DropShadow (juce::Colours::white.withAlpha (0.6f), 4, { 1, 1 }).drawForPath (g, rim);
        juce::DropShadow (juce::Colours::black.withAlpha (0.25f), 4, { -1, -1 }).drawForPath (g, rim);
    }

    shadeArea (image, juce::Rectangle<float> (c.x - r, c.y - r, r * 2, r * 2).getSmallestIntegerContainer(), 3,
               knobWellColour);
}

void drawScale (juce::Image& image)
{
    const auto c = Layout::knobCentre;
    constexpr int numTicks = 41, majorEvery = 4;

    juce::Path ticks, majors;

    for (int i = 0; i < numTicks; ++i)
    {
        const auto degrees = Layout::startAngle + (Layout::endAngle - Layout::startAngle) * (float) i / (float) (numTicks - 1);
        const auto a = juce::degreesToRadians (degrees);
        const auto dir = juce::Point<float> (std::sin (a), -std::cos (a));
        const bool major = i % majorEvery == 0;
        const auto outer = major ? Layout::tickMajorOuter : Layout::tickMinorOuter;

        juce::Path line;
        line.startNewSubPath (c + dir * Layout::tickInner);
        line.lineTo (c + dir * outer);
        juce::PathStrokeType (major ? 2.2f : 1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath (line, line);
        (major ? majors : ticks).addPath (line);
    }

    ticks.addPath (majors);

    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillPath (ticks, juce::AffineTransform::translation (0.0f, 0.8f));
        g.setColour (juce::Colour (0xff3c3e44));
        g.fillPath (ticks);
    }

    for (int i = 0; i <= 10; ++i)
    {
        const auto a = juce::degreesToRadians (Layout::startAngle + 27.0f * (float) i);
        const auto p = c + juce::Point<float> (std::sin (a), -std::cos (a)) * Layout::numberRadius;
        drawPrintedText (image, juce::String (i), 10.5f, 0.0f, p.x, p.y + 4.0f);
    }
}

//==============================================================================
// The dial: a dark knurled skirt, a spun-aluminium top and a raised bar with a red pointer.
// Light and shadows stay put while the dial turns; only the dial's own features rotate.

struct DialGeometry
{
    static constexpr float skirtRadius = Layout::knobDialRadius;
    static constexpr float topRadius = 99.0f;
    static constexpr float barHalfWidth = 15.0f;
    static constexpr float barRadius = 95.5f;
    static constexpr float pointerDistance = 74.0f;
    static constexpr float pointerRadius = 6.5f;
    static constexpr float barHeight = 4.0f;   // how far the bar's shadow falls, in pixels
};

float pointerAngleForFrame (int frame)
{
    return Layout::startAngle + (float) frame * (Layout::endAngle - Layout::startAngle) / (float) (Layout::numFrames - 1);
}

// Distance to the bar's outline (negative inside), at a point relative to the dial's centre.
float barDistance (float dx, float dy, float sinA, float cosA)
{
    const auto across = std::abs (dx * cosA + dy * sinA);
    return std::max (across - DialGeometry::barHalfWidth, std::hypot (dx, dy) - DialGeometry::barRadius);
}

Rgba dialColour (float dx, float dy, float angleDegrees)
{
    const auto d = std::hypot (dx, dy);

    if (d > DialGeometry::skirtRadius)
        return {};

    const auto a = juce::degreesToRadians (angleDegrees);
    const auto sinA = std::sin (a), cosA = std::cos (a);
    const juce::Point<float> outward { dx / std::max (d, 0.001f), dy / std::max (d, 0.001f) };
    const auto theta = std::atan2 (dy, dx);

    // Skirt: a knurled cone falling away from the top to the edge.
    if (d > DialGeometry::topRadius)
    {
        const auto t = (d - DialGeometry::topRadius) / (DialGeometry::skirtRadius - DialGeometry::topRadius);
        auto n = bevelNormal (outward, 0.3f + 0.45f * t);

        // Ridges turn with the dial.
        const auto ridge = std::sin (72.0f * (theta - a));
        const Vec3 tangent { -outward.y, outward.x, 0.0f };
        n = Vec3 { n.x + tangent.x * 0.45f * ridge, n.y + tangent.y * 0.45f * ridge, n.z }.normalised();

        auto c = Rgba { 52.0f, 52.0f, 56.0f, 1.0f }.scaled (lambertFactor (n)).plus (55.0f * specular (n, 20.0f));

        // Rounded outer lip and a dark line where the skirt meets the top.
        c = c.scaled (1.0f - 0.45f * smoothstep (DialGeometry::skirtRadius - 2.5f, DialGeometry::skirtRadius, d));
        c = c.scaled (0.6f + 0.4f * smoothstep (DialGeometry::topRadius, DialGeometry::topRadius + 1.2f, d));
        return c;
    }

    // Top: spun aluminium with fixed fan-shaped reflections and fine concentric turning marks.
    const auto lightAngle = std::atan2 (lightDir.y, lightDir.x);
    auto v = 196.0f + 20.0f * std::cos (2.0f * (theta - lightAngle)) + 8.0f * std::cos (4.0f * (theta - lightAngle) + 0.6f);
    v += 7.0f * (valueNoise (d * 1.7f, 0.5f, 811u) - 0.5f) + 3.0f * (valueNoise (d * 6.0f, 2.5f, 812u) - 0.5f);
    Rgba c { v - 1.0f, v, v + 2.0f, 1.0f };

    // Chamfer around the top's edge.
    if (d > DialGeometry::topRadius - 2.5f)
    {
        const auto n = bevelNormal (outward, 0.55f);
        c = c.scaled (lambertFactor (n)).plus (60.0f * specular (n, 20.0f));
    }

    // The bar's shadow on the top.
    const auto shadowD = barDistance (dx - 0.6f * DialGeometry::barHeight, dy - DialGeometry::barHeight, sinA, cosA);
    c = c.scaled (1.0f - 0.42f * (1.0f - smoothstep (-2.5f, 5.0f, shadowD)));

    // The bar itself.
    const auto along = dx * sinA - dy * cosA;          // towards the pointer
    const auto across = dx * cosA + dy * sinA;         // to the pointer's right
    const auto barD = barDistance (dx, dy, sinA, cosA);

    if (barD < 0.0f)
    {
        // Flat top with rounded shoulders along both long sides; brushed along its length.
        const auto shoulder = smoothstep (DialGeometry::barHalfWidth - 5.0f, DialGeometry::barHalfWidth, std::abs (across));
        const auto side = across < 0.0f ? -1.0f : 1.0f;
        const Vec3 acrossDir { cosA * side, sinA * side, 0.0f };
        const auto n = bevelNormal ({ acrossDir.x, acrossDir.y }, 0.75f * shoulder);

        // End faces where the bar meets the skirt.
        const auto endShade = smoothstep (DialGeometry::barRadius - 2.0f, DialGeometry::barRadius, d);
        const auto endN = bevelNormal (outward, 0.6f * endShade);
        const auto nn = Vec3 { n.x + endN.x, n.y + endN.y, n.z + endN.z }.normalised();

        const auto brushed = 9.0f * (valueNoise (along / 28.0f, across * 1.2f + 40.0f, 813u) - 0.5f)
                           + 3.0f * (valueNoise (along / 4.0f, across * 1.2f, 814u) - 0.5f);
        const auto sheen = 14.0f * std::cos (2.0f * (a - lightAngle));
        auto bar = Rgba { 212.0f + brushed + sheen, 213.0f + brushed + sheen, 216.0f + brushed + sheen, 1.0f };
        bar = bar.scaled (lambertFactor (nn)).plus (65.0f * specular (nn, 26.0f));
        bar = bar.scaled (1.0f - 0.35f * smoothstep (-1.0f, 0.0f, barD));

        // Red pointer: a painted cup near the end of the bar.
        const auto pdx = along - DialGeometry::pointerDistance, pdy = across;
        const auto pd = std::hypot (pdx, pdy);

        if (pd < DialGeometry::pointerRadius + 1.2f)
        {
            // Screen-space offset of the sample from the pointer's centre.
            const auto sx = pdx * sinA + pdy * cosA, sy = -pdx * cosA + pdy * sinA;
            const juce::Point<float> pointerOut { sx / std::max (pd, 0.001f), sy / std::max (pd, 0.001f) };

            if (pd < DialGeometry::pointerRadius)
            {
                // Concave: lit on the side away from the light.
                const auto rn = pd / DialGeometry::pointerRadius;
                const auto pn = bevelNormal ({ -pointerOut.x, -pointerOut.y }, 0.5f * rn * rn);
                bar = Rgba { 214.0f, 30.0f, 38.0f, 1.0f }.scaled (lambertFactor (pn)).plus (90.0f * specular (pn, 40.0f));
            }
            else
            {
                // Thin dark rim where the paint meets the metal.
                bar = bar.scaled (0.55f + 0.45f * smoothstep (DialGeometry::pointerRadius, DialGeometry::pointerRadius + 1.2f, pd));
            }
        }

        c = bar;
    }

    return c;
}

// Draws the dial, turned to the given angle, over a copy of the background's knob square.
// Pixels whose centre lies farther than knobCoverRadius from the centre are never touched.
juce::Image renderKnobFrame (const juce::Image& base, float angleDegrees)
{
    auto frame = base.createCopy();
    constexpr int samples = 4;
    const auto centre = (float) base.getWidth() * 0.5f;

    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < frame.getHeight(); ++y)
    {
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto px = (float) x + 0.5f - centre, py = (float) y + 0.5f - centre;

            if (px * px + py * py > Layout::knobCoverRadius * Layout::knobCoverRadius)
                continue;

            float r = 0, g = 0, b = 0, a = 0;

            for (int sy = 0; sy < samples; ++sy)
            {
                for (int sx = 0; sx < samples; ++sx)
                {
                    const auto c = dialColour ((float) x + ((float) sx + 0.5f) / samples - centre,
                                               (float) y + ((float) sy + 0.5f) / samples - centre, angleDegrees);
                    r += c.r * c.a; g += c.g * c.a; b += c.b * c.a; a += c.a;
                }
            }

            constexpr float n = samples * samples;
            r /= n; g /= n; b /= n; a /= n;
            layOver (data, x, y, r, g, b, a);
        }
    }

    return frame;
}

//==============================================================================
// The three pictures.

juce::Image renderBackground()
{
    juce::Image image (juce::Image::ARGB, Layout::width, Layout::height, true, juce::SoftwareImageType());

    drawWood (image);
    drawFaceplate (image);
    drawGrille (image, Layout::grilleLeft);
    drawGrille (image, Layout::grilleRight);
    drawKnobWell (image);
    drawScale (image);
    drawLogo (image);
    drawNamePlate (image);
    drawLampSocket (image);
    drawLampLens (image, false, Layout::lampSocket.getPosition());
    drawLegends (image);
    drawScrew (image, Layout::screwLeft, 6.5f, 0.3f);
    drawScrew (image, Layout::screwRight, 6.5f, 1.2f);

    // The dial at its resting position, so the picture is complete on its own.
    const auto square = image.getClippedImage (Layout::knobSquare).createCopy();
    const auto dial = renderKnobFrame (square, pointerAngleForFrame (0));
    juce::Graphics (image).drawImageAt (dial, Layout::knobSquare.getX(), Layout::knobSquare.getY());

    return image;
}

juce::Image renderKnobStrip (const juce::Image& background)
{
    const auto square = background.getClippedImage (Layout::knobSquare).createCopy();
    const auto size = Layout::knobSquare.getWidth();
    juce::Image strip (juce::Image::ARGB, size, size * Layout::numFrames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);

    for (int frame = 0; frame < Layout::numFrames; ++frame)
        g.drawImageAt (renderKnobFrame (square, pointerAngleForFrame (frame)), 0, frame * size);

    return strip;
}

juce::Image renderLitLamp (const juce::Image& background)
{
    auto lamp = background.getClippedImage (Layout::lampSocket).createCopy();
    drawLampLens (lamp, true, { 0, 0 });
    return lamp;
}

//==============================================================================
// Writing and checking.

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    out.flush();
    std::cout << file.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight()
              << ", " << out.getPosition() << " bytes\n";
    return true;
}

int generate (const juce::File& folder)
{
    if (! folder.createDirectory())
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto background = renderBackground();
    const bool ok = writePng (background, folder.getChildFile ("background.png"))
                 && writePng (renderKnobStrip (background), folder.getChildFile ("knob.png"))
                 && writePng (renderLitLamp (background), folder.getChildFile ("lamp.png"));
    return ok ? 0 : 1;
}

struct CheckReport
{
    int failures = 0;

    void expect (bool condition, const juce::String& what)
    {
        std::cout << (condition ? "  ok    " : "  FAIL  ") << what << "\n";
        failures += condition ? 0 : 1;
    }
};

// Bit depth and colour type straight from the file's header chunk.
bool isEightBitRgba (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && bytes.getSize() > 26
        && static_cast<const juce::uint8*> (bytes.getData())[24] == 8
        && static_cast<const juce::uint8*> (bytes.getData())[25] == 6;
}

int countNonOpaque (const juce::Image& image)
{
    int count = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += data.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;

    return count;
}

juce::String describe (juce::Colour c)
{
    return juce::String (c.getRed()) + "," + juce::String (c.getGreen()) + "," + juce::String (c.getBlue());
}

// Angle (clockwise from up) of the red pointer's centroid in one knob frame.
float measuredPointerAngle (const juce::Image::BitmapData& data, int top, int size)
{
    double sx = 0, sy = 0;
    int count = 0;

    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const auto c = data.getPixelColour (x, top + y);

            if (c.getRed() > 120 && c.getRed() - c.getGreen() > 90 && c.getRed() - c.getBlue() > 80)
            {
                sx += x + 0.5 - size * 0.5;
                sy += y + 0.5 - size * 0.5;
                ++count;
            }
        }
    }

    if (count == 0)
        return 1000.0f;

    return (float) juce::radiansToDegrees (std::atan2 (sx / count, -sy / count));
}

int check (const juce::File& folder)
{
    CheckReport report;
    const auto bgFile = folder.getChildFile ("background.png");
    const auto knobFile = folder.getChildFile ("knob.png");
    const auto lampFile = folder.getChildFile ("lamp.png");

    const auto background = juce::ImageFileFormat::loadFrom (bgFile);
    const auto knob = juce::ImageFileFormat::loadFrom (knobFile);
    const auto lamp = juce::ImageFileFormat::loadFrom (lampFile);

    report.expect (background.isValid() && knob.isValid() && lamp.isValid(), "all three pictures load");

    if (! (background.isValid() && knob.isValid() && lamp.isValid()))
        return 1;

    const auto size = Layout::knobSquare.getWidth();

    report.expect (background.getWidth() == Layout::width && background.getHeight() == Layout::height,
                   "background is " + juce::String (background.getWidth()) + " x " + juce::String (background.getHeight()));
    report.expect (knob.getWidth() == size && knob.getHeight() == size * Layout::numFrames,
                   "knob strip is " + juce::String (knob.getWidth()) + " x " + juce::String (knob.getHeight()));
    report.expect (lamp.getWidth() == Layout::lampSocket.getWidth() && lamp.getHeight() == Layout::lampSocket.getHeight(),
                   "lamp is " + juce::String (lamp.getWidth()) + " x " + juce::String (lamp.getHeight()));

    for (const auto& f : { bgFile, knobFile, lampFile })
        report.expect (isEightBitRgba (f), f.getFileName() + " is 8-bit RGBA");

    report.expect (countNonOpaque (background) == 0, "background: every pixel opaque");
    report.expect (countNonOpaque (knob) == 0, "knob: every pixel opaque");
    report.expect (countNonOpaque (lamp) == 0, "lamp: every pixel opaque");

    if (report.failures > 0)
        return 1;

    const juce::Image::BitmapData bg (background, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData kn (knob, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData lp (lamp, juce::Image::BitmapData::readOnly);

    // Knob frames: identical to the background outside the dial's radius.
    int outsidePixels = 0, outsideMismatches = 0, framesDifferingInside = 0;
    float worstAngleError = 0.0f;
    const auto half = (float) size * 0.5f;

    for (int frame = 0; frame < Layout::numFrames; ++frame)
    {
        bool differsInside = false;

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const auto px = (float) x + 0.5f - half, py = (float) y + 0.5f - half;
                const auto framePixel = kn.getPixelColour (x, frame * size + y);
                const auto bgPixel = bg.getPixelColour (Layout::knobSquare.getX() + x, Layout::knobSquare.getY() + y);

                if (px * px + py * py > Layout::knobCoverRadius * Layout::knobCoverRadius)
                {
                    ++outsidePixels;
                    outsideMismatches += framePixel == bgPixel ? 0 : 1;
                }
                else if (frame > 0 && framePixel != kn.getPixelColour (x, y))
                {
                    differsInside = true;
                }
            }
        }

        framesDifferingInside += differsInside ? 1 : 0;
        const auto error = std::abs (measuredPointerAngle (kn, frame * size, size) - pointerAngleForFrame (frame));
        worstAngleError = std::max (worstAngleError, error);
    }

    report.expect (outsideMismatches == 0,
                   "knob: " + juce::String (outsidePixels) + " pixels outside radius 117 over 64 frames, "
                   + juce::String (outsideMismatches) + " differ from the background");
    report.expect (framesDifferingInside == Layout::numFrames - 1,
                   "knob: frames 1..63 each differ from frame 0 inside the dial (" + juce::String (framesDifferingInside) + ")");
    report.expect (worstAngleError < 1.5f,
                   "knob: red pointer within " + juce::String (worstAngleError, 2) + " degrees of -135 + k * 270/63");

    // Lamp: the outer 6-pixel ring is the background's socket frame.
    int ringPixels = 0, ringMismatches = 0, innerDiffering = 0;

    for (int y = 0; y < lamp.getHeight(); ++y)
    {
        for (int x = 0; x < lamp.getWidth(); ++x)
        {
            const bool inRing = x < Layout::lampFrame || y < Layout::lampFrame
                             || x >= lamp.getWidth() - Layout::lampFrame || y >= lamp.getHeight() - Layout::lampFrame;
            const auto bgPixel = bg.getPixelColour (Layout::lampSocket.getX() + x, Layout::lampSocket.getY() + y);
            const auto lampPixel = lp.getPixelColour (x, y);

            if (inRing)
            {
                ++ringPixels;
                ringMismatches += lampPixel == bgPixel ? 0 : 1;
            }
            else
            {
                innerDiffering += lampPixel == bgPixel ? 0 : 1;
            }
        }
    }

    report.expect (ringMismatches == 0,
                   "lamp: " + juce::String (ringPixels) + " ring pixels, " + juce::String (ringMismatches) + " differ from the background");
    report.expect (innerDiffering > 38 * 38 * 9 / 10,
                   "lamp: " + juce::String (innerDiffering) + " of 1444 inner pixels lit differently from the background");

    std::cout << "  info  unlit lamp centre " << describe (bg.getPixelColour (Layout::lampSocket.getX() + 25, Layout::lampSocket.getY() + 25))
              << ", lit lamp centre " << describe (lp.getPixelColour (25, 25)) << "\n";

    std::cout << (report.failures == 0 ? "all checks passed\n" : "checks FAILED\n");
    return report.failures == 0 ? 0 : 1;
}

// The editor's look at a glance: the background with one knob frame and the lit lamp on it.
int preview (const juce::File& folder, const juce::File& output, int frame)
{
    auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile ("background.png")).createCopy();
    const auto knob = juce::ImageFileFormat::loadFrom (folder.getChildFile ("knob.png"));
    const auto lamp = juce::ImageFileFormat::loadFrom (folder.getChildFile ("lamp.png"));

    if (! image.isValid() || ! knob.isValid() || ! lamp.isValid())
    {
        std::cerr << "could not load the pictures from " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto size = knob.getWidth();
    frame = std::clamp (frame, 0, knob.getHeight() / size - 1);
    juce::Graphics g (image);
    g.drawImage (knob, Layout::knobSquare.getX(), Layout::knobSquare.getY(), size, size, 0, frame * size, size, size);
    g.drawImageAt (lamp, Layout::lampSocket.getX(), Layout::lampSocket.getY());
    return writePng (image, output) ? 0 : 1;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc == 3 && juce::String (argv[1]) == "--check")
        return check (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    if ((argc == 4 || argc == 5) && juce::String (argv[1]) == "--preview")
        return preview (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]),
                        juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]),
                        argc == 5 ? juce::String (argv[4]).getIntValue() : 20);

    if (argc == 2)
        return generate (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    std::cerr << "usage: TavimoreArtwork <folder>\n"
                 "       TavimoreArtwork --check <folder>\n"
                 "       TavimoreArtwork --preview <folder> <output.png> [frame]\n";
    return 2;
}
