#pragma once

// What every part of the artwork is made with: maths, light, colours, seeded noise, the
// supersampled per-pixel shading, signed distances and bevels, wood, relief and printed text.
//
// Everything is described in window units. A Canvas says how many of its pixels make one unit,
// so the same geometry gives the 1x pictures and the 2x ones.

#include "Layout.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

namespace Artwork
{

//==============================================================================
// Small maths helpers.

constexpr float pi = 3.14159265358979f;

float clamp01 (float x);
float lerp (float a, float b, float t);
float smoothstep (float e0, float e1, float x);

struct Vec3
{
    float x, y, z;

    Vec3 normalised() const;
    float dot (Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
};

// One light for every part: from the upper left, fairly high.
extern const Vec3 lightDir;
extern const Vec3 halfVec;

// Brightness factor of a surface with normal n, relative to a flat surface (1.0 when flat).
float lambertFactor (Vec3 n);
float specular (Vec3 n, float shininess);

// A straight-alpha colour with channels in 0..255 and alpha in 0..1.
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0;

    static Rgba grey (float v, float a = 1.0f)           { return { v, v, v, a }; }

    Rgba scaled (float f) const                           { return { r * f, g * f, b * f, a }; }
    Rgba plus (float v) const                             { return { r + v, g + v, b + v, a }; }
    Rgba withAlpha (float na) const                       { return { r, g, b, na }; }
    Rgba mixedWith (const Rgba& o, float t) const
    {
        return { lerp (r, o.r, t), lerp (g, o.g, t), lerp (b, o.b, t), lerp (a, o.a, t) };
    }
};

// Lays a premultiplied colour (channels 0 to 255, coverage a) over an opaque pixel.
void layOver (juce::Image::BitmapData& data, int x, int y, float r, float g, float b, float a);

//==============================================================================
// Seeded value noise.

float hashToUnit (int x, int y, std::uint32_t seed);
float valueNoise (float x, float y, std::uint32_t seed);
float fbm (float x, float y, std::uint32_t seed, int octaves);   // roughly 0..1

//==============================================================================
// A picture being drawn, and how many of its pixels along each axis make one window unit.

struct Canvas
{
    juce::Image image;
    int scale = 1;

    Canvas (int widthInUnits, int heightInUnits, int pixelsPerUnit);
    Canvas (juce::Image pixels, int pixelsPerUnit) : image (std::move (pixels)), scale (pixelsPerUnit) {}

    // The size of one of this picture's pixels, in units.
    float pixel() const                                            { return 1.0f / (float) scale; }
    juce::Rectangle<int> toPixels (juce::Rectangle<int> units) const { return units * scale; }
    juce::Path toPixels (const juce::Path& units) const;
};

//==============================================================================
// Per-pixel rendering with supersampling. The shader gets a sample's position in units and
// returns a straight-alpha colour; each pixel's average is laid over the picture.
// samplesPerAxis is for a 1x pixel: a denser canvas takes proportionally fewer per pixel.

using Shader = std::function<Rgba (float x, float y)>;

int samplesPerPixel (int samplesPerAxis, int scale);
void shadeArea (Canvas&, juce::Rectangle<int> unitArea, int samplesPerAxis, const Shader&);

//==============================================================================
// Signed distances (negative inside), edges and bevels.

float roundedRectDistance (juce::Rectangle<float> r, float corner, float x, float y);

// Outward direction of a rounded rectangle's edge nearest to (x, y).
juce::Point<float> roundedRectOutward (juce::Rectangle<float> r, float corner, float x, float y);

// Normal of a bevel that slopes down toward 'outward' with the given steepness (0 flat, 1 vertical).
Vec3 bevelNormal (juce::Point<float> outward, float steepness);

// Coverage of a shape at signed distance d (units), antialiased over one pixel of the canvas.
inline float edgeCoverage (float d, float pixel) { return clamp01 (0.5f - d / pixel); }

//==============================================================================
// Materials and effects.

// The wooden desk the unit lies on.
Rgba woodColour (float x, float y);

// A soft shadow (or glow) of a shape given in units; radius and offset are in units too.
void dropShadow (juce::Graphics&, const Canvas&, const juce::Path& units, juce::Colour,
                 int radius, juce::Point<int> offset);

// Raised (embossed) or sunk (engraved) shape in a textured surface.
void drawRelief (Canvas&, const juce::Path& units, bool raised, float faceBrightening);

juce::Font artworkFont (const juce::String& family, float height, bool bold, float tracking);

// Outline of a line of text, horizontally centred on centreX with its baseline at baselineY.
juce::Path textPath (const juce::Font&, const juce::String& text, float centreX, float baselineY);

// Printed legend: dark bold letters with a faint light edge below.
void drawPrintedText (Canvas&, const juce::String& text, float size, float tracking,
                      float centreX, float baselineY);

} // namespace Artwork
