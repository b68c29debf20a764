// The command-line renderer, run as a user runs it.
#include "HostSupport.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

namespace
{

// The result of one child run: exitCode stays -1 when the program could not be started, and output
// holds its stdout and stderr together.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Runs a program to its end. Through a shell that waits for it, so a program killed by a signal
// (a crash) reports 128 + the signal, not the framework's 0.
Run runProgram (const juce::StringArray& command)
{
    // "sh" fills $0, so the program and its arguments arrive as $@ without word splitting, and
    // exit $? hands back the status the waiting shell saw.
    juce::StringArray wrapped { "/bin/sh", "-c", "\"$@\"; exit $?", "sh" };
    wrapped.addArray (command);
    juce::ChildProcess process;
    Run run;
    if (! process.start (wrapped, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// The renderer with the built bundle; the arguments go before --plugin.
Run renderCli (const juce::StringArray& args)
{
    juce::StringArray command { TAVIMORE_RENDER_BINARY };
    command.addArray (args);
    command.add ("--plugin");
    command.add (TAVIMORE_VST3_BUNDLE);
    return runProgram (command);
}

// A shell command line, for pipes and for keeping stdout apart from stderr.
Run shell (const juce::String& commandLine)
{
    // The command line goes to an inner shell as one argument, so pipes, redirections and variable
    // settings in it take effect; runProgram's outer shell still passes the status through.
    return runProgram ({ "/bin/sh", "-c", commandLine });
}

// The bytes of a whole file, which the pipe tests compare.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

juce::String renderCommand()
{
    // Both paths are quoted for a shell line; the plugin option comes first here, so further
    // arguments follow the bundle path, unlike in renderCli.
    return juce::String (TAVIMORE_RENDER_BINARY).quoted() + " --plugin " + juce::String (TAVIMORE_VST3_BUNDLE).quoted();
}

// Uses the unique name of a temporary file as a directory, created on construction and deleted
// with everything in it on destruction, so each test or case starts from an empty folder; temp is
// declared first because dir is taken from it.
struct Folder
{
    juce::TemporaryFile temp { "render-test" };
    juce::File dir = temp.getFile();
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    // A name may include a subfolder path.
    juce::File operator/ (const char* name) const { return dir.getChildFile (name); }
};

// The same channels, length and seed give the same samples, each within [-0.9, 0.9).
juce::AudioBuffer<float> noise (int channels, int frames, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

// The format is picked from the file's extension; false comes back when no writer is made or the
// write fails.
bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& b, double rate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    // A FileOutputStream writes after any content the file already has, so the file should not
    // exist beforehand.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (new juce::FileOutputStream (file), rate,
                                                                               (unsigned) b.getNumChannels(), bits, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double rate = 0;
    int bits = 0;
    bool isFloat = false;
};

// Reads the whole file into one buffer with its own channel count and length; an unreadable file
// gives an empty buffer, rate 0 and bits 0.
Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Audio a;
    if (reader == nullptr)
        return a;
    a.rate = reader->sampleRate;
    a.bits = (int) reader->bitsPerSample;
    a.isFloat = reader->usesFloatingPointData;
    a.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&a.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return a;
}

} // namespace

TEST (Renderer, StereoFilesComeOutExactlyAsThePlainFormula)
{
    // Each case: input and output names, sample rate, block size and amount; the input formats
    // vary while the output stays WAV.
    struct Case { const char* in; const char* out; double rate; int block; const char* amount; };
    for (auto c : { Case { "a.wav", "b.wav", 44100.0, 512, "0.5" }, Case { "a.wav", "b.wav", 96000.0, 37, "1" },
                    Case { "a.aiff", "b.wav", 48000.0, 4096, "0.25" }, Case { "a.flac", "b.wav", 22050.0, 64, "0.9" } })
    {
        SCOPED_TRACE (c.in);
        Folder f;
        // WAV inputs are written with 32 bits, AIFF and FLAC with 24.
        const bool isFloat = juce::String (c.in).endsWith (".wav");
        ASSERT_TRUE (writeAudio (f / c.in, noise (2, 30000, 3), c.rate, isFloat ? 32 : 24));
        // The input is read back from disk, so the reference sees the samples as the file stores
        // them, after any 24-bit rounding.
        const auto input = readAudio (f / c.in);

        const auto run = renderCli ({ (f / c.in).getFullPathName(), (f / c.out).getFullPathName(),
                                      "--amount", c.amount, "--block-size", juce::String (c.block) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Correlation"));

        const auto output = readAudio (f / c.out);
        // Whatever the input's format, the output keeps its rate, is 32-bit float and has exactly
        // its frames: no tail unless asked.
        EXPECT_EQ (output.rate, c.rate);
        EXPECT_EQ (output.bits, 32);
        EXPECT_TRUE (output.isFloat);
        ASSERT_EQ (output.buffer.getNumChannels(), 2);
        ASSERT_EQ (output.buffer.getNumSamples(), input.buffer.getNumSamples());

        ReferenceWidener ref (c.rate);
        // The amount as the plug-in's parameter stores it, snapped to steps of 0.001.
        const juce::NormalisableRange<float> range (0.0f, 1.0f, 0.001f);
        // "0.5" becomes 0.5 through convertFrom0to1, which leaves values on a 0-to-1 range as they
        // are, then is snapped to a multiple of 0.001 in float and widened to double.
        const double amount = (double) range.snapToLegalValue (range.convertFrom0to1 (juce::String (c.amount).getFloatValue()));
        for (int i = 0; i < input.buffer.getNumSamples(); ++i)
        {
            double l, r;
            // The reference carries state from frame to frame, so it is fed each frame in order
            // from the first; its doubles are rounded to float before the exact comparison.
            ref.frame (input.buffer.getSample (0, i), input.buffer.getSample (1, i), amount, l, r);
            ASSERT_TRUE (sameBits (output.buffer.getSample (0, i), (float) l)) << i;
            ASSERT_TRUE (sameBits (output.buffer.getSample (1, i), (float) r)) << i;
        }
    }
}

TEST (Renderer, MonoPassesThroughAndSaysSo)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "m.wav", noise (1, 5000, 4), 48000.0, 32));
    const auto run = renderCli ({ (f / "m.wav").getFullPathName(), (f / "o.wav").getFullPathName(), "--amount", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The report must say the input is mono, and the output must be the input unchanged, bit for
    // bit, even at an amount of 1.
    EXPECT_TRUE (run.output.contains ("mono"));
    const auto in = readAudio (f / "m.wav"), out = readAudio (f / "o.wav");
    ASSERT_EQ (out.buffer.getNumChannels(), 1);
    for (int i = 0; i < in.buffer.getNumSamples(); ++i)
        ASSERT_TRUE (sameBits (out.buffer.getSample (0, i), in.buffer.getSample (0, i))) << i;
}

TEST (Renderer, BadInputGetsOneLineAndLosesNothing)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "in.wav", noise (2, 2000, 5), 48000.0, 32));
    ASSERT_TRUE (writeAudio (f / "three.wav", noise (3, 2000, 6), 48000.0, 32));
    // A file with a WAV name that holds text, for the cannot-read case.
    ASSERT_TRUE ((f / "text.wav").replaceWithText ("this is not audio"));
    // A file already at an output path; without --force it must keep these words.
    ASSERT_TRUE ((f / "existing.wav").replaceWithText ("keep me"));
    (f / "empty.vst3").createDirectory();
    const auto inputBytes = (f / "in.wav").loadFileAsString();

