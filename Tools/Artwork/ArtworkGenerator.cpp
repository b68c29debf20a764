// Renders the editor's pictures at 1x and at 2x from the same geometry: the faceplate
// background, the 64-frame knob strip and the lit enable lamp, plus the knob frames packed
// the way the plug-in embeds them. Everything is procedural and seeded, so a re-run gives
// identical files.
//
//   TavimoreArtwork <folder>           writes background.png, knob.png, lamp.png, their _2x
//                                      versions, and knob_frames.bin, knob_frames_2x.bin
//   TavimoreArtwork --check <folder>   loads them back and verifies the layout rules the
//                                      editor relies on; exits non-zero on any failure
//   TavimoreArtwork --preview <folder> <output.png> [frame] [scale]
//                                      composes them as the editor shows them

#include "Faceplate.h"
#include "Knob.h"
#include "KnobFrames.h"
#include "Lamp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

namespace
{

using namespace Artwork;

//==============================================================================
// The pictures.

Canvas renderBackground (int scale)
{
    // The check expects this image to be Layout::width * scale by Layout::height * scale, so one
    // set of drawing calls serves both the 1x and 2x pictures.
    Canvas canvas (Layout::width, Layout::height, scale);

    // Later calls paint over earlier ones. The wood goes first, then the faceplate with its
    // shadow, and the screws last.
    drawWood (canvas);
    drawFaceplate (canvas);
    drawGrille (canvas, Layout::grilleLeft);
    drawGrille (canvas, Layout::grilleRight);
    drawKnobWell (canvas);
    drawScale (canvas);
    drawLogo (canvas);
    drawNamePlate (canvas);
    drawLampSocket (canvas);
    // The unlit lens belongs to the background. lamp.png supplies the lit version, which is laid
    // over it.
    drawLampLens (canvas, false, Layout::lampSocket.getPosition());
    drawLegends (canvas);
    drawScrew (canvas, Layout::screwLeft, 6.5f, 0.3f);
    drawScrew (canvas, Layout::screwRight, 6.5f, 1.2f);

    // The dial at its resting position, so the picture is complete on its own.
    const auto square = canvas.toPixels (Layout::knobSquare);
    // The knob square is cut from the finished background and copied, so the dial is rendered over
    // exactly the pixels it will cover. Frame 0's angle is the resting position.
    const auto dial = renderKnobFrame (Canvas (canvas.image.getClippedImage (square).createCopy(), scale),
                                       pointerAngleForFrame (0));
    juce::Graphics (canvas.image).drawImageAt (dial.image, square.getX(), square.getY());

    return canvas;
}

// Stacks the frames vertically using the first frame's width as the square size, so frame k
// occupies rows k*size to (k+1)*size-1. For example, 64 frames of 50 pixels give a 50 x 3200
// strip.
juce::Image stripOf (const std::vector<juce::Image>& frames)
{
    const auto size = frames.front().getWidth();
    juce::Image strip (juce::Image::ARGB, size, size * (int) frames.size(), true, juce::SoftwareImageType());
    juce::Graphics g (strip);

    for (size_t frame = 0; frame < frames.size(); ++frame)
        g.drawImageAt (frames[frame], 0, (int) frame * size);

    return strip;
}

// Scale 1 gets no suffix and scale 2 gets "_2x". So fileFor(folder, "knob", 2) is knob_2x.png, and
// knob_frames_2x.bin follows the same rule.
juce::String suffixFor (int scale)                       { return scale == 1 ? juce::String() : "_" + juce::String (scale) + "x"; }
juce::File fileFor (const juce::File& folder, const char* name, int scale, const char* extension = ".png")
{
    return folder.getChildFile (name + suffixFor (scale) + extension);
}

//==============================================================================
// Writing.

bool write (const juce::MemoryBlock& bytes, const juce::File& file, const juce::String& what)
{
    // Deleting first means a failed write does not leave an earlier run's file in its place.
    file.deleteFile();

    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cout << file.getFullPathName() << ": " << what << ", " << bytes.getSize() << " bytes\n";
    return true;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream out;

    // The PNG is encoded in memory so its byte count can be reported and it goes through the same
    // write path as the .bin files.
    if (! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "could not encode " << file.getFullPathName() << "\n";
        return false;
    }

    return write (out.getMemoryBlock(), file, juce::String (image.getWidth()) + " x " + juce::String (image.getHeight()));
}

int generate (const juce::File& folder)
{
    // juce::File::createDirectory also succeeds when the folder already exists, so re-running into
    // the same folder works.
    if (! folder.createDirectory())
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Each scale is rendered from scratch. Its knob frames and lit lamp are derived from that
    // scale's own background, which is what the check later compares them against, pixel for
    // pixel.
    for (int scale : { 1, 2 })
    {
        const auto start = std::chrono::steady_clock::now();
        const auto background = renderBackground (scale);
        const auto frames = renderKnobFrames (background);
        const auto lamp = renderLitLamp (background);

        // The && chain stops at the first failed write and the tool returns 1 without rendering
        // the other scale. Files already written stay in place.
        const bool ok = writePng (background.image, fileFor (folder, "background", scale))
                     && writePng (stripOf (frames), fileFor (folder, "knob", scale))
                     && writePng (lamp.image, fileFor (folder, "lamp", scale))
                     && write (packKnobFrames (background, frames), fileFor (folder, "knob_frames", scale, ".bin"),
                               juce::String (frames.size()) + " frames");

        if (! ok)
            return 1;

        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "scale " << scale << ": " << juce::String (took.count(), 1) << " s\n";
    }

    return 0;
}

//==============================================================================
// Checking.

struct CheckReport
{
    // Counts failed expectations across both scales; check() turns any nonzero count into exit
    // code 1.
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
    // In a PNG, the IHDR data follows the 8-byte signature, the 4-byte length and the 4-byte chunk
    // type. That puts bit depth at offset 24 and colour type at offset 25, and colour type 6 is
    // truecolour with alpha. The file's bytes are read because decoding would convert the pixels
    // and hide what was stored.
    return file.loadFileAsData (bytes) && bytes.getSize() > 26
        && static_cast<const juce::uint8*> (bytes.getData())[24] == 8
        && static_cast<const juce::uint8*> (bytes.getData())[25] == 6;
}

// Counts the pixels whose alpha is anything below 255.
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
    // Sums each qualifying pixel's offset from the square's centre, so dividing by count gives the
    // pointer's centroid relative to the dial centre.
    double sx = 0, sy = 0;
    int count = 0;

    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const auto c = data.getPixelColour (x, top + y);

