// The command-line renderer, run as a user runs it.
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

// exitCode stays at -1 when the process could not be started, which makes any exit-code assertion
// fail.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Every call appends --plugin with the built bundle, so the renderer always loads the plug-in
// under test. stdout and stderr are captured together, and the process gets up to 60 seconds to
// finish.
Run renderCli (const juce::StringArray& args)
{
    juce::StringArray command { TAVIMORE_RENDER_BINARY };
    command.addArray (args);
    command.add ("--plugin");
    command.add (TAVIMORE_VST3_BUNDLE);
    juce::ChildProcess process;
    Run run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// The temporary file's path is used as a directory. It is created on construction and deleted with
// all its contents on destruction, so each test starts from an empty folder.
struct Folder
{
    juce::TemporaryFile temp { "render-test" };
    juce::File dir = temp.getFile();
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::File operator/ (const char* name) const { return dir.getChildFile (name); }
};

// The output depends only on the seed. Samples lie in [-0.9, 0.9], so none clip at full scale.
// Channel 0 is filled first, then channel 1 continues from the same generator.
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

// The writer format is chosen from the file's extension. Returns false if no writer could be made
// or writing failed.
bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& b, double rate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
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

// An unreadable file yields a default Audio with rate 0 and an empty buffer, so the assertions
// that follow fail instead of crashing.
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
    struct Case { const char* in; const char* out; double rate; int block; const char* amount; };
    for (auto c : { Case { "a.wav", "b.wav", 44100.0, 512, "0.5" }, Case { "a.wav", "b.wav", 96000.0, 37, "1" },
                    Case { "a.aiff", "b.wav", 48000.0, 4096, "0.25" }, Case { "a.flac", "b.wav", 22050.0, 64, "0.9" } })
    {
        SCOPED_TRACE (c.in);
        Folder f;
        // .wav inputs are written at 32 bits, AIFF and FLAC inputs at 24 bits.
        const bool isFloat = juce::String (c.in).endsWith (".wav");
        ASSERT_TRUE (writeAudio (f / c.in, noise (2, 30000, 3), c.rate, isFloat ? 32 : 24));
        // Reading the input back gives the reference exactly the samples the renderer sees,
        // including the rounding of the 24-bit formats.
        const auto input = readAudio (f / c.in);

        const auto run = renderCli ({ (f / c.in).getFullPathName(), (f / c.out).getFullPathName(),
                                      "--amount", c.amount, "--block-size", juce::String (c.block) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Correlation"));

        const auto output = readAudio (f / c.out);
        EXPECT_EQ (output.rate, c.rate);
        EXPECT_EQ (output.bits, 32);
        EXPECT_TRUE (output.isFloat);
        ASSERT_EQ (output.buffer.getNumChannels(), 2);
        ASSERT_EQ (output.buffer.getNumSamples(), input.buffer.getNumSamples());

        ReferenceWidener ref (c.rate);
        // The amount as the plug-in's parameter stores it, snapped to steps of 0.001.
        const juce::NormalisableRange<float> range (0.0f, 1.0f, 0.001f);
        // The range is 0 to 1, so convertFrom0to1 leaves the value unchanged and only the snap
        // applies. For example, "0.25" stays 0.25. The float result is widened to double only
        // after snapping.
        const double amount = (double) range.snapToLegalValue (range.convertFrom0to1 (juce::String (c.amount).getFloatValue()));
        // ASSERT stops at the first frame that differs and reports its index.
        for (int i = 0; i < input.buffer.getNumSamples(); ++i)
        {
            double l, r;
            ref.frame (input.buffer.getSample (0, i), input.buffer.getSample (1, i), amount, l, r);
            ASSERT_TRUE (sameBits (output.buffer.getSample (0, i), (float) l)) << i;
            ASSERT_TRUE (sameBits (output.buffer.getSample (1, i), (float) r)) << i;
        }
    }
}

// A one-channel file must come out unchanged even at amount 1, and the report must mention mono.
TEST (Renderer, MonoPassesThroughAndSaysSo)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "m.wav", noise (1, 5000, 4), 48000.0, 32));
    const auto run = renderCli ({ (f / "m.wav").getFullPathName(), (f / "o.wav").getFullPathName(), "--amount", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("mono"));
    const auto in = readAudio (f / "m.wav"), out = readAudio (f / "o.wav");
    ASSERT_EQ (out.buffer.getNumChannels(), 1);
    for (int i = 0; i < in.buffer.getNumSamples(); ++i)
        ASSERT_TRUE (sameBits (out.buffer.getSample (0, i), in.buffer.getSample (0, i))) << i;
}