    struct Case { const char* what; juce::StringArray args; const char* message; };
    const auto in = (f / "in.wav").getFullPathName();
    // Each case: what it checks, the arguments and a piece of the one-line message expected; each
    // case names a different output file, so a file left behind shows in the listing below.
    const Case cases[] = {
        { "missing input", { (f / "nope.wav").getFullPathName(), (f / "o1.wav").getFullPathName() }, "not found" },
        { "not audio", { (f / "text.wav").getFullPathName(), (f / "o2.wav").getFullPathName() }, "cannot read" },
        { "unknown output format", { in, (f / "o3.mp3").getFullPathName() }, "unknown output format" },
        { "output is the input", { in, in }, "overwrite the input" },
        { "output exists", { in, (f / "existing.wav").getFullPathName() }, "--force" },
        { "three channels", { (f / "three.wav").getFullPathName(), (f / "o4.wav").getFullPathName() }, "mono and stereo" },
        { "amount out of range", { in, (f / "o5.wav").getFullPathName(), "--amount", "1.5" }, "between 0 and 1" },
        { "bits a format cannot hold", { in, (f / "o6.flac").getFullPathName(), "--bits", "32" }, "cannot store" },
        { "unknown option", { in, (f / "o7.wav").getFullPathName(), "--wider" }, "unknown option" },
    };

    for (const auto& c : cases)
    {
        const auto run = renderCli (c.args);
        EXPECT_NE (run.exitCode, 0) << c.what;
        EXPECT_TRUE (run.output.contains (c.message)) << c.what << ": " << run.output;
    }

    // A plug-in bundle that does not load.
    const auto unloadable = runProgram ({ TAVIMORE_RENDER_BINARY, in, (f / "o8.wav").getFullPathName(),
                                          "--plugin", (f / "empty.vst3").getFullPathName() });
    // A plug-in that does not load ends with status 1 exactly.
    EXPECT_EQ (unloadable.exitCode, 1);
    EXPECT_TRUE (unloadable.output.contains ("cannot load the plug-in")) << unloadable.output;

