/*
 * Shared shading toolkit for the artwork. It holds scalar helpers, a fixed light with diffuse and
 * specular terms scaled so that flat surfaces keep their base colour, and repeatable hash noise
 * with fractal sums of it. Canvas keeps an image at a whole number of pixels per unit and scales
 * paths into it. shadeArea samples a colour function several times per pixel and composites the
 * average with layOver. The rest covers rounded-rectangle distances and bevel normals, the wood
 * texture, and Graphics helpers for shadows, relief and printed text. Shader colours use 0–255
 * channels with a separate alpha, and composited pixels are always left opaque.
 */
#include "Materials.h"

#include <algorithm>
#include <cmath>

namespace Artwork
{

float clamp01 (float x)                       { return std::clamp (x, 0.0f, 1.0f); }
float lerp (float a, float b, float t)        { return a + (b - a) * t; }
float smoothstep (float e0, float e1, float x)
{
    // Cubic ease between the two edges, clamped outside them: smoothstep (0, 4, 2) gives t = 0.5
    // and returns 0.5.
    const auto t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

Vec3 Vec3::normalised() const
{
    const auto len = std::sqrt (x * x + y * y + z * z);
    return { x / len, y / len, z / len };
}

const Vec3 lightDir = Vec3 { -0.45f, -0.62f, 0.64f }.normalised();
// Halfway between the light and a viewer looking straight down (0, 0, 1); used for the specular
// highlight.
const Vec3 halfVec  = Vec3 { lightDir.x, lightDir.y, lightDir.z + 1.0f }.normalised();

float lambertFactor (Vec3 n)
{
    constexpr float ambient = 0.35f;
    // flat is the factor that an upward normal (0, 0, 1) would get. Dividing by it makes flat
    // surfaces return 1, so base colours show as given. The light's normalised z is about 0.64, so
    // flat is about 0.77, and a normal facing away from the light gets 0.35 / 0.77, about 0.46.
    const auto flat = ambient + (1.0f - ambient) * lightDir.z;
    return (ambient + (1.0f - ambient) * std::max (0.0f, n.dot (lightDir))) / flat;
}

float specular (Vec3 n, float shininess)
{
    return std::pow (std::max (0.0f, n.dot (halfVec)), shininess);
}

// Rounds the value and clamps it to 0–255.
static juce::uint8 toByte (float v)   { return (juce::uint8) std::clamp ((int) std::lround (v), 0, 255); }

// r, g and b arrive already multiplied by a, so each channel is src + under × (1 − a). For
// example, a = 0.5 and r = 100 over a red of 200 gives 200.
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

float hashToUnit (int x, int y, std::uint32_t seed)
{
    // Mixes the seed, x and y into 32 bits. The same inputs always give the same value, so renders
    // repeat exactly, on whichever thread they run.
    std::uint32_t h = seed * 0x9E3779B9u;
    h ^= (std::uint32_t) x * 0x85EBCA6Bu;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= (std::uint32_t) y * 0xC2B2AE35u;
    h = (h ^ (h >> 13)) * 0x297A2D39u;
    h ^= h >> 16;
    // The low 24 bits divided by 2^24 − 1 give a value from 0 to 1 inclusive.
    return (float) (h & 0xFFFFFFu) / 16777215.0f;
}

float valueNoise (float x, float y, std::uint32_t seed)
{
    // Floor, not truncation, so cells stay continuous across negative coordinates. The four corner
    // hashes are blended with smoothstep weights.
    const auto x0 = (int) std::floor (x), y0 = (int) std::floor (y);
    const auto fx = x - (float) x0, fy = y - (float) y0;
    const auto sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const auto top    = lerp (hashToUnit (x0, y0, seed),     hashToUnit (x0 + 1, y0, seed),     sx);
    const auto bottom = lerp (hashToUnit (x0, y0 + 1, seed), hashToUnit (x0 + 1, y0 + 1, seed), sx);
    return lerp (top, bottom, sy);
}

float fbm (float x, float y, std::uint32_t seed, int octaves)
{
    // Each octave uses 2.03 times the frequency, half the amplitude and a seed 101 higher.
    // Dividing by the summed amplitudes keeps the result from 0 to 1; with 3 octaves the weights
    // 0.5, 0.25 and 0.125 are divided by 0.875.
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

Canvas::Canvas (int widthInUnits, int heightInUnits, int pixelsPerUnit)
    : image (juce::Image::ARGB, widthInUnits * pixelsPerUnit, heightInUnits * pixelsPerUnit, true,
             juce::SoftwareImageType()),
      scale (pixelsPerUnit)
{
}

juce::Path Canvas::toPixels (const juce::Path& units) const
{
    auto pixels = units;

    if (scale != 1)
        pixels.applyTransform (juce::AffineTransform::scale ((float) scale));

    return pixels;
}

int samplesPerPixel (int samplesPerAxis, int scale)
{
    // The sample count per axis is samplesPerAxis divided by scale, rounded up, and at least 1.
    // For 3 samples, scale 2 gives 2 per axis and scale 4 gives 1.
    return std::max (1, (samplesPerAxis + scale - 1) / scale);
}

void shadeArea (Canvas& canvas, juce::Rectangle<int> unitArea, int samplesPerAxis, const Shader& shader)
{
    // The unit area is converted to pixels and clipped to the image.
    const auto area = canvas.toPixels (unitArea).getIntersection (canvas.image.getBounds());
    const auto samples = samplesPerPixel (samplesPerAxis, canvas.scale);
    const auto scale = (float) canvas.scale;
    juce::Image::BitmapData data (canvas.image, juce::Image::BitmapData::readWrite);
    const auto n = (float) (samples * samples);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            float r = 0, g = 0, b = 0, a = 0;

            for (int sy = 0; sy < samples; ++sy)
            {
                for (int sx = 0; sx < samples; ++sx)
                {
                    // Samples sit at the centres of a samples × samples grid inside the pixel,
                    // converted back to units.
                    const auto c = shader (((float) x + ((float) sx + 0.5f) / (float) samples) / scale,
                                           ((float) y + ((float) sy + 0.5f) / (float) samples) / scale);
                    // Colours are accumulated premultiplied. The average divides by every sample,
                    // transparent ones included, so edge pixels get partial alpha in the form
                    // layOver expects.
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }

            r /= n; g /= n; b /= n; a /= n;

            // Pixels with no coverage are left untouched.
            if (a <= 0.0f)
                continue;

            layOver (data, x, y, r, g, b, a);
        }
    }
}

//==============================================================================

float roundedRectDistance (juce::Rectangle<float> r, float corner, float x, float y)
{
    const auto qx = std::abs (x - r.getCentreX()) - (r.getWidth()  * 0.5f - corner);
    const auto qy = std::abs (y - r.getCentreY()) - (r.getHeight() * 0.5f - corner);
    const auto ox = std::max (qx, 0.0f), oy = std::max (qy, 0.0f);
    // Signed distance: negative inside (minus the depth to the nearest edge), zero on the outline,
    // positive outside. For the 50-unit lamp socket with corner 4, the point (41, 45) gives qx = 4
    // and qy = −21, so the distance is 4 + 0 − 4 = 0.
    return std::sqrt (ox * ox + oy * oy) + std::min (std::max (qx, qy), 0.0f) - corner;
}

juce::Point<float> roundedRectOutward (juce::Rectangle<float> r, float corner, float x, float y)
{
    constexpr float e = 0.25f;
    const auto dx = roundedRectDistance (r, corner, x + e, y) - roundedRectDistance (r, corner, x - e, y);
    // A central difference with a step of 0.25 units approximates the gradient. Where it vanishes,
    // as at the exact centre, the result is a zero point.
    const auto dy = roundedRectDistance (r, corner, x, y + e) - roundedRectDistance (r, corner, x, y - e);
    const auto len = std::sqrt (dx * dx + dy * dy);
    return len > 0.0f ? juce::Point<float> (dx / len, dy / len) : juce::Point<float>();
}

Vec3 bevelNormal (juce::Point<float> outward, float steepness)
{
    // Steepness 0 points straight up and 1 lies flat along 'outward'; 0.5 tilts the normal by 45°.
    // Negative values tilt it against 'outward'.
    const auto s = std::sin (steepness * pi * 0.5f), c = std::cos (steepness * pi * 0.5f);
    return Vec3 { outward.x * s, outward.y * s, c }.normalised();
}

//==============================================================================

Rgba woodColour (float x, float y)
{
    constexpr float plankHeight = 104.0f;
    // Boards are 104 units tall, shifted up by 41 units. Each board gets its own seed, and inPlank
    // runs from 0 to 104 within it.
    const auto plank = (int) std::floor ((y + 41.0f) / plankHeight);
    const auto seed = 7100u + (std::uint32_t) (plank + 16) * 13u;
    const auto inPlank = y + 41.0f - (float) plank * plankHeight;

    // Growth rings: stretched along the board, bent by low-frequency noise.
    const auto warp = fbm (x / 230.0f, y / 38.0f, seed, 4);
    const auto rings = (y * 1.0f + warp * 46.0f + (float) plank * 53.0f) / 8.5f
                     + 2.0f * fbm (x / 520.0f, y / 90.0f, seed + 7u, 2);
    const auto phase = rings - std::floor (rings);
    // phase is the position within one ring. The dark latewood band rises from 0.62, peaks at 0.9
    // and fades by 1.0.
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
    // The shade drops to 45% right at a seam and recovers within 1.6 units. Each board has one
    // butt joint at a hashed x between 80 and 540.
    c = c.scaled (lerp (0.45f, 1.0f, smoothstep (0.0f, 1.6f, seam)));
    const auto jointX = 80.0f + 460.0f * hashToUnit (plank, 9, 91u);
    c = c.scaled (lerp (0.5f, 1.0f, smoothstep (0.0f, 1.2f, std::abs (x - jointX))));

    return c;
}

void dropShadow (juce::Graphics& g, const Canvas& canvas, const juce::Path& units, juce::Colour colour,
                 int radius, juce::Point<int> offset)
{
    // The blur radius and offset are given in units and scaled to pixels.
    juce::DropShadow (colour, radius * canvas.scale, offset * canvas.scale).drawForPath (g, canvas.toPixels (units));
}

void drawRelief (Canvas& canvas, const juce::Path& units, bool raised, float faceBrightening)
{
    const auto shape = canvas.toPixels (units);
    // The copy is taken before the shadows are drawn, so that the face can be restored afterwards.
    const auto original = canvas.image.createCopy();
    juce::Graphics g (canvas.image);
    const auto s = canvas.scale;
    const auto lit  = raised ? juce::Point<int> (-1, -1) : juce::Point<int> (1, 1);
    const auto dark = raised ? juce::Point<int> (1, 1)   : juce::Point<int> (-1, -1);

    // Raised shapes are shaded at the lower right and lit at the upper left; sunk shapes are the
    // other way round.
    juce::DropShadow (juce::Colours::black.withAlpha (raised ? 0.5f : 0.45f), 2 * s, dark * s).drawForPath (g, shape);
    juce::DropShadow (juce::Colours::white.withAlpha (raised ? 0.7f : 0.8f), 1 * s, lit * s).drawForPath (g, shape);

    // The face keeps the surface's own texture, a shade lighter or darker.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        // Redrawing the untouched surface inside the shape wipes away the shadows that spilled
        // onto the face.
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
        outside.addRectangle (shape.getBounds().expanded (4.0f * (float) s));
        // Even-odd winding turns the outline into a rectangle with the shape cut out. Its shadow,
        // clipped to the shape and offset down and right, darkens only the inner upper-left edges.
        outside.setUsingNonZeroWinding (false);
        outside.addPath (shape);
        juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 2 * s, juce::Point<int> (1, 1) * s).drawForPath (g, outside);
    }
}

