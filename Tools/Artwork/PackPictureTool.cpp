// Makes the pictures the plug-in embeds from the committed ones (see PackedPicture.h and
// KnobFrames.h), decoding the PNGs with the framework's own decoder, as the plug-in did at run
// time.
//   TavimorePackPicture [--bands N] IN.png OUT     a picture, packed in N bands (default 1)
//   TavimorePackPicture --knob-frames IN.bin OUT   knob frames, each patch packed
#include "KnobFrames.h"
#include "PackedPicture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    int usage()
    {
        std::fprintf (stderr, "usage: TavimorePackPicture [--bands N] IN.png OUT\n"
                              "       TavimorePackPicture --knob-frames IN.bin OUT\n");
        return 2;
    }

    juce::MemoryBlock packPicture (const juce::File& input, int bands)
    {
        juce::FileInputStream in (input);
        const auto image = in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
        return PackedPicture::pack (image, bands);
    }

    juce::MemoryBlock packKnobFrames (const juce::File& input)
    {
        juce::MemoryBlock frames;
        if (! input.loadFileAsData (frames))
            return {};

        return KnobFrames::convert (KnobFrames::Reader (frames.getData(), frames.getSize()), KnobFrames::Storage::packed);
    }
}

int main (int argc, char** argv)
{
    bool knobFrames = false;
    int bands = 1;
    int first = 1;

    if (argc == 4 && std::strcmp (argv[1], "--knob-frames") == 0)
    {
        knobFrames = true;
        first = 2;
    }
    else if (argc == 5 && std::strcmp (argv[1], "--bands") == 0)
    {
        bands = std::atoi (argv[2]);
        first = 3;
        if (bands < 1)
            return usage();
    }
    else if (argc != 3)
    {
        return usage();
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto input = cwd.getChildFile (argv[first]);
    const auto output = cwd.getChildFile (argv[first + 1]);

    const auto packed = knobFrames ? packKnobFrames (input) : packPicture (input, bands);
    if (packed.isEmpty())
    {
        std::fprintf (stderr, "TavimorePackPicture: cannot read %s\n", input.getFullPathName().toRawUTF8());
        return 1;
    }

    if (! output.replaceWithData (packed.getData(), packed.getSize()))
    {
        std::fprintf (stderr, "TavimorePackPicture: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