    // Nothing was written or left behind, and the inputs are untouched.
    EXPECT_EQ ((f / "existing.wav").loadFileAsString(), "keep me");
    EXPECT_EQ ((f / "in.wav").loadFileAsString(), inputBytes);
    juce::StringArray names;
    // The listing takes the visible entries, then the names starting with a dot, which the first
    // search skips, so a hidden temporary file left over would show too.
    for (const auto& file : f.dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*", juce::File::FollowSymlinks::no))
        names.add (file.getFileName());
    for (const auto& file : f.dir.findChildFiles (juce::File::findFiles, false, ".*", juce::File::FollowSymlinks::no))
        names.add (file.getFileName());
    names.sort (false);
    // Only the five entries set up above may remain: no output from any failed case and no
    // temporary file.
    EXPECT_EQ (names.joinIntoString (" "), "empty.vst3 existing.wav in.wav text.wav three.wav");
}

TEST (Renderer, DefaultsToTheBuildTreesBundleOnlyInItsBuildTree)
{
    // With no bundle in ~/.vst3 or /usr/lib/vst3, the renderer of a build tree takes the bundle
    // that tree built; the same program anywhere else (as installed) knows no such bundle.
    if (juce::File ("/usr/lib/vst3/Tavimore.vst3").exists())
        GTEST_SKIP() << "/usr/lib/vst3/Tavimore.vst3 is installed, and it comes first";

    Folder f;
    // An empty home folder, passed as HOME below, so nothing is found under ~/.vst3.
    ASSERT_TRUE ((f / "home").createDirectory());
    ASSERT_TRUE ((f / "bin").createDirectory());
    ASSERT_TRUE (writeAudio (f / "in.wav", noise (2, 2000, 8), 48000.0, 32));
    // A copy of the renderer in a folder outside the build tree, as an installed program would be.
    const auto copied = f / "bin/tavimore-render";
    ASSERT_TRUE (juce::File (TAVIMORE_RENDER_BINARY).copyFileTo (copied));
    // Execute permission is set on the copy explicitly before it is run.
    ASSERT_TRUE (copied.setExecutePermission (true));

    // Runs a renderer without --plugin and with HOME pointing at the empty folder, so only its
    // built-in defaults can find a bundle.
    auto renderWithout = [&] (const juce::String& program, const char* output)
    {
        return shell ("HOME=" + (f / "home").getFullPathName().quoted() + " " + program.quoted() + " "
                      + (f / "in.wav").getFullPathName().quoted() + " " + (f / output).getFullPathName().quoted());
    };

    // The renderer in its build tree finds the bundle that tree built and renders all 2000 frames.
    const auto inTree = renderWithout (TAVIMORE_RENDER_BINARY, "tree.wav");
    EXPECT_EQ (inTree.exitCode, 0) << inTree.output;
    EXPECT_EQ (readAudio (f / "tree.wav").buffer.getNumSamples(), 2000);

    const auto elsewhere = renderWithout (copied.getFullPathName(), "elsewhere.wav");
    // The copy tries the system bundle path instead, fails with status 1 and writes no output
    // file.
    EXPECT_EQ (elsewhere.exitCode, 1) << elsewhere.output;
    EXPECT_TRUE (elsewhere.output.contains ("cannot load the plug-in /usr/lib/vst3/Tavimore.vst3")) << elsewhere.output;
    EXPECT_FALSE ((f / "elsewhere.wav").exists());
}

TEST (Renderer, ForceReplacesAndFlacKeepsTwentyFourBits)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "in.wav", noise (2, 4000, 7), 48000.0, 32));
    // A text file sits at the output path; --force must replace it with audio.
    ASSERT_TRUE ((f / "out.flac").replaceWithText ("old"));
    const auto run = renderCli ({ (f / "in.wav").getFullPathName(), (f / "out.flac").getFullPathName(), "--force",
                                  "--image", (f / "scope.png").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto out = readAudio (f / "out.flac");
    // FLAC output gets 24 bits from a 32-bit float input, with all 4000 frames.
    EXPECT_EQ (out.bits, 24);
    EXPECT_EQ (out.buffer.getNumSamples(), 4000);
    const auto picture = juce::ImageFileFormat::loadFrom (f / "scope.png");
    EXPECT_TRUE (picture.isValid());
    // The vectorscope picture asked for with --image is a readable image, wider than tall.
    EXPECT_GT (picture.getWidth(), picture.getHeight());
}

namespace
{

// What the product must write for this input: the plain formula on stereo, the input unchanged
// on mono, followed by `tail` frames of the effect's response to silence.
juce::AudioBuffer<float> expectedOutput (const juce::AudioBuffer<float>& in, double rate, double amount, int tail)
{
    const int n = in.getNumSamples();
    // The buffer holds the input's frames plus the tail and starts cleared, so in mono the tail
    // stays silent.
    juce::AudioBuffer<float> out (in.getNumChannels(), n + tail);
    out.clear();
    if (in.getNumChannels() == 1)
    {
        // Mono is copied unchanged and the reference never runs.
        out.copyFrom (0, 0, in, 0, 0, n);
        return out;
    }

    ReferenceWidener ref (rate);
    for (int i = 0; i < n + tail; ++i)
    {
        double l, r;
        // Past the input, zeros go to the reference, which keeps its state, so the tail is its
        // response to silence.
        ref.frame (i < n ? in.getSample (0, i) : 0.0f, i < n ? in.getSample (1, i) : 0.0f, amount, l, r);
        out.setSample (0, i, (float) l);
        out.setSample (1, i, (float) r);
    }
    return out;
}

// Lists files and folders one level deep, sorted case-sensitively; hidden names are not filtered
// out here.
juce::StringArray filesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& file : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}

// The tail the hosted plug-in reports at 48 kHz, in frames (VST3 reports it in whole frames).
int reportedTailFrames()
{
    juce::String error;
    auto plugin = HostSupport::loadVst3 (juce::File (TAVIMORE_VST3_BUNDLE), 48000.0, 512, error);
    if (plugin == nullptr)
        return -1;
    plugin->prepareToPlay (48000.0, 512);
    const double frames = plugin->getTailLengthSeconds() * 48000.0;
    plugin->releaseResources();
    return std::abs (frames - std::round (frames)) < 1.0e-6 ? (int) std::lround (frames) : -1;
}

} // namespace