            // A pixel counts as pointer red when red exceeds 120 and beats green by more than 90
            // and blue by more than 80.
            if (c.getRed() > 120 && c.getRed() - c.getGreen() > 90 && c.getRed() - c.getBlue() > 80)
            {
                sx += x + 0.5 - size * 0.5;
                sy += y + 0.5 - size * 0.5;
                ++count;
            }
        }
    }

    // With no red pixel found, the 1000-degree result makes the angle error far exceed the
    // 1.5-degree limit, so the check fails instead of passing unnoticed.
    if (count == 0)
        return 1000.0f;

    // atan2(x, -y) measures clockwise from straight up because image y grows downwards. A centroid
    // right of centre (x>0, y=0) gives 90, and one directly above (x=0, y<0) gives 0.
    return (float) juce::radiansToDegrees (std::atan2 (sx / count, -sy / count));
}

void checkScale (const juce::File& folder, int scale, CheckReport& report)
{
    std::cout << "scale " << scale << "\n";
    const auto bgFile = fileFor (folder, "background", scale);
    const auto knobFile = fileFor (folder, "knob", scale);
    const auto lampFile = fileFor (folder, "lamp", scale);

    const auto background = juce::ImageFileFormat::loadFrom (bgFile);
    const auto knob = juce::ImageFileFormat::loadFrom (knobFile);
    const auto lamp = juce::ImageFileFormat::loadFrom (lampFile);

    report.expect (background.isValid() && knob.isValid() && lamp.isValid(), "all three pictures load");

    // Nothing below can run on an image that failed to load.
    if (! (background.isValid() && knob.isValid() && lamp.isValid()))
        return;

    // Remembered so the pixel comparisons are skipped when any size, format or opacity check of
    // this scale failed, since they index the images by the expected sizes.
    const auto failuresBefore = report.failures;
    // Expected pixel sizes are the layout sizes times the scale.
    const auto size = Layout::knobSquare.getWidth() * scale;
    const auto lampSize = Layout::lampSocket.getWidth() * scale;
    const auto ring = Layout::lampFrame * scale;

    report.expect (background.getWidth() == Layout::width * scale && background.getHeight() == Layout::height * scale,
                   "background is " + juce::String (background.getWidth()) + " x " + juce::String (background.getHeight()));
    report.expect (knob.getWidth() == size && knob.getHeight() == size * Layout::numFrames,
                   "knob strip is " + juce::String (knob.getWidth()) + " x " + juce::String (knob.getHeight()));
    report.expect (lamp.getWidth() == lampSize && lamp.getHeight() == lampSize,
                   "lamp is " + juce::String (lamp.getWidth()) + " x " + juce::String (lamp.getHeight()));

    for (const auto& f : { bgFile, knobFile, lampFile })
        report.expect (isEightBitRgba (f), f.getFileName() + " is 8-bit RGBA");

    report.expect (countNonOpaque (background) == 0, "background: every pixel opaque");
    report.expect (countNonOpaque (knob) == 0, "knob: every pixel opaque");
    report.expect (countNonOpaque (lamp) == 0, "lamp: every pixel opaque");

    if (report.failures > failuresBefore)
        return;

    const juce::Image::BitmapData bg (background, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData kn (knob, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData lp (lamp, juce::Image::BitmapData::readOnly);
    // Multiplying the rectangle scales both its position and its size, locating the knob square
    // inside the scaled background.
    const auto square = Layout::knobSquare * scale;

    // Knob frames: identical to the background outside the dial's radius.
    int outsidePixels = 0, outsideMismatches = 0, framesDifferingInside = 0;
    float worstAngleError = 0.0f;
    const auto half = (float) size * 0.5f;
    const auto radius = Layout::knobCoverRadius * (float) scale;

    // In each frame, every pixel beyond the cover radius must equal the background, and at least
    // one pixel inside must differ from frame 0. Each frame's pointer angle is also measured.
    for (int frame = 0; frame < Layout::numFrames; ++frame)
    {
        bool differsInside = false;

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                // These are pixel-centre offsets from the square's centre, so px*px + py*py is the
                // squared distance compared with the scaled radius.
                const auto px = (float) x + 0.5f - half, py = (float) y + 0.5f - half;
                const auto framePixel = kn.getPixelColour (x, frame * size + y);
                const auto bgPixel = bg.getPixelColour (square.getX() + x, square.getY() + y);

                if (px * px + py * py > radius * radius)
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
        // Compares the measured angle with the angle the frame was drawn at. The largest error
        // over all frames must stay below 1.5 degrees.
        const auto error = std::abs (measuredPointerAngle (kn, frame * size, size) - pointerAngleForFrame (frame));
        worstAngleError = std::max (worstAngleError, error);
    }

    report.expect (outsideMismatches == 0,
                   "knob: " + juce::String (outsidePixels) + " pixels outside radius " + juce::String (radius)
                   + " over 64 frames, " + juce::String (outsideMismatches) + " differ from the background");
    // Frame 0 is the reference and is never counted, so all the others, 63 of 64, must differ from
    // it somewhere inside the dial.
    report.expect (framesDifferingInside == Layout::numFrames - 1,
                   "knob: frames 1..63 each differ from frame 0 inside the dial (" + juce::String (framesDifferingInside) + ")");
    report.expect (worstAngleError < 1.5f,
                   "knob: red pointer within " + juce::String (worstAngleError, 2) + " degrees of -135 + k * 270/63");

    // Packed frames: each, laid over the background's knob square, gives the strip's frame.
    juce::MemoryBlock packed;
    const auto packedFile = fileFor (folder, "knob_frames", scale, ".bin");
    // A failed load is not reported here. It leaves packed empty, which shows up in the reader
    // checks that follow.
    packedFile.loadFileAsData (packed);
    int packedMismatches = 0;
    const KnobFrames::Reader reader (packed.getData(), packed.getSize());
    report.expect (reader.isValid() && reader.getNumFrames() == Layout::numFrames && reader.getFrameSize() == size,
                   packedFile.getFileName() + " holds 64 frames of " + juce::String (size) + " pixels, from "
                   + juce::String (reader.getNumPatches()) + " patches");

    if (reader.isValid() && reader.getNumFrames() == Layout::numFrames)
    {
        for (int frame = 0; frame < Layout::numFrames; ++frame)
        {
            // Each frame starts from a fresh copy of the background's knob square, so one frame's
            // patches cannot carry into the next.
            auto composed = background.getClippedImage (square).createCopy();
            reader.drawFrame (frame, composed);
            const juce::Image::BitmapData cd (composed, juce::Image::BitmapData::readOnly);

            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    packedMismatches += cd.getPixelColour (x, y) == kn.getPixelColour (x, frame * size + y) ? 0 : 1;
        }
    }

    report.expect (packedMismatches == 0, "packed frames over the background: " + juce::String (packedMismatches)
                                          + " pixels differ from the strip");

    // Lamp: the outer ring is the background's socket frame.
    int ringPixels = 0, ringMismatches = 0, innerDiffering = 0;
    const auto socket = Layout::lampSocket * scale;

    // The lamp picture must repeat the socket's frame exactly in its outer band and differ from
    // the unlit background across the inside.
    for (int y = 0; y < lampSize; ++y)
    {
        for (int x = 0; x < lampSize; ++x)
        {
            // A pixel is in the ring when it lies within ring pixels of any edge. With lampSize 40
            // and ring 6, rows and columns 0 to 5 and 34 to 39 are ring, and the inner 28 x 28
            // square is not.
            const bool inRing = x < ring || y < ring || x >= lampSize - ring || y >= lampSize - ring;
            const auto bgPixel = bg.getPixelColour (socket.getX() + x, socket.getY() + y);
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

    // This is the inner square's area. More than nine tenths of it must differ from the
    // background: for a 28-pixel square, over 705 of 784 pixels.
    const auto inner = (lampSize - 2 * ring) * (lampSize - 2 * ring);
    report.expect (ringMismatches == 0,
                   "lamp: " + juce::String (ringPixels) + " ring pixels, " + juce::String (ringMismatches) + " differ from the background");
    report.expect (innerDiffering > inner * 9 / 10,
                   "lamp: " + juce::String (innerDiffering) + " of " + juce::String (inner) + " inner pixels lit differently from the background");

    // Printed for reading only; it does not count towards the failures.
    std::cout << "  info  unlit lamp centre " << describe (bg.getPixelColour (socket.getCentreX(), socket.getCentreY()))
              << ", lit lamp centre " << describe (lp.getPixelColour (lampSize / 2, lampSize / 2)) << "\n";
}

int check (const juce::File& folder)
{
    CheckReport report;

    for (int scale : { 1, 2 })
        checkScale (folder, scale, report);

    std::cout << (report.failures == 0 ? "all checks passed\n" : "checks FAILED\n");
    return report.failures == 0 ? 0 : 1;
}

// The editor's look at a glance: the background with one knob frame and the lit lamp on it.
int preview (const juce::File& folder, const juce::File& output, int frame, int scale)
{
    // createCopy gives an image of its own to draw the knob and lamp onto.
    auto image = juce::ImageFileFormat::loadFrom (fileFor (folder, "background", scale)).createCopy();
    const auto knob = juce::ImageFileFormat::loadFrom (fileFor (folder, "knob", scale));
    const auto lamp = juce::ImageFileFormat::loadFrom (fileFor (folder, "lamp", scale));

    if (! image.isValid() || ! knob.isValid() || ! lamp.isValid())
    {
        std::cerr << "could not load the pictures from " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto size = knob.getWidth();
    // The frame number is clamped to the strip's frames: with 64 frames, 70 becomes 63 and -3
    // becomes 0.
    frame = std::clamp (frame, 0, knob.getHeight() / size - 1);
    juce::Graphics g (image);
    // Copies the size x size block starting at row frame*size of the strip onto the knob square's
    // place in the background.
    g.drawImage (knob, Layout::knobSquare.getX() * scale, Layout::knobSquare.getY() * scale, size, size, 0, frame * size, size, size);
    g.drawImageAt (lamp, Layout::lampSocket.getX() * scale, Layout::lampSocket.getY() * scale);
    return writePng (image, output) ? 0 : 1;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Paths are resolved from the working directory; juce::File::getChildFile passes an absolute
    // path through as it is.
    if (argc == 3 && juce::String (argv[1]) == "--check")
        return check (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    // Frame defaults to 20 and scale to 1. A scale outside 1..2 is clamped, so 3 becomes 2, and 0
    // or a non-number becomes 1.
    if (argc >= 4 && argc <= 6 && juce::String (argv[1]) == "--preview")
        return preview (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]),
                        juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]),
                        argc >= 5 ? juce::String (argv[4]).getIntValue() : 20,
                        argc == 6 ? std::clamp (juce::String (argv[5]).getIntValue(), 1, 2) : 1);

    if (argc == 2)
        return generate (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    // Any other argument pattern prints the usage and exits with 2, distinct from the 1 used for
    // failures.
    std::cerr << "usage: TavimoreArtwork <folder>\n"
                 "       TavimoreArtwork --check <folder>\n"
                 "       TavimoreArtwork --preview <folder> <output.png> [frame] [scale]\n";
    return 2;
}