juce::Font artworkFont (const juce::String& family, float height, bool bold, float tracking)
{
    return juce::Font (juce::FontOptions (family, height, bold ? juce::Font::bold : juce::Font::plain)
                           .withKerningFactor (tracking));
}

juce::Path textPath (const juce::Font& font, const juce::String& text, float centreX, float baselineY)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, baselineY);
    const auto bounds = glyphs.getBoundingBox (0, -1, true);
    // The text is laid out from x = 0 and then moved sideways, so that its ink bounds centre on
    // centreX; the baseline stays where it was.
    glyphs.moveRangeOfGlyphs (0, -1, centreX - bounds.getCentreX(), 0.0f);

    juce::Path path;
    glyphs.createPath (path);
    return path;
}

void drawPrintedText (Canvas& canvas, const juce::String& text, float size, float tracking,
                      float centreX, float baselineY)
{
    juce::Graphics g (canvas.image);
    const auto path = canvas.toPixels (textPath (artworkFont ("DejaVu Sans", size, true, tracking), text, centreX, baselineY));
    // A pale copy 0.8 units lower shows under the dark ink, as a highlight below each stroke.
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.fillPath (path, juce::AffineTransform::translation (0.0f, 0.8f * (float) canvas.scale));
    g.setColour (juce::Colour (0xff3c3e44));
    g.fillPath (path);
}

} // namespace Artwork