TEST (Renderer, EveryLengthChannelCountAndFormatStreamsExactlyAsThePlainFormula)
{
    Folder f;
    const auto in = f / "in";
    in.createDirectory();
    struct Case { int frames; int channels; const char* format; };
    std::vector<Case> cases;
    // Six lengths, two channel counts and three formats make 36 input files, from an empty file
    // and a single frame up to 100000 frames.
    for (int frames : { 0, 1, 511, 512, 513, 100000 })
        for (int channels : { 1, 2 })
            for (const char* format : { "wav", "aiff", "flac" })
                cases.push_back ({ frames, channels, format });

    juce::StringArray inputs;
    std::map<juce::String, juce::AudioBuffer<float>> written;
    // The seed goes up for each file, so no two inputs hold the same noise.
    unsigned seed = 10;
    for (const auto& c : cases)
    {
        const auto name = "c" + juce::String (c.channels) + "_n" + juce::String (c.frames) + "." + c.format;
        const bool isWav = juce::String (c.format) == "wav";
        // WAV inputs take 32 bits and AIFF and FLAC 24, the same bits the expectations use below.
        ASSERT_TRUE (writeAudio (in.getChildFile (name), noise (c.channels, c.frames, ++seed), 48000.0, isWav ? 32 : 24)) << name;
        // What was stored is kept under the file's name, so expectations start from the rounded
        // samples.
        written[name] = readAudio (in.getChildFile (name)).buffer;
        inputs.add (in.getChildFile (name).getFullPathName());
    }

    const int tailFrames48k = reportedTailFrames();
    // The tail must be longer than 48000 * 29 / 1000 = 1392 frames, the length of the echo alone.
    ASSERT_GT (tailFrames48k, 48000 * 29 / 1000) << "the echo alone is 29 ms";

    for (const bool tail : { false, true })
    {
        SCOPED_TRACE (tail ? "with --tail" : "same length");
        const auto out = f / (tail ? "out-tail" : "out");
        auto args = inputs;
        // All 36 files go to one renderer run in batch form, into an output folder, with blocks of
        // 100 and two jobs at once.
        args.addArray (juce::StringArray { "--out-dir", out.getFullPathName(), "--amount", "0.5", "--block-size", "100", "-j", "2" });
        if (tail)
            args.add ("--tail");
        const auto run = renderCli (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        for (const auto& [name, input] : written)
        {
            SCOPED_TRACE (name.toStdString());
            const auto output = readAudio (out.getChildFile (name));
            const int extra = tail ? tailFrames48k : 0;
            ASSERT_EQ (output.buffer.getNumChannels(), input.getNumChannels());
            // Channels are kept, and with --tail each output grows by the reported tail.
            ASSERT_EQ (output.buffer.getNumSamples(), input.getNumSamples() + extra);

            // The expectation goes through the same writer and reader, so 24-bit files compare too.
            const auto expectedFile = (f / "expected").withFileExtension (out.getChildFile (name).getFileExtension());
            // writeAudio's FileOutputStream adds to the end of an existing file, so the previous
            // file's expectation is deleted first.
            expectedFile.deleteFile();
            ASSERT_TRUE (writeAudio (expectedFile, expectedOutput (input, 48000.0, 0.5, extra), 48000.0, name.endsWith (".wav") ? 32 : 24));
            const auto expected = readAudio (expectedFile);
            // Every frame of every channel is compared exactly, tail included.
            for (int c = 0; c < input.getNumChannels(); ++c)
                for (int i = 0; i < output.buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (sameBits (output.buffer.getSample (c, i), expected.buffer.getSample (c, i))) << "channel " << c << ", frame " << i;
        }
    }
}

TEST (Renderer, ABatchRendersWhatItCanAndLeavesNothingHalfDone)
{
    Folder f;
    // A stereo WAV, an unreadable file, a stereo FLAC and a mono AIFF, all 3000 frames, and an
    // output folder where two.wav already exists as text.
    ASSERT_TRUE (writeAudio (f / "one.wav", noise (2, 3000, 21), 44100.0, 32));
    ASSERT_TRUE ((f / "broken.wav").replaceWithText ("not audio at all"));
    ASSERT_TRUE (writeAudio (f / "two.flac", noise (2, 3000, 22), 44100.0, 24));
    ASSERT_TRUE (writeAudio (f / "three.aiff", noise (1, 3000, 23), 44100.0, 24));
    const auto out = f / "out";
    out.createDirectory();
    ASSERT_TRUE (out.getChildFile ("two.wav").replaceWithText ("keep me"));

    struct Case
    {
        const char* what;
        juce::StringArray extra;
        const char* listing;    // the output folder afterwards
        const char* keptText;   // two.wav's content afterwards, or null when replaced by audio
    };
    // The cases run in order against the same folder, so each listing holds what earlier cases
    // left: the first writes WAV for all but two.wav, the second replaces it, the third adds
    // outputs in the inputs' own formats next to the WAV ones.
    const Case cases[] = {
        { "an unreadable file and an existing output", { "--format", "wav" }, "one.wav three.wav two.wav", "keep me" },
        { "the same again with --force", { "--format", "wav", "--force" }, "one.wav three.wav two.wav", nullptr },
        { "the inputs' own formats", { "--force" }, "one.wav three.aiff three.wav two.flac two.wav", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args { (f / "one.wav").getFullPathName(), (f / "broken.wav").getFullPathName(),
                                 (f / "two.flac").getFullPathName(), (f / "three.aiff").getFullPathName(),
                                 "--out-dir", out.getFullPathName(), "-j", "2" };
        args.addArray (c.extra);
        const auto run = renderCli (args);
        // One unreadable input makes the batch exit non-zero even though the others render.
        EXPECT_NE (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("broken.wav: cannot read")) << run.output;
        EXPECT_EQ (filesIn (out).joinIntoString (" "), c.listing);
        if (c.keptText != nullptr)
        {
            // The refused output is reported with a hint at --force and keeps its text.
            EXPECT_TRUE (run.output.contains ("--force")) << run.output;
            EXPECT_EQ (out.getChildFile ("two.wav").loadFileAsString(), c.keptText);
        }
        else
            EXPECT_EQ (readAudio (out.getChildFile ("two.wav")).buffer.getNumSamples(), 3000);
        EXPECT_EQ (readAudio (out.getChildFile ("one.wav")).buffer.getNumSamples(), 3000);
        // The mono AIFF stays mono.
        EXPECT_EQ (readAudio (out.getChildFile ("three.wav")).buffer.getNumChannels(), 1);
    }

    // Every input failing still exits non-zero, with one line per file.
    const auto run = renderCli ({ (f / "broken.wav").getFullPathName(), (f / "missing.wav").getFullPathName(), "--out-dir", out.getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("not found")) << run.output;
}

TEST (Renderer, JsonHoldsTheFiguresOfTheTextReport)
{
    Folder f;
    const int tailFrames48k = reportedTailFrames();
    struct Case { const char* name; int channels; int frames; const char* extra; };
    // Stereo, mono, an empty file and a short stereo file with --tail.
    for (auto c : { Case { "stereo.wav", 2, 20000, "" }, Case { "mono.wav", 1, 700, "" },
                    Case { "silent.wav", 2, 0, "" }, Case { "tail.wav", 2, 900, "--tail" } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeAudio (f / c.name, noise (c.channels, c.frames, 31), 48000.0, 32));
        juce::StringArray common { (f / c.name).getFullPathName() };
        if (juce::String (c.extra).isNotEmpty())
            common.add (c.extra);

        auto textArgs = common;
        textArgs.insert (1, (f / "text-out.wav").getFullPathName());
        textArgs.add ("--force");
        // stderr is dropped, so the captured output is what the renderer prints on stdout when the
        // audio goes to a file.
        const auto text = shell (renderCommand() + " " + textArgs.joinIntoString (" ") + " 2>/dev/null");
        ASSERT_EQ (text.exitCode, 0) << text.output;

        auto jsonArgs = common;
        jsonArgs.insert (1, (f / "json-out.wav").getFullPathName());
        // --force is needed since the same output names are reused from case to case.
        jsonArgs.add ("--force");
        jsonArgs.add ("--json");
        const auto json = shell (renderCommand() + " " + jsonArgs.joinIntoString (" ") + " 2>/dev/null");
        ASSERT_EQ (json.exitCode, 0) << json.output;

        juce::var report;
        // All of stdout must parse as JSON: with --json nothing else may be printed there.
        ASSERT_TRUE (juce::JSON::parse (json.output, report).wasOk()) << json.output;
        ASSERT_TRUE (report.isObject());

        // A void level prints as "-inf dB", any other with one decimal: -3.04 gives "-3.0 dB".
        auto db = [] (const juce::var& v) { return v.isVoid() ? juce::String ("-inf dB") : juce::String ((double) v, 1) + " dB"; };
        // One row of the text table: name padded to 14 characters, before value padded to 14, then
        // the after value, so "RMS", "-6.0 dB", "-5.2 dB" give two spaces, "RMS" and 11 spaces,
        // "-6.0 dB" and 7 spaces, then "-5.2 dB" and a newline.
        auto row = [] (const juce::String& name, const juce::String& before, const juce::String& after)
        {
            return "  " + name.paddedRight (' ', 14) + before.paddedRight (' ', 14) + after + "\n";
        };

        EXPECT_EQ ((int) report["channels"], c.channels);
        EXPECT_EQ ((juce::int64) report["inputFrames"], (juce::int64) c.frames);
        // The tail counts only with --tail, in frames at 48 kHz.
        const juce::int64 tail = juce::String (c.extra) == "--tail" ? tailFrames48k : 0;
        EXPECT_EQ ((juce::int64) report["tailFrames"], tail);
        EXPECT_EQ ((juce::int64) report["outputFrames"], c.frames + tail);
        // The length field names what the output spans.
        EXPECT_EQ (report["length"].toString(), tail > 0 ? "input+tail" : "input");
        EXPECT_TRUE (text.output.contains (juce::String (c.frames + tail) + " frames")) << text.output;

        const auto& before = report["before"];
        const auto& after = report["after"];
        // Seconds go to two decimals, followed by " s,".
        EXPECT_TRUE (text.output.contains (juce::String ((double) before["seconds"], 2) + " s,")) << text.output;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Mono rows have bare names; stereo rows end in " L" or " R".
            const juce::String suffix = c.channels == 1 ? "" : (ch == 0 ? " L" : " R");
            EXPECT_TRUE (text.output.contains (row ("Peak" + suffix, db (before["peakDb"][ch]), db (after["peakDb"][ch])))) << text.output;
            EXPECT_TRUE (text.output.contains (row ("RMS" + suffix, db (before["rmsDb"][ch]), db (after["rmsDb"][ch])))) << text.output;
        }
        if (c.channels == 2)
        {
            EXPECT_TRUE (text.output.contains (row ("Mid RMS", db (before["midRmsDb"]), db (after["midRmsDb"])))) << text.output;
            EXPECT_TRUE (text.output.contains (row ("Side RMS", db (before["sideRmsDb"]), db (after["sideRmsDb"])))) << text.output;
            // Correlation is printed plain with three decimals, not in dB.
            EXPECT_TRUE (text.output.contains (row ("Correlation", juce::String ((double) before["correlation"], 3),
                                                    juce::String ((double) after["correlation"], 3)))) << text.output;
        }
    }
}

TEST (Renderer, PipesCarryTheSameBytesAsFiles)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "in.wav", noise (2, 40000, 41), 48000.0, 32));
    ASSERT_TRUE (writeAudio (f / "mono.wav", noise (1, 3001, 42), 44100.0, 32));

    // A WAV whose header claims far more than it holds, as writers that cannot seek produce.
    auto longer = bytesOf (f / "in.wav");
    ASSERT_GT (longer.getSize(), 104u);
    // The value is stored little-endian whatever the host's byte order, into four bytes at offset
    // 100 of the 104-byte header; the rest is in.wav's bytes.
    const auto claimed = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7ffff000);
    std::memcpy (static_cast<char*> (longer.getData()) + 100, &claimed, 4);
    ASSERT_TRUE ((f / "unknown-length.wav").replaceWithData (longer.getData(), longer.getSize()));

    struct Case { const char* what; const char* file; const char* options; const char* pipedIn; };
    // Each case: a label, the file rendered from disk, extra options and the file fed on stdin;
    // only the last feeds a file different from the one on disk.
    const Case cases[] = {
        { "float", "in.wav", "", "in.wav" },
        { "16-bit with the tail", "in.wav", "--tail --bits 16", "in.wav" },
        { "24-bit mono, odd length", "mono.wav", "--bits 24", "mono.wav" },
        { "a header that does not know the length", "in.wav", "", "unknown-length.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = (f / c.file).getFullPathName().quoted();
        const auto piped = (f / c.pipedIn).getFullPathName().quoted();
        const juce::String options = c.options;
        // Outputs of the previous case are removed, since without --force an existing output makes
        // the renderer refuse.
        for (auto* name : { "file.wav", "pipe-in.wav", "pipe-out.wav", "pipe-both.wav" })
            (f / name).deleteFile();

        // The file-to-file render gives the bytes the other routes must reproduce.
        const auto fileRun = shell (renderCommand() + " " + file + " " + (f / "file.wav").getFullPathName().quoted() + " " + options);
        ASSERT_EQ (fileRun.exitCode, 0) << fileRun.output;
        // Audio in on stdin, out to a file.
        const auto inRun = shell (renderCommand() + " - " + (f / "pipe-in.wav").getFullPathName().quoted() + " " + options + " < " + piped);
        ASSERT_EQ (inRun.exitCode, 0) << inRun.output;
        // Audio out on stdout into a file; stderr is dropped so the report cannot mix in.
        const auto outRun = shell (renderCommand() + " " + file + " - " + options + " 2>/dev/null > " + (f / "pipe-out.wav").getFullPathName().quoted());
        ASSERT_EQ (outRun.exitCode, 0) << outRun.output;
        // Both ends are pipes through cat, so neither can be sought on and the header must go out
        // ahead of the audio.
        const auto bothRun = shell ("cat " + piped + " | " + renderCommand() + " - - " + options + " 2>/dev/null | cat > "
                                    + (f / "pipe-both.wav").getFullPathName().quoted());
        ASSERT_EQ (bothRun.exitCode, 0) << bothRun.output;

        const auto expected = bytesOf (f / "file.wav");
        EXPECT_GT (expected.getSize(), 104u);
        EXPECT_TRUE (bytesOf (f / "pipe-in.wav") == expected);
        EXPECT_TRUE (bytesOf (f / "pipe-out.wav") == expected);
        // With the same input the bytes match whole; with the overstated header only the header
        // may differ.
        if (juce::String (c.file) == c.pipedIn)
            EXPECT_TRUE (bytesOf (f / "pipe-both.wav") == expected);
        else
        {
            // The header sent ahead can only repeat the input's claim; the audio is the same.
            const auto both = bytesOf (f / "pipe-both.wav");
            ASSERT_EQ (both.getSize(), expected.getSize());
            // Everything after the 104-byte header matches.
            EXPECT_EQ (std::memcmp (static_cast<const char*> (both.getData()) + 104, static_cast<const char*> (expected.getData()) + 104,
                                    expected.getSize() - 104), 0);
            // The header sent ahead repeats the input's claim at offset 100.
            EXPECT_EQ (std::memcmp (static_cast<const char*> (both.getData()) + 100, &claimed, 4), 0);
        }
    }

    // With the audio on stdout, stdout holds nothing else: the report is on stderr.
    const auto run = shell (renderCommand() + " " + (f / "in.wav").getFullPathName().quoted() + " - 2>&1 >/dev/null");
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("Correlation")) << run.output;

    // Not WAV on stdin: one line, non-zero.
    ASSERT_TRUE ((f / "text.txt").replaceWithText ("plain text, not a WAV stream"));
    // Text on stdin must be refused with one line, a non-zero status and no output file.
    const auto bad = shell (renderCommand() + " - " + (f / "never.wav").getFullPathName().quoted() + " < " + (f / "text.txt").getFullPathName().quoted());
    EXPECT_TRUE (bad.output.contains ("not a WAV stream")) << bad.output;
    EXPECT_NE (bad.exitCode, 0);
    EXPECT_FALSE ((f / "never.wav").exists());
}

