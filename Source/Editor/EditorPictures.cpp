/*
 * Decodes the editor's embedded pictures on first use and keeps them per density slot: density 1
 * in slot 0, anything above it in slot 1. Backgrounds come through the process-wide image cache
 * and lamps through the cache's PNG loader, so editors share them. Knob patches are decoded per
 * editor by the two frame readers and held in a short list ordered by use. The draw helpers pick
 * the resampling filter from how far the context's pixel scale is from the picture's density, and
 * drawBackground adds a resampled copy for scales between the densities.
 */
#include "EditorPictures.h"

#include "BinaryData.h"
#include "PackedPicture.h"

#include <algorithm>
#include <cmath>

namespace
{
    size_t bytesOf (const juce::Image& image)
    {
        // Counts four bytes per pixel; an invalid image counts as none.
        return image.isValid() ? (size_t) image.getWidth() * (size_t) image.getHeight() * 4 : 0;
    }

    int slotFor (int density) { return density > 1 ? 1 : 0; }

    // A packed picture from the image cache, so that all editors of the process share one
    // copy while any holds it, as they do the PNGs the cache decodes.
    juce::Image cachedPackedPicture (const void* data, int size)
    {
        // The embedded data's address is the key, so each packed picture has one cache entry per
        // process.
        const auto key = (juce::int64) (juce::pointer_sized_int) data;
        auto image = juce::ImageCache::getFromHashCode (key);

        if (! image.isValid())
        {
            // Unpacked and cached only on a miss.
            image = PackedPicture::unpack (data, (size_t) size);
            juce::ImageCache::addImageToCache (image, key);
        }

        return image;
    }
}

EditorPictures::EditorPictures()
    : readers { { BinaryData::knob_frames_bin, (size_t) BinaryData::knob_frames_binSize },
                { BinaryData::knob_frames_2x_bin, (size_t) BinaryData::knob_frames_2x_binSize } }
{
    // Checked only in debug builds; an invalid reader gives all-empty layers and empty patches.
    jassert (readers[0].isValid() && readers[1].isValid());
}

int EditorPictures::densityFor (float physicalScale) noexcept
{
    return physicalScale > 1.0f ? 2 : 1;
}

int EditorPictures::densityFor (juce::Graphics& g)
{
    return densityFor (g.getInternalContext().getPhysicalPixelScaleFactor());
}

juce::Image EditorPictures::background (int density)
{
    auto& image = backgrounds[slotFor (density)];

    if (! image.isValid())
        image = density > 1 ? cachedPackedPicture (BinaryData::background_2x_packed, BinaryData::background_2x_packedSize)
                            : cachedPackedPicture (BinaryData::background_packed, BinaryData::background_packedSize);

    return image;
}

juce::Image EditorPictures::litLamp (int density)
{
    auto& image = lamps[slotFor (density)];

    if (! image.isValid())
        image = density > 1 ? juce::ImageCache::getFromMemory (BinaryData::lamp_2x_png, BinaryData::lamp_2x_pngSize)
                            : juce::ImageCache::getFromMemory (BinaryData::lamp_png, BinaryData::lamp_pngSize);

    return image;
}

std::vector<KnobFrames::Patch> EditorPictures::knobFrame (int density, int frame)
{
    std::vector<KnobFrames::Patch> layers;
    const auto slot = slotFor (density);

    // Layers of -1 are empty and skipped, and the order is kept so that later patches lie over
    // earlier ones.
    for (auto index : readers[slot].getLayers (frame))
        if (index >= 0)
            layers.push_back (patch (slot, index));

    return layers;
}

KnobFrames::Patch EditorPictures::patch (int slot, int index)
{
    auto& list = kept[slot];
    const auto found = std::find_if (list.begin(), list.end(), [index] (const KeptPatch& k) { return k.index == index; });

    if (found != list.end())
    {
        // A hit moves its entry to the end, which keeps the list ordered by last use.
        std::rotate (found, found + 1, list.end());
        return list.back().patch;
    }

    // When the list is full, the front entry, used longest ago, is dropped: with six kept, a
    // seventh distinct patch evicts the oldest one.
    if (list.size() >= patchesKept)
        list.erase (list.begin());

    list.push_back ({ index, readers[slot].decodePatch (index) });
    return list.back().patch;
}

void EditorPictures::draw (juce::Graphics& g, const juce::Image& image, int density, juce::Point<float> topLeft)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool exact = std::abs (scale - (float) density) < 0.001f;
    // The better filter is used only when a density-2 picture lands on a scale other than 2; exact
    // copies and density 1 use the cheap one.
    g.setImageResamplingQuality (exact || density == 1 ? juce::Graphics::lowResamplingQuality
                                                       : juce::Graphics::highResamplingQuality);

    if (density == 1)
        g.drawImageAt (image, juce::roundToInt (topLeft.x), juce::roundToInt (topLeft.y));
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / (float) density).translated (topLeft));
}

void EditorPictures::drawBackground (juce::Graphics& g, juce::Point<float> topLeft)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto density = densityFor (scale);

    // At density 1, or within 0.001 of scale 2, the picture is drawn as draw() would draw it.
    if (density == 1 || std::abs (scale - (float) density) < 0.001f)
    {
        draw (g, background (density), density, topLeft);
        return;
    }

    // The copy is rebuilt only when the scale moves by 0.001 or more; resampledScale starts at 0,
    // so the first such paint builds it.
    if (std::abs (scale - resampledScale) >= 0.001f)
    {
        // The same resampling the window would do, done once into an image at its pixels.
        const auto source = background (density);
        // Sized in physical pixels: at scale 1.5, a 2x picture 800 pixels wide gives ceil (800 ×
        // 1.5 / 2) = 600.
        resampledBackground = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) source.getWidth() * scale / (float) density),
                                           (int) std::ceil ((float) source.getHeight() * scale / (float) density), true);
        juce::Graphics offscreen (resampledBackground);
        offscreen.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        offscreen.drawImageTransformed (source, juce::AffineTransform::scale (scale / (float) density));
        resampledScale = scale;
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Scaling by 1 / scale maps each resampled pixel onto one physical pixel, so the cheap filter
    // is enough.
    g.drawImageTransformed (resampledBackground, juce::AffineTransform::scale (1.0f / resampledScale).translated (topLeft));
}

size_t EditorPictures::bytesHeld() const
{
    // Images shared through the cache are still counted for each editor that holds them.
    size_t total = bytesOf (resampledBackground);

    for (int slot = 0; slot < 2; ++slot)
    {
        total += bytesOf (backgrounds[slot]) + bytesOf (lamps[slot]);

        for (const auto& k : kept[slot])
            total += bytesOf (k.patch.image);
    }

    return total;
}
