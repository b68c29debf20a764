// Converts a PNG into the raw form the plug-in embeds (see RawPicture.h), decoding it with the
// framework's PNG decoder, as the plug-in did at run time.
//   TavimoreRawPicture IN.png OUT
#include "RawPicture.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: TavimoreRawPicture IN.png OUT\n");
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto input = cwd.getChildFile (argv[1]);
    const auto output = cwd.getChildFile (argv[2]);

    juce::FileInputStream in (input);
    const auto image = in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
    const auto raw = RawPicture::encode (image);
    if (raw.isEmpty())
    {
        std::fprintf (stderr, "TavimoreRawPicture: cannot decode %s\n", input.getFullPathName().toRawUTF8());
        return 1;
    }

    if (! output.replaceWithData (raw.getData(), raw.getSize()))
    {
        std::fprintf (stderr, "TavimoreRawPicture: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