TEST (Renderer, VersionAndUsage)
{
    const auto version = renderCli ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // --version prints the program name and the version defined at build time, nothing more.
    EXPECT_EQ (version.output.trim(), juce::String ("tavimore-render ") + TAVIMORE_VERSION);

    struct Case { juce::StringArray args; const char* message; };
    // Each case misuses the command line and gives a piece of the expected message: three paths
    // without --out-dir, --format without --out-dir, an unknown format, a job count of 0, stdin in
    // batch form and --image in batch form.
    const Case cases[] = {
        { { "a.wav", "b.wav", "c.wav" }, "--out-dir" },
        { { "a.wav", "b.wav", "--format", "wav" }, "--format goes with --out-dir" },
        { { "a.wav", "--out-dir", "x", "--format", "mp3" }, "wav, aiff or flac" },
        { { "a.wav", "--out-dir", "x", "-j", "0" }, "from 1 to 64" },
        { { "-", "--out-dir", "x" }, "single-file form" },
        { { "a.wav", "--out-dir", "x", "--image", "p.png" }, "--image" },
    };
    for (const auto& c : cases)
    {
        const auto run = renderCli (c.args);
        // Usage errors end with status 2, apart from the status 1 of a plug-in that does not load.
        EXPECT_EQ (run.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.message)) << c.args.joinIntoString (" ") << ": " << run.output;
    }
}

