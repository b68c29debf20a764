#pragma once

// The knob's film strip as the plug-in embeds it: patches laid over the background's knob
// square. A patch holds only the pixels in which it changes what lies under it (the rest is
// transparent), so each is small and decodes on its own; a frame is drawn from up to three.
// The artwork generator shares patches between frames (the dial without its bar, the knurled
// skirt that repeats every few frames), which keeps the data small, and the editor decodes
// only what the frame on screen needs.
//
// Layout (integers little-endian, 32 bits): "TVKF", version, number of frames, frame size
// in pixels, number of patches; for each patch x, y (its place in the square), offset and
// length of its picture from the start of the data; for each frame three patch indices, -1 for
// none, drawn in that order; then the pictures. Version 1, which the artwork generator writes,
// holds each patch as a PNG; version 2, which the build makes from it for the plug-in, holds
// each as a packed picture (PackedPicture.h): smaller, and faster to unpack than a PNG to
// decode.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace KnobFrames
{
    constexpr int layersPerFrame = 3;
    using Layers = std::array<int, layersPerFrame>;

    // One patch: laid over the square at 'position' (pixels).
    struct Patch
    {
        juce::Image image;
        juce::Point<int> position;
    };

    // How a patch's picture is stored: the version of the data.
    enum class Storage
    {
        png = 1,
        packed = 2
    };

    // Builds packed frames.
    class Writer
    {
    public:
        explicit Writer (int frameSize, Storage patchStorage = Storage::png) : size (frameSize), storage (patchStorage) {}

        // Adds the patch that turns 'under' into 'over' (two squares); -1 when they are equal.
        int addPatch (const juce::Image& under, const juce::Image& over);

        // Adds a patch as it is; -1 when its picture cannot be stored.
        int addPatch (const Patch&);

        void addFrame (Layers layers)           { frames.push_back (layers); }

        juce::MemoryBlock build() const;

    private:
        struct Stored
        {
            juce::Point<int> position;
            juce::MemoryBlock picture;
        };

        int size;
        Storage storage;
        std::vector<Stored> patches;
        std::vector<Layers> frames;
    };

    // Reads packed frames in place, of either version; the data must outlive the reader.
    class Reader
    {
    public:
        Reader (const void* data, size_t size);

        bool isValid() const noexcept           { return valid; }
        Storage getStorage() const noexcept     { return storage; }
        int getNumFrames() const noexcept       { return numFrames; }
        int getFrameSize() const noexcept       { return frameSize; }
        int getNumPatches() const noexcept      { return numPatches; }

        // The patches of one frame, in drawing order; -1 for an unused layer.
        Layers getLayers (int frame) const;

        // Decodes one patch; a null image for an invalid index.
        Patch decodePatch (int index) const;

        // Lays one frame's patches over a copy of the background's knob square.
        void drawFrame (int frame, juce::Image& square) const;

    private:
        const juce::uint8* entry (int patch) const;

        const juce::uint8* bytes = nullptr;
        size_t size = 0;
        int numFrames = 0, frameSize = 0, numPatches = 0;
        Storage storage = Storage::png;
        bool valid = false;
    };

    // The same frames with every patch stored the other way (what the build embeds: packed).
    juce::MemoryBlock convert (const Reader&, Storage);
}
