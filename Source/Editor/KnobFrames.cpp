/*
 * Packs a knob's animation frames into one binary block and reads them back from that block in
 * place. Writer collects patches, each the part of an image that differs from a base, stored as
 * PNG or in the packed format, together with per-frame lists of patch indices. build lays out a
 * header, a patch table of positions and offsets, the frame table, then the picture bytes. Reader
 * checks the whole layout once in its constructor and afterwards lists layers and decodes patches
 * on demand. convert re-encodes a valid block in a chosen storage.
 */
#include "KnobFrames.h"

#include "PackedPicture.h"

#include <algorithm>
#include <cstring>

namespace KnobFrames
{
namespace
{
    // After the four-byte tag, the header holds the storage kind, frame count, square size and
    // patch count, four bytes each; a patch entry holds x, y, offset and length.
    constexpr size_t headerBytes = 20, patchEntryBytes = 16, frameEntryBytes = 4 * layersPerFrame;

    // Every field is little-endian, as MemoryOutputStream::writeInt writes them.
    int readInt (const juce::uint8* p) { return (int) juce::ByteOrder::littleEndianInt (p); }
}

int Writer::addPatch (const juce::Image& under, const juce::Image& over)
{
    jassert (under.getWidth() == size && under.getHeight() == size && over.getBounds() == under.getBounds());
    const juce::Image::BitmapData below (under, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData above (over, juce::Image::BitmapData::readOnly);
    // Starts as an empty box, so the first differing pixel sets all four edges.
    int left = size, top = size, right = 0, bottom = 0;

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (above.getPixelColour (x, y) != below.getPixelColour (x, y))
            {
                left = std::min (left, x);
                top = std::min (top, y);
                right = std::max (right, x + 1);
                bottom = std::max (bottom, y + 1);
            }

    // Identical images leave right at 0, not past left: no patch, and -1 is returned.
    if (right <= left)
        return -1;

    // Cleared to transparent, so only the changed pixels carry colour: differences at x 3 to 5 on
    // row 7 give a 3 × 1 patch placed at (3, 7).
    juce::Image patch (juce::Image::ARGB, right - left, bottom - top, true, juce::SoftwareImageType());
    {
        juce::Image::BitmapData out (patch, juce::Image::BitmapData::writeOnly);

        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (const auto c = above.getPixelColour (x, y); c != below.getPixelColour (x, y))
                    out.setPixelColour (x - left, y - top, c);
    }

    return addPatch ({ patch, { left, top } });
}

int Writer::addPatch (const Patch& patch)
{
    juce::MemoryBlock picture;

    if (storage == Storage::packed)
    {
        picture = PackedPicture::pack (patch.image);
    }
    else
    {
        juce::MemoryOutputStream png;
        if (juce::PNGImageFormat().writeImageToStream (patch.image, png))
            picture = png.getMemoryBlock();
    }

    // An encoding that fails adds nothing and returns -1, so indices stay dense.
    if (picture.isEmpty())
        return -1;

    patches.push_back ({ patch.position, picture });
    // The returned index is the patch's place in the table, which is how the frame lists refer to
    // it.
    return (int) patches.size() - 1;
}

juce::MemoryBlock Writer::build() const
{
    juce::MemoryOutputStream out;
    out.write ("TVKF", 4);
    // The storage kind doubles as the format version that Reader checks.
    out.writeInt ((int) storage);   // the version; little-endian
    out.writeInt ((int) frames.size());
    out.writeInt (size);
    out.writeInt ((int) patches.size());

    // Offsets count from the block's start, past the header, patch table and frame table: with two
    // patches, the first picture starts at 20 + 32 bytes plus the frame table.
    auto offset = headerBytes + patchEntryBytes * patches.size() + frameEntryBytes * frames.size();

    for (const auto& p : patches)
    {
        out.writeInt (p.position.x);
        out.writeInt (p.position.y);
        out.writeInt ((int) offset);
        out.writeInt ((int) p.picture.getSize());
        offset += p.picture.getSize();
    }

    for (const auto& layers : frames)
        for (auto index : layers)
            out.writeInt (index);

    for (const auto& p : patches)
        out.write (p.picture.getData(), p.picture.getSize());

    return out.getMemoryBlock();
}

//==============================================================================

Reader::Reader (const void* data, size_t dataSize)
    : bytes (static_cast<const juce::uint8*> (data)), size (dataSize)
{
    // The block is only pointed to, so it must outlive the reader; every early return below skips
    // setting valid.
    if (bytes == nullptr || size < headerBytes || std::memcmp (bytes, "TVKF", 4) != 0)
        return;

    const auto version = readInt (bytes + 4);
    if (version != (int) Storage::png && version != (int) Storage::packed)
        return;

    storage = (Storage) version;

    numFrames = readInt (bytes + 8);
    frameSize = readInt (bytes + 12);
    numPatches = readInt (bytes + 16);

    // The caps bound both table sizes before they are compared with the block size.
    if (numFrames <= 0 || frameSize <= 0 || numPatches < 0 || numFrames > 10000 || numPatches > 10000
        || size < headerBytes + patchEntryBytes * (size_t) numPatches + frameEntryBytes * (size_t) numFrames)
        return;

    for (int i = 0; i < numPatches; ++i)
    {
        const auto* e = entry (i);
        const auto x = readInt (e), y = readInt (e + 4), offset = readInt (e + 8), length = readInt (e + 12);

        // Each picture must lie inside the block and each position inside the square, so
        // decodePatch reads offsets without rechecking them.
        if (x < 0 || y < 0 || x >= frameSize || y >= frameSize || offset < 0 || length <= 0
            || (size_t) offset + (size_t) length > size)
            return;
    }

    const auto* frameTable = bytes + headerBytes + patchEntryBytes * (size_t) numPatches;

    for (int i = 0; i < numFrames * layersPerFrame; ++i)
        if (const auto index = readInt (frameTable + 4 * (size_t) i); index < -1 || index >= numPatches)
            return;

    valid = true;
}

const juce::uint8* Reader::entry (int patch) const
{
    return bytes + headerBytes + patchEntryBytes * (size_t) patch;
}

Layers Reader::getLayers (int frame) const
{
    Layers layers { -1, -1, -1 };

    if (valid && frame >= 0 && frame < numFrames)
    {
        const auto* frameTable = bytes + headerBytes + patchEntryBytes * (size_t) numPatches;

        for (int i = 0; i < layersPerFrame; ++i)
            layers[(size_t) i] = readInt (frameTable + 4 * (size_t) (frame * layersPerFrame + i));
    }

    return layers;
}

Patch Reader::decodePatch (int index) const
{
    if (! valid || index < 0 || index >= numPatches)
        return {};

    const auto* e = entry (index);
    const juce::Point<int> position (readInt (e), readInt (e + 4));
    const auto* picture = bytes + readInt (e + 8);
    const auto length = (size_t) readInt (e + 12);
    juce::Image image;

    if (storage == Storage::packed)
    {
        image = PackedPicture::unpack (picture, length);
    }
    else
    {
        juce::MemoryInputStream in (picture, length, false);
        image = juce::PNGImageFormat().decodeImage (in);
    }

    // A patch never reaches outside the square.
    if (image.getWidth() > frameSize - position.x || image.getHeight() > frameSize - position.y)
        return {};

    return { image, position };
}

void Reader::drawFrame (int frame, juce::Image& square) const
{
    juce::Graphics g (square);

    // Draws onto the caller's square, layers in order, skipping empty layers and pictures that
    // fail to decode.
    for (auto index : getLayers (frame))
        if (const auto patch = decodePatch (index); patch.image.isValid())
            g.drawImageAt (patch.image, patch.position.x, patch.position.y);
}

juce::MemoryBlock convert (const Reader& reader, Storage storage)
{
    if (! reader.isValid())
        return {};

    Writer writer (reader.getFrameSize(), storage);

    for (int i = 0; i < reader.getNumPatches(); ++i)
    {
        const auto patch = reader.decodePatch (i);
        // The writer must return the same index, or the copied frame lists would point at the
        // wrong patches.
        if (! patch.image.isValid() || writer.addPatch (patch) != i)
            return {};
    }

    for (int frame = 0; frame < reader.getNumFrames(); ++frame)
        writer.addFrame (reader.getLayers (frame));

    return writer.build();
}

}
