// Packs a PNG into the form the plug-in embeds (see PackedPicture.h), decoding it with the
// framework's PNG decoder, as the plug-in did at run time.
//   TavimorePackPicture [--bands N] IN.png OUT     packed in N bands (default 1)
#include "PackedPicture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    int bands = 1;
    int first = 1;

    if (argc == 5 && std::strcmp (argv[1], "--bands") == 0)
    {
        bands = std::atoi (argv[2]);
        first = 3;
    }

    if (argc != first + 2 || bands < 1)
    {
        std::fprintf (stderr, "usage: TavimorePackPicture [--bands N] IN.png OUT\n");
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto input = cwd.getChildFile (argv[first]);
    const auto output = cwd.getChildFile (argv[first + 1]);

    juce::FileInputStream in (input);
    const auto image = in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
    const auto packed = PackedPicture::pack (image, bands);
    if (packed.isEmpty())
    {
        std::fprintf (stderr, "TavimorePackPicture: cannot decode %s\n", input.getFullPathName().toRawUTF8());
        return 1;
    }

    if (! output.replaceWithData (packed.getData(), packed.getSize()))
    {
        std::fprintf (stderr, "TavimorePackPicture: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
