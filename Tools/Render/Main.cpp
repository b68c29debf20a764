// tavimore-render: renders audio files through the Tavimore VST3 plug-in from the command line.
#include "DemoClip.h"
#include "HostSupport.h"
#include "Renderer.h"
#include "Vectorscope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <unistd.h>

namespace
{
    const char* const usage =
        "usage: tavimore-render IN OUT [--amount 0..1] [--enable on|off] [--block-size N]\n"
        "                       [--bits 16|24|32] [--plugin PATH] [--image FILE.png] [--force]\n"
        "       tavimore-render            (renders a built-in demo clip into ./demo)\n"
        "Reads and writes WAV, AIFF and FLAC. The output keeps the input's rate and channels;\n"
        "samples are 32-bit float unless --bits says otherwise (FLAC and AIFF: 24-bit).\n";

    struct Arguments
    {
        RenderOptions options;
        juce::File image;
        bool demo = false;
        juce::String error;
    };

    int fail (const juce::String& message, int code = 1)
    {
        std::fprintf (stderr, "tavimore-render: %s\n", message.toRawUTF8());
        return code;
    }

    Arguments parse (const juce::StringArray& args)
    {
        Arguments a;
        a.options.plugin = defaultPlugin();
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            auto value = [&] () -> juce::String
            {
                if (i + 1 >= args.size())
                {
                    a.error = arg + " needs a value";
                    return {};
                }
                return args[++i];
            };

            if (arg == "--amount")
            {
                const auto v = value();
                if (! v.containsOnly ("0123456789.") || v.isEmpty())
                    a.error = "--amount takes a number from 0 to 1";
                a.options.amount = v.getDoubleValue();
            }
            else if (arg == "--enable")
            {
                const auto v = value();
                if (v != "on" && v != "off")
                    a.error = "--enable takes on or off";
                a.options.enable = v == "on";
            }
            else if (arg == "--block-size")
            {
                const auto v = value();
                if (! v.containsOnly ("0123456789") || v.isEmpty())
                    a.error = "--block-size takes a whole number";
                a.options.blockSize = v.getIntValue();
            }
            else if (arg == "--bits")
            {
                const auto v = value();
                if (v != "16" && v != "24" && v != "32")
                    a.error = "--bits takes 16, 24 or 32";
                a.options.bitsPerSample = v.getIntValue();
            }
            else if (arg == "--plugin")    a.options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (value());
            else if (arg == "--image")     a.image = juce::File::getCurrentWorkingDirectory().getChildFile (value());
            else if (arg == "--force")     a.options.overwrite = true;
            else if (arg.startsWith ("-") && arg != "-") a.error = "unknown option " + arg;
            else positional.add (arg);

            if (a.error.isNotEmpty())
                return a;
        }

        if (positional.isEmpty() && args.isEmpty())
            a.demo = true;
        else if (positional.size() != 2)
            a.error = "expected an input and an output file";
        else
        {
            a.options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
            a.options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
        }
        return a;
    }

    // A bar on stderr while rendering, only when a person is watching.
    std::function<void (double)> progressBar()
    {
        if (! isatty (STDERR_FILENO))
            return {};

        return [last = -1] (double done) mutable
        {
            const int percent = (int) (done * 100.0);
            if (percent == last)
                return;
            last = percent;
            const int filled = percent * 40 / 100;
            std::fprintf (stderr, "\r  [%s%s] %3d%%%s", std::string ((size_t) filled, '#').c_str(),
                          std::string ((size_t) (40 - filled), '.').c_str(), percent, percent == 100 ? "\n" : "");
            std::fflush (stderr);
        };
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream stream (file);
        return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    // Renders, prints the report (and writes it to reportFile, if given) and draws the picture.
    int render (const Arguments& a, const juce::File& reportFile = {})
    {
        const auto result = renderFile (a.options, progressBar());
        if (! result.ok())
            return fail (result.error);

        const auto report = describe (a.options, result);
        std::printf ("%s", report.toRawUTF8());
        if (reportFile != juce::File() && ! reportFile.replaceWithText (report))
            return fail ("cannot write " + reportFile.getFullPathName());

        if (a.image != juce::File())
        {
            const auto picture = drawVectorscopes (result.before, result.beforeFigures, "Input",
                                                   result.after, result.afterFigures,
                                                   "Output, HPF " + juce::String (a.options.amount, 2));
            if (! writePng (picture, a.image))
                return fail ("cannot write the picture " + a.image.getFullPathName());
            std::printf ("  Vectorscope: %s\n", a.image.getFullPathName().toRawUTF8());
        }
        return 0;
    }

    int demo (Arguments a)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("demo");
        if (! folder.createDirectory())
            return fail ("cannot create " + folder.getFullPathName());

        const double rate = 48000.0;
        const auto clip = makeDemoClip (rate);
        a.options.input = folder.getChildFile ("input.wav");
        a.options.output = folder.getChildFile ("output.wav");
        a.options.amount = 0.8;
        a.options.overwrite = true;
        a.image = folder.getChildFile ("vectorscope.png");

        a.options.input.deleteFile();
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (a.options.input),
                                                                                   rate, 2, 32, {}, 0));
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples()))
                return fail ("cannot write " + a.options.input.getFullPathName());
        }

        if (const int code = render (a, folder.getChildFile ("report.txt")); code != 0)
            return code;

        juce::String error;
        auto plugin = HostSupport::loadVst3 (a.options.plugin, rate, 512, error);
        if (plugin != nullptr)
            plugin->getParameters()[1]->setValueNotifyingHost ((float) a.options.amount);
        const auto shot = plugin != nullptr ? HostSupport::captureEditor (*plugin) : juce::Image();
        const auto editorFile = folder.getChildFile ("editor.png");
        const bool haveShot = shot.isValid() && writePng (shot, editorFile);
        if (haveShot)
            std::printf ("  Editor: %s\n", editorFile.getFullPathName().toRawUTF8());
        else
            std::printf ("  Editor: no screenshot (it needs an X display; run under scripts/with-display.sh)\n");

        std::printf ("\nDemo written to %s: input.wav, output.wav, report.txt, vectorscope.png%s\n",
                     folder.getFullPathName().toRawUTF8(), haveShot ? ", editor.png" : "");
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::printf ("%s", usage);
        return 0;
    }

    const auto a = parse (args);
    if (a.error.isNotEmpty())
    {
        std::fprintf (stderr, "%s", usage);
        return fail (a.error, 2);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    return a.demo ? demo (a) : render (a);
}
