#include "Knob.h"

#include "KnobFrames.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace Artwork
{

//==============================================================================
// The knob's recess and the scale around it.

static Rgba knobWellColour (float x, float y, float pixel)
{
    const auto c = Layout::knobCentre;
    const auto dx = x - c.x, dy = y - c.y;
    const auto d = std::hypot (dx, dy);

    if (d > Layout::wellRimRadius + 0.5f * pixel)
        return {};

    const auto coverage = clamp01 ((Layout::wellRimRadius + 0.5f * pixel - d) / pixel);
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

void drawKnobWell (Canvas& canvas)
{
    const auto r = Layout::wellRimRadius + 2.0f;
    const auto c = Layout::knobCentre;

    {
        // Soft darkening of the plate around the rim.
        juce::Graphics g (canvas.image);
        juce::Path rim;
        rim.addEllipse (c.x - r, c.y - r, r * 2, r * 2);
        dropShadow (g, canvas, rim, juce::Colours::white.withAlpha (0.6f), 4, { 1, 1 });
        dropShadow (g, canvas, rim, juce::Colours::black.withAlpha (0.25f), 4, { -1, -1 });
    }

    const auto pixel = canvas.pixel();
    shadeArea (canvas, juce::Rectangle<float> (c.x - r, c.y - r, r * 2, r * 2).getSmallestIntegerContainer(), 3,
               [pixel] (float x, float y) { return knobWellColour (x, y, pixel); });
}

void drawScale (Canvas& canvas)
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
    ticks = canvas.toPixels (ticks);

    {
        juce::Graphics g (canvas.image);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillPath (ticks, juce::AffineTransform::translation (0.0f, 0.8f * (float) canvas.scale));
        g.setColour (juce::Colour (0xff3c3e44));
        g.fillPath (ticks);
    }

    for (int i = 0; i <= 10; ++i)
    {
        const auto a = juce::degreesToRadians (Layout::startAngle + 27.0f * (float) i);
        const auto p = c + juce::Point<float> (std::sin (a), -std::cos (a)) * Layout::numberRadius;
        drawPrintedText (canvas, juce::String (i), 10.5f, 0.0f, p.x, p.y + 4.0f);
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
    static constexpr float barHeight = 4.0f;   // how far the bar's shadow falls, in units
    static constexpr int ridges = 72;          // knurls around the skirt
};

// Seven frames turn the dial by 30 degrees, exactly six of its ridges: the skirt looks the same
// every seventh frame.
constexpr int skirtCycle = 7;
static_assert ((Layout::endAngle - Layout::startAngle) * skirtCycle * DialGeometry::ridges
               == 360.0f * 6.0f * (float) (Layout::numFrames - 1));

float pointerAngleForFrame (int frame)
{
    return Layout::startAngle + (float) frame * (Layout::endAngle - Layout::startAngle) / (float) (Layout::numFrames - 1);
}

// Distance to the bar's outline (negative inside), at a point relative to the dial's centre.
static float barDistance (float dx, float dy, float sinA, float cosA)
{
    const auto across = std::abs (dx * cosA + dy * sinA);
    return std::max (across - DialGeometry::barHalfWidth, std::hypot (dx, dy) - DialGeometry::barRadius);
}

static Rgba dialColour (float dx, float dy, float angleDegrees, bool withBar)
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
        const auto ridge = std::sin ((float) DialGeometry::ridges * (theta - a));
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

    if (! withBar)
        return c;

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

Canvas renderKnobFrame (const Canvas& square, float angleDegrees, bool withBar)
{
    Canvas frame (square.image.createCopy(), square.scale);
    const auto samples = samplesPerPixel (4, square.scale);
    const auto scale = (float) square.scale;
    const auto centre = (float) square.image.getWidth() * 0.5f;
    const auto n = (float) (samples * samples);

    juce::Image::BitmapData data (frame.image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < frame.image.getHeight(); ++y)
    {
        for (int x = 0; x < frame.image.getWidth(); ++x)
        {
            const auto px = ((float) x + 0.5f - centre) / scale, py = ((float) y + 0.5f - centre) / scale;

            if (px * px + py * py > Layout::knobCoverRadius * Layout::knobCoverRadius)
                continue;

            float r = 0, g = 0, b = 0, a = 0;

            for (int sy = 0; sy < samples; ++sy)
            {
                for (int sx = 0; sx < samples; ++sx)
                {
                    const auto c = dialColour (((float) x + ((float) sx + 0.5f) / (float) samples - centre) / scale,
                                               ((float) y + ((float) sy + 0.5f) / (float) samples - centre) / scale, angleDegrees, withBar);
                    r += c.r * c.a; g += c.g * c.a; b += c.b * c.a; a += c.a;
                }
            }

            r /= n; g /= n; b /= n; a /= n;
            layOver (data, x, y, r, g, b, a);
        }
    }

    return frame;
}

std::vector<juce::Image> renderKnobFrames (const Canvas& background)
{
    const Canvas square (background.image.getClippedImage (background.toPixels (Layout::knobSquare)).createCopy(),
                         background.scale);
    std::vector<juce::Image> frames ((size_t) Layout::numFrames);

    // Frames are independent: share them out between the cores (at most two, the machine's
    // own), each worker with its own copy of the square.
    const auto workers = std::clamp ((int) std::thread::hardware_concurrency(), 1, 2);
    std::vector<Canvas> squares;

    for (int i = 0; i < workers; ++i)
        squares.emplace_back (square.image.createCopy(), square.scale);

    std::atomic<int> next { 0 };
    auto work = [&] (const Canvas& own)
    {
        for (int f; (f = next++) < Layout::numFrames;)
            frames[(size_t) f] = renderKnobFrame (own, pointerAngleForFrame (f)).image;
    };

    std::vector<std::thread> threads;

    for (int i = 1; i < workers; ++i)
        threads.emplace_back (work, std::cref (squares[(size_t) i]));

    work (squares[0]);

    for (auto& t : threads)
        t.join();

    return frames;
}

juce::MemoryBlock packKnobFrames (const Canvas& background, const std::vector<juce::Image>& frames)
{
    const Canvas square (background.image.getClippedImage (background.toPixels (Layout::knobSquare)).createCopy(),
                         background.scale);
    const auto size = square.image.getWidth();
    KnobFrames::Writer writer (size);

    // The background shows the dial with its bar at frame 0; first take the bar away.
    const auto bare = renderKnobFrame (square, pointerAngleForFrame (0), false).image;
    const auto withoutBar = writer.addPatch (square.image, bare);

    // Then the skirt: every pixel wholly outside the top, from one of the first seven frames.
    const auto centre = (float) size * 0.5f, scale = (float) background.scale;
    const auto skirtStart = DialGeometry::topRadius + 1.0f;
    std::vector<juce::Image> skirts;
    std::vector<int> skirtPatches;

    for (int j = 0; j < skirtCycle; ++j)
    {
        auto skirt = bare.createCopy();
        {
            juce::Image::BitmapData out (skirt, juce::Image::BitmapData::readWrite);
            const juce::Image::BitmapData frame (frames[(size_t) j], juce::Image::BitmapData::readOnly);

            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (const auto px = ((float) x + 0.5f - centre) / scale, py = ((float) y + 0.5f - centre) / scale;
                        px * px + py * py > skirtStart * skirtStart)
                        out.setPixelColour (x, y, frame.getPixelColour (x, y));
        }

        skirtPatches.push_back (writer.addPatch (bare, skirt));
        skirts.push_back (skirt);
    }

    // Last, each frame's own pixels: its bar and the few the skirt's rounding changes.
    for (size_t k = 0; k < frames.size(); ++k)
    {
        const auto j = k % (size_t) skirtCycle;
        writer.addFrame ({ withoutBar, skirtPatches[j], writer.addPatch (skirts[j], frames[k]) });
    }

    return writer.build();
}

} // namespace Artwork
