// tavimore-render: renders audio files through the Tavimore plug-in (VST3 or LV2) from the command line.
#include "Batch.h"
#include "DemoClip.h"
#include "HostSupport.h"
#include "Renderer.h"
#include "Vectorscope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

namespace
{
    // Printed to stdout for --help, and to stderr before a parse error.
    const char* const usage =
        "usage: tavimore-render IN OUT [options]            one file; IN or OUT may be - (WAV on a pipe)\n"
        "       tavimore-render IN... --out-dir DIR [options] many files, each to DIR/<same name>\n"
        "       tavimore-render                              renders a built-in demo clip into ./demo\n"
        "options: --amount 0..1  --enable on|off  --block-size N  --bits 16|24|32  --tail\n"
        "         --plugin PATH  --image FILE.png  --json  --force  --format wav|aiff|flac  -j N\n"
        "         --version  --help\n"
        "--plugin takes a Tavimore.vst3 or a Tavimore.lv2 bundle.\n"
        "Reads and writes WAV, AIFF and FLAC. The output keeps the input's rate and channels;\n"
        "samples are 32-bit float unless --bits says otherwise (FLAC and AIFF: 24-bit).\n";

    // Holds everything parse() reads from the command line. main picks the demo, batch or
    // single-file mode from demo and batch; a non-empty error stops the run before anything is
    // rendered.
    struct Arguments
    {
        RenderOptions options;
        juce::StringArray inputs;
        juce::File outDir, image;
        juce::String format;  // with --out-dir: "wav", "aiff" or "flac"; empty keeps the input's
        // Defaults to the CPU count, and to 1 if that count is below 1; -j replaces it.
        int jobs = juce::jmax (1, juce::SystemStats::getNumCpus());
        bool json = false, batch = false, demo = false;
        juce::String error;
    };

    // Returns code so callers can write return fail(...). The default 1 is for render failures;
    // main passes 2 for usage errors.
    int fail (const juce::String& message, int code = 1)
    {
        std::fprintf (stderr, "tavimore-render: %s\n", message.toRawUTF8());
        return code;
    }

    // getChildFile resolves a relative path against the working directory and keeps an absolute
    // path as it is.
    juce::File fromHere (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

    // Options and positionals may come in any order. Parsing stops at the first error, so only one
    // message is shown.
    Arguments parse (const juce::StringArray& args)
    {
        Arguments a;
        a.options.plugin = defaultPlugin();
        juce::StringArray positional;
        bool formatGiven = false;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Takes the next argument by advancing i. At the end of the list it sets an error and
            // returns an empty string instead.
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
                // Only digits and dots pass, so a value such as "-0.5" or "1e-1" is refused.
                if (! v.containsOnly ("0123456789.") || v.isEmpty())
                    a.error = "--amount takes a number from 0 to 1";
                a.options.amount = v.getDoubleValue();
            }
            else if (arg == "--enable")
            {
                const auto v = value();
                if (v != "on" && v != "off")
                    a.error = "--enable takes on or off";
                // Any value other than on counts as off; a wrong value has already set the error.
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
            else if (arg == "-j" || arg == "--jobs")
            {
                const auto v = value();
                // The length limit stops a long digit string before getIntValue; "128" then fails
                // the 1..64 range.
                if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 3 || v.getIntValue() < 1 || v.getIntValue() > 64)
                    a.error = arg + " takes a number of files from 1 to 64";
                a.jobs = v.getIntValue();
            }
            else if (arg == "--format")
            {
                // Lower-cased first, so "FLAC" is accepted; checking a.error first keeps a "needs
                // a value" message from being replaced.
                a.format = value().toLowerCase();
                formatGiven = true;
                if (a.error.isEmpty() && a.format != "wav" && a.format != "aiff" && a.format != "flac")
                    a.error = "--format takes wav, aiff or flac";
            }
            else if (arg == "--plugin")    a.options.plugin = fromHere (value());
            else if (arg == "--image")     a.image = fromHere (value());
            else if (arg == "--out-dir")   { a.outDir = fromHere (value()); a.batch = true; }
            else if (arg == "--force")     a.options.overwrite = true;
            else if (arg == "--tail")      a.options.tail = true;
            else if (arg == "--json")      a.json = true;
            else if (arg.startsWith ("-") && arg != "-") a.error = "unknown option " + arg;
            else positional.add (arg);

            // Checked after every argument. A lone "-" passes the option test above and becomes a
            // positional, meaning the pipe.
            if (a.error.isNotEmpty())
                return a;
        }