TEST (Renderer, AnInterruptedRenderLeavesNoTemporaryFile)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "in.wav", noise (2, 48000, 51), 48000.0, 32));

    // A stream whose header announces more than arrives keeps the renderer waiting on stdin
    // with its temporary output open, until the signal comes. The shell holds the pipe open
    // for writing until then, however long the renderer takes to start, and waits for the
    // temporary file to appear (at least a minute, 6000 rounds of 10 ms: a bound against
    // hangs only).
    juce::MemoryBlock data = bytesOf (f / "in.wav");
    // The same overstated header as in PipesCarryTheSameBytesAsFiles, so the renderer keeps
    // waiting for audio that never comes.
    const auto claimed = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7ffff000);
    std::memcpy (static_cast<char*> (data.getData()) + 100, &claimed, 4);
    ASSERT_TRUE ((f / "endless.wav").replaceWithData (data.getData(), data.getSize()));

    struct Case { const char* signal; int status; };
    // Each expected status is 128 plus the signal's number: INT is 2, TERM 15, HUP 1.
    for (auto c : { Case { "INT", 130 }, Case { "TERM", 143 }, Case { "HUP", 129 } })
    {
        SCOPED_TRACE (c.signal);
        // Makes the fifo, opens it read-write on descriptor 3 so no open blocks and a writer
        // stays, feeds the file in the background, starts the renderer on it, polls every 10 ms
        // for a name matching *_temp* (an unmatched pattern leaves $1 as the pattern itself, which
        // does not exist), then signals the renderer, prints its status and cleans up the feeder
        // and descriptor.
        const auto run = shell ("cd " + f.dir.getFullPathName().quoted() + " && rm -f feed; mkfifo feed; "
                                "exec 3<>feed; cat endless.wav >&3 2>/dev/null & feeder=$!; "
                                + renderCommand() + " - out.wav <feed & pid=$!; "
                                "for i in $(seq 1 6000); do set -- *_temp*; [ -e \"$1\" ] && break; sleep 0.01; done; "
                                "[ -e \"$1\" ] || echo 'no temporary file seen'; "
                                "kill -" + juce::String (c.signal) + " $pid; wait $pid; echo \"status $?\"; "
                                "kill $feeder 2>/dev/null; wait $feeder 2>/dev/null; exec 3>&-");
        EXPECT_FALSE (run.output.contains ("no temporary file seen")) << run.output;
        EXPECT_TRUE (run.output.contains ("status " + juce::String (c.status))) << run.output;  // killed by the signal
        // Only the input, the fed file and the fifo remain: no out.wav and no temporary file.
        EXPECT_EQ (filesIn (f.dir).joinIntoString (" "), "endless.wav feed in.wav");
    }
}