// Each bad invocation must exit non-zero with a message containing the expected phrase. Afterwards
// the folder must hold only the files the test itself created, with their contents intact.
TEST (Renderer, BadInputGetsOneLineAndLosesNothing)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "in.wav", noise (2, 2000, 5), 48000.0, 32));
    ASSERT_TRUE (writeAudio (f / "three.wav", noise (3, 2000, 6), 48000.0, 32));
    ASSERT_TRUE ((f / "text.wav").replaceWithText ("this is not audio"));
    ASSERT_TRUE ((f / "existing.wav").replaceWithText ("keep me"));
    (f / "empty.vst3").createDirectory();
    const auto inputBytes = (f / "in.wav").loadFileAsString();

    struct Case { const char* what; juce::StringArray args; const char* message; };
    const auto in = (f / "in.wav").getFullPathName();
    // The "output exists" case checks that the message mentions the --force option.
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
    juce::ChildProcess p;
    // Started directly rather than through renderCli, because renderCli always appends the real
    // bundle. Here an empty directory named like a bundle is passed instead.
    ASSERT_TRUE (p.start (juce::StringArray { TAVIMORE_RENDER_BINARY, in, (f / "o8.wav").getFullPathName(),
                                              "--plugin", (f / "empty.vst3").getFullPathName() },
                          juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto message = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    EXPECT_NE (p.getExitCode(), 0u);
    EXPECT_TRUE (message.contains ("cannot load the plug-in")) << message;

    // Nothing was written or left behind, and the inputs are untouched.
    EXPECT_EQ ((f / "existing.wav").loadFileAsString(), "keep me");
    EXPECT_EQ ((f / "in.wav").loadFileAsString(), inputBytes);
    juce::StringArray names;
    // This listing skips hidden files. The second listing adds dot-files, so a hidden leftover
    // file would also make the final comparison fail.
    for (const auto& file : f.dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*", juce::File::FollowSymlinks::no))
        names.add (file.getFileName());
    for (const auto& file : f.dir.findChildFiles (juce::File::findFiles, false, ".*", juce::File::FollowSymlinks::no))
        names.add (file.getFileName());
    // Sorting makes the joined string independent of the order the filesystem lists entries in.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (" "), "empty.vst3 existing.wav in.wav text.wav three.wav");
}

// --force must replace a file that is not even audio. With no --bits given, FLAC output must be
// 24-bit, and --image must write a PNG that is wider than it is tall.
TEST (Renderer, ForceReplacesAndFlacKeepsTwentyFourBits)
{
    Folder f;
    ASSERT_TRUE (writeAudio (f / "in.wav", noise (2, 4000, 7), 48000.0, 32));
    ASSERT_TRUE ((f / "out.flac").replaceWithText ("old"));
    const auto run = renderCli ({ (f / "in.wav").getFullPathName(), (f / "out.flac").getFullPathName(), "--force",
                                  "--image", (f / "scope.png").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto out = readAudio (f / "out.flac");
    EXPECT_EQ (out.bits, 24);
    // The output must keep the input's 4000 frames.
    EXPECT_EQ (out.buffer.getNumSamples(), 4000);
    const auto picture = juce::ImageFileFormat::loadFrom (f / "scope.png");
    EXPECT_TRUE (picture.isValid());
    EXPECT_GT (picture.getWidth(), picture.getHeight());
}