        // Only a completely empty command line runs the demo. Options alone, such as --force, fall
        // to the two-positional check and fail it.
        if (args.isEmpty())
        {
            a.demo = true;
        }
        else if (a.batch)
        {
            // Only the first failing check sets the error; the inputs are stored anyway, because
            // main stops on the error.
            if (positional.isEmpty())
                a.error = "--out-dir needs at least one input file";
            else if (positional.contains ("-"))
                a.error = "standard input (-) takes the single-file form: tavimore-render - OUT";
            else if (a.image != juce::File())
                a.error = "--image draws one file; use it without --out-dir";
            a.inputs = positional;
        }
        else if (positional.size() != 2)
            a.error = "expected an input and an output file (or several inputs and --out-dir DIR)";
        else if (formatGiven)
            a.error = "--format goes with --out-dir; otherwise the output's extension sets the format";
        else
        {
            // "-" stands for stdin or stdout. For example, "tavimore-render - out.wav" reads WAV
            // data from a pipe, and no File is set for that side.
            a.options.inputIsPipe = positional[0] == "-";
            a.options.outputIsPipe = positional[1] == "-";
            if (! a.options.inputIsPipe)  a.options.input = fromHere (positional[0]);
            if (! a.options.outputIsPipe) a.options.output = fromHere (positional[1]);
            if (a.options.outputIsPipe && a.image != juce::File())
                a.error = "--image needs the output in a file";
        }
        return a;
    }

    // Progress on stderr, only when a person is watching.
    const bool onTerminal = isatty (STDERR_FILENO) != 0;

    // Returns the cursor to the start of the line and overwrites it with 60 spaces, so the next
    // message starts clean.
    void clearProgress()
    {
        if (onTerminal)
            std::fprintf (stderr, "\r%60s\r", "");
    }

    // Each call starts with a carriage return, so it redraws the same terminal line in place.
    void drawProgress (double done, const juce::String& suffix)
    {
        // The percent is truncated, so 0.999 shows 99%. The bar is 40 characters wide: 57% fills
        // 57 * 40 / 100 = 22 of them.
        const int percent = (int) (done * 100.0);
        const int filled = percent * 40 / 100;
        std::fprintf (stderr, "\r  [%s%s] %3d%%%s", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (40 - filled), '.').c_str(), percent, suffix.toRawUTF8());
        std::fflush (stderr);
    }

    std::function<void (double)> progressBar()
    {
        // Without a terminal, an empty function is passed on.
        if (! onTerminal)
            return {};

        // last starts at -1 so the first call always draws, even at 0%. After that the bar is
        // redrawn only when the whole percent changes, and the newline at 100% leaves the finished
        // bar on screen.
        return [last = -1] (double done) mutable
        {
            const int percent = (int) (done * 100.0);
            if (percent == last)
                return;
            last = percent;
            drawProgress (done, percent == 100 ? "\n" : "");
        };
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        // Deleted first because a JUCE FileOutputStream writes after the existing contents of a
        // file.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    void print (FILE* to, const juce::String& text)
    {
        // Flushed at once so this text and the progress bar on stderr appear in the order they
        // were written.
        std::fputs (text.toRawUTF8(), to);
        std::fflush (to);
    }

    // Renders one file, prints the report (and writes it to reportFile, if given) and draws the
    // picture. With the audio on stdout, the report goes to stderr.
    int render (const Arguments& a, const juce::File& reportFile = {})
    {
        const auto result = renderFile (a.options, progressBar());
        if (! result.ok())
            return fail (result.error);

        FILE* out = a.options.outputIsPipe ? stderr : stdout;
        const auto report = a.json ? juce::JSON::toString (describeAsJson (a.options, result)) + "\n"
                                   : describe (a.options, result);
        print (out, report);
        // Only the demo passes a reportFile; the text written to it matches what was printed.
        if (reportFile != juce::File() && ! reportFile.replaceWithText (report))
            return fail ("cannot write " + reportFile.getFullPathName());

        if (a.image != juce::File())
        {
            // The amount is shown with two decimals, so 0.8 appears as "Output, HPF 0.80".
            const auto picture = drawVectorscopes (result.before, result.beforeFigures, "Input",
                                                   result.after, result.afterFigures,
                                                   "Output, HPF " + juce::String (a.options.amount, 2));
            if (! writePng (picture, a.image))
                return fail ("cannot write the picture " + a.image.getFullPathName());
            // The picture's path is printed only in text mode, so the JSON output stays one valid
            // document.
            if (! a.json)
                print (out, "  Vectorscope: " + a.image.getFullPathName() + "\n");
        }
        return 0;
    }

    juce::String extensionFor (const juce::String& format)
    {
        // Any format other than aiff or flac gives .wav; after parsing, format is empty or one of
        // the three names.
        return format == "aiff" ? ".aiff" : format == "flac" ? ".flac" : ".wav";
    }

    // Many files into one folder, several at a time; a failure does not stop the others.
    int renderMany (const Arguments& a)
    {
        if (! a.outDir.isDirectory() && ! a.outDir.createDirectory())
            return fail ("cannot create the folder " + a.outDir.getFullPathName());

        std::vector<BatchItem> items;
        std::vector<juce::String> earlyErrors;
        juce::StringArray targets;
        for (const auto& input : a.inputs)
        {
            BatchItem item;
            item.options = a.options;
            item.options.input = fromHere (input);
            auto name = item.options.input.getFileName();
            if (a.format.isNotEmpty())
                name = juce::File::createFileWithoutCheckingPath ("/" + name).withFileExtension (extensionFor (a.format)).getFileName();
            item.options.output = a.outDir.getChildFile (name);

            juce::String error;
            // Two inputs from different folders with the same name, or "a.wav" and "a.aiff" with
            // --format wav, map to one target. The later one gets this error and the earlier one
            // still renders.
            if (targets.contains (item.options.output.getFullPathName()))
                error = "another input has the same name and would write the same output: " + item.options.output.getFullPathName();
            targets.add (item.options.output.getFullPathName());
            items.push_back (std::move (item));
            earlyErrors.push_back (error);
        }

        // Inputs that cannot go ahead are not rendered at all.
        std::vector<BatchItem> runnable;
        // Maps each runnable item back to its place in items, so results return in input order.
        std::vector<size_t> positions;
        for (size_t i = 0; i < items.size(); ++i)
            if (earlyErrors[i].isEmpty())
            {
                runnable.push_back (items[i]);
                positions.push_back (i);
            }
            else
                items[i].result.error = earlyErrors[i];

        int failures = 0;
        // Runs on this thread both for early errors and for each item renderBatch completes. The
        // bar is cleared first so the message starts on an empty line.
        auto finished = [&] (const BatchItem& item)
        {
            clearProgress();
            if (! item.result.ok())
            {
                ++failures;
                fail (item.options.input.getFullPathName() + ": " + item.result.error);
            }
            else if (! a.json)
                print (stdout, describe (item.options, item.result));
        };

        // Inputs refused above are reported before any rendering starts.
        for (const auto& item : items)
            if (! item.result.ok())
                finished (item);

        const int total = (int) items.size();
        std::function<void (double, int)> progress;
        if (onTerminal)
            progress = [total, skipped = total - (int) runnable.size()] (double fraction, int done)
            {
                drawProgress (fraction, "  " + juce::String (done + skipped) + " of " + juce::String (total) + " files");
            };

        renderBatch (runnable, a.jobs, finished, progress);
        clearProgress();

        // Results are moved back in input order, for the JSON array and for the totals.
        for (size_t k = 0; k < runnable.size(); ++k)
            items[positions[k]].result = std::move (runnable[k].result);

        if (a.json)
        {
            // The JSON is printed once, at the end: one array with successes and failures in input
            // order.
            juce::Array<juce::var> all;
            for (const auto& item : items)
            {
                if (item.result.ok())
                    all.add (describeAsJson (item.options, item.result));
                else
                {
                    // The var takes the new object and holds it by reference count.
                    auto* o = new juce::DynamicObject();
                    o->setProperty ("input", item.options.input.getFullPathName());
                    o->setProperty ("output", item.options.output.getFullPathName());
                    o->setProperty ("error", item.result.error);
                    all.add (o);
                }
            }
            print (stdout, juce::JSON::toString (all) + "\n");
        }

        if (failures > 0)
            fail (juce::String (failures) + " of " + juce::String (total) + (total == 1 ? " file" : " files") + " failed");
        // The run exits with 1 if any file failed, including refused ones, and with 0 otherwise.
        return failures > 0 ? 1 : 0;
    }

    int demo (Arguments a)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("demo");
        // A folder that already exists is used again, and overwrite is set below so earlier demo
        // outputs are replaced.
        if (! folder.createDirectory())
            return fail ("cannot create " + folder.getFullPathName());

        const double rate = 48000.0;
        const auto clip = makeDemoClip (rate);
        a.options.input = folder.getChildFile ("input.wav");
        a.options.output = folder.getChildFile ("output.wav");
        a.options.amount = 0.8;
        a.options.overwrite = true;
        a.image = folder.getChildFile ("vectorscope.png");

        // Deleted first because the stream would otherwise write after the old file's contents.
        a.options.input.deleteFile();
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (a.options.input),
                                                                                   rate, 2, 32, {}, 0));
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples()))
                return fail ("cannot write " + a.options.input.getFullPathName());
        }

        // render also writes report.txt here, next to the audio files and the picture.
        if (const int code = render (a, folder.getChildFile ("report.txt")); code != 0)
            return code;

        juce::String error;
        // This second instance is only for the screenshot; the parameter at index 1 is given the
        // same amount used for the render.
        auto plugin = HostSupport::loadPlugin (a.options.plugin, rate, 512, error);
        if (plugin != nullptr)
            plugin->getParameters()[1]->setValueNotifyingHost ((float) a.options.amount);
        // A missing screenshot is reported, but the demo still exits with 0.
        const auto shot = plugin != nullptr ? HostSupport::captureEditor (*plugin) : juce::Image();
        const auto editorFile = folder.getChildFile ("editor.png");
        const bool haveShot = shot.isValid() && writePng (shot, editorFile);
        if (haveShot)
            std::printf ("  Editor: %s\n", editorFile.getFullPathName().toRawUTF8());
        else
            std::printf ("  Editor: no screenshot (it needs an X display; without one, xvfb-run provides it)\n");

        std::printf ("\nDemo written to %s: input.wav, output.wav, report.txt, vectorscope.png%s\n",
                     folder.getFullPathName().toRawUTF8(), haveShot ? ", editor.png" : "");
        return 0;
    }

    // An interrupted run leaves no half-written file behind.
    void onSignal (int sig)
    {
        removeUnfinishedOutputs();
        // The default handler is restored and the signal raised again, so the process ends with
        // that signal's usual status.
        std::signal (sig, SIG_DFL);
        std::raise (sig);
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Checked before parsing and anywhere in the list, so these work even next to bad options.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::printf ("%s", usage);
        return 0;
    }
    if (args.contains ("--version"))
    {
        std::printf ("tavimore-render %s\n", TAVIMORE_VERSION);
        return 0;
    }

    const auto a = parse (args);
    if (a.error.isNotEmpty())
    {
        std::fprintf (stderr, "%s", usage);
        return fail (a.error, 2);
    }

    std::signal (SIGPIPE, SIG_IGN);  // a closed pipe is a write error, reported as such
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        std::signal (sig, onSignal);

    // Only the demo shows a window. Without a display the hosted plug-ins do not hand their X
    // connection to the hosting's event loop, which crashed when instances came and went while
    // a batch ran (a callback of a destroyed instance's run loop).
    if (! a.demo)
        unsetenv ("DISPLAY");

    // Created after DISPLAY is cleared, and kept alive through the run, because renderBatch and
    // the demo both use the message loop.
    juce::ScopedJuceInitialiser_GUI framework;
    return a.demo ? demo (a) : a.batch ? renderMany (a) : render (a);
}