// The LV2 bundle renders the same bytes as the VST3, switched on and off, and the report names
// the format loaded.
TEST (Renderer, LoadsEitherFormatAndNamesIt)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "in.wav", noise (2, 30000, 21), 48000.0, 32));
    const auto in = (f / "in.wav").getFullPathName();

    struct Case { const char* bundle; const char* format; const char* out; };
    // The same render through each bundle, with the format name the report must give.
    for (auto c : { Case { TAVIMORE_VST3_BUNDLE, "VST3", "vst3.wav" }, Case { TAVIMORE_LV2_BUNDLE, "LV2", "lv2.wav" } })
    {
        SCOPED_TRACE (c.format);
        const auto text = shell (juce::String (TAVIMORE_RENDER_BINARY).quoted() + " " + in.quoted() + " "
                                 + (f / c.out).getFullPathName().quoted() + " --amount 0.7 --plugin " + juce::String (c.bundle).quoted());
        EXPECT_EQ (text.exitCode, 0) << text.output;
        // The text report names the bundle path and its format in brackets.
        EXPECT_TRUE (text.output.contains ("Plug-in: " + juce::String (c.bundle) + " (" + c.format + ")")) << text.output;
        // No line of the report may mention an error.
        EXPECT_FALSE (text.output.containsIgnoreCase ("error")) << text.output;

        const auto json = shell (juce::String (TAVIMORE_RENDER_BINARY).quoted() + " " + in.quoted() + " "
                                 + (f / "json.wav").getFullPathName().quoted() + " --force --json --plugin " + juce::String (c.bundle).quoted());
        // The JSON report gives the format in pluginFormat.
        EXPECT_EQ (juce::JSON::parse (json.output)["pluginFormat"].toString(), c.format) << json.output;

        // --enable off reaches the LV2's Enable port through the framework's inverted "Bypass".
        const auto off = shell (juce::String (TAVIMORE_RENDER_BINARY).quoted() + " " + in.quoted() + " "
                                + f.dir.getChildFile ("off-" + juce::String (c.out)).getFullPathName().quoted()
                                + " --amount 0.7 --enable off --plugin " + juce::String (c.bundle).quoted());
        EXPECT_EQ (off.exitCode, 0) << off.output;
    }
    // Both formats write byte-identical files, on and off, and switching off at amount 0.7 changes
    // the output.
    EXPECT_EQ (bytesOf (f / "lv2.wav"), bytesOf (f / "vst3.wav"));
    EXPECT_EQ (bytesOf (f / "off-lv2.wav"), bytesOf (f / "off-vst3.wav"));
    EXPECT_NE (bytesOf (f / "off-lv2.wav"), bytesOf (f / "lv2.wav"));
}
