#include "Renderer.h"

#include "HostSupport.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
    juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    }

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        // Resolves links and relative parts when both exist.
        char ra[PATH_MAX], rb[PATH_MAX];
        return realpath (a.getFullPathName().toRawUTF8(), ra) != nullptr
            && realpath (b.getFullPathName().toRawUTF8(), rb) != nullptr
            && std::strcmp (ra, rb) == 0;
    }

    juce::String check (const RenderOptions& o, juce::AudioFormatManager& formats)
    {
        if (! o.input.existsAsFile())
            return "input file not found: " + o.input.getFullPathName();
        if (sameFile (o.input, o.output))
            return "the output would overwrite the input: " + o.output.getFullPathName();
        if (o.output.isDirectory())
            return "the output is a folder: " + o.output.getFullPathName();
        if (o.output.exists() && ! o.overwrite)
            return "output exists (use --force to replace it): " + o.output.getFullPathName();
        if (formats.findFormatForFileExtension (o.output.getFileExtension()) == nullptr)
            return "unknown output format '" + o.output.getFileExtension() + "' (use .wav, .aif, .aiff or .flac)";
        if (! (o.amount >= 0.0 && o.amount <= 1.0))
            return "--amount must be between 0 and 1";
        if (o.blockSize < 1 || o.blockSize > 65536)
            return "--block-size must be between 1 and 65536";
        return {};
    }

    int chooseBits (juce::AudioFormat& format, int requested, juce::String& error)
    {
        const auto depths = format.getPossibleBitDepths();

        if (requested != 0)
        {
            if (! depths.contains (requested))
                error = format.getFormatName() + " cannot store " + juce::String (requested) + "-bit samples";
            return requested;
        }

        return depths.contains (32) ? 32 : depths.getLast();
    }
}

juce::File defaultPlugin()
{
    // Where hosts look: the user's folder first, then the system's (the package's).
    for (const auto& installed : { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Tavimore.vst3"),
                                   juce::File ("/usr/lib/vst3/Tavimore.vst3") })
        if (installed.isDirectory())
            return installed;
    return juce::File (TAVIMORE_BUILT_BUNDLE);
}

RenderResult renderFile (const RenderOptions& o, const std::function<void (double)>& progress)
{
    RenderResult result;
    auto fail = [&result] (const juce::String& message) { result.error = message; return std::move (result); };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if ((result.error = check (o, formats)).isNotEmpty())
        return result;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.input));
    if (reader == nullptr)
        return fail ("cannot read " + o.input.getFullPathName() + ": not a WAV, AIFF or FLAC file, or damaged");

    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        return fail ("only mono and stereo files are supported; this one has " + juce::String (channels) + " channels");
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return fail ("the input is too long");

    auto* outputFormat = formats.findFormatForFileExtension (o.output.getFileExtension());
    result.bitsWritten = chooseBits (*outputFormat, o.bitsPerSample, result.error);
    if (result.error.isNotEmpty())
        return result;

    result.sampleRate = reader->sampleRate;
    const int length = (int) reader->lengthInSamples;
    result.before.setSize (channels, length);
    if (! reader->read (&result.before, 0, length, 0, true, channels > 1))
        return fail ("cannot read all samples of " + o.input.getFullPathName());

    juce::String loadError;
    auto plugin = HostSupport::loadVst3 (o.plugin, result.sampleRate, o.blockSize, loadError);
    if (plugin == nullptr)
        return fail ("cannot load the plug-in " + o.plugin.getFullPathName() + ": " + loadError);

    const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin->setBusesLayout (layout))
        return fail ("the plug-in refused a " + set.getDescription() + " layout");
    if (channels == 1)
        result.notes.add ("mono input: the plug-in passes it through unchanged (the widener needs a stereo track)");

    auto* amount = parameterNamed (*plugin, "HPF");
    auto* enable = parameterNamed (*plugin, "Enable");
    if (amount == nullptr || enable == nullptr)
        return fail ("the plug-in has no \"HPF\" and \"Enable\" parameters");
    amount->setValueNotifyingHost ((float) o.amount);
    enable->setValueNotifyingHost (o.enable ? 1.0f : 0.0f);

    plugin->prepareToPlay (result.sampleRate, o.blockSize);
    result.after.makeCopyOf (result.before);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += o.blockSize)
    {
        const int n = juce::jmin (o.blockSize, length - start);
        juce::AudioBuffer<float> block (result.after.getArrayOfWritePointers(), channels, start, n);
        plugin->processBlock (block, midi);
        if (progress)
            progress ((double) (start + n) / length);
    }
    plugin->releaseResources();

    juce::TemporaryFile temp (o.output);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
            return fail ("cannot write beside " + o.output.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

        std::unique_ptr<juce::AudioFormatWriter> writer (outputFormat->createWriterFor (stream.get(), result.sampleRate,
                                                                                         (unsigned int) channels, result.bitsWritten, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write " + outputFormat->getFormatName() + " at " + juce::String (result.sampleRate) + " Hz");
        stream.release();  // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (result.after, 0, length))
            return fail ("writing " + o.output.getFullPathName() + " failed");
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return fail ("cannot move the finished file to " + o.output.getFullPathName());

    result.beforeFigures = StereoAnalysis::of (result.before, result.sampleRate);
    result.afterFigures = StereoAnalysis::of (result.after, result.sampleRate);
    return result;
}

juce::String describe (const RenderOptions& o, const RenderResult& r)
{
    const auto& a = r.beforeFigures;
    const auto& b = r.afterFigures;
    juce::String text;
    auto row = [&text] (const juce::String& name, const juce::String& before, const juce::String& after)
    {
        text << "  " << name.paddedRight (' ', 14) << before.paddedRight (' ', 14) << after << "\n";
    };

    text << "Tavimore render: " << o.input.getFileName() << " -> " << o.output.getFullPathName() << "\n"
         << "  " << juce::String (r.sampleRate, 0) << " Hz, " << a.channels << (a.channels == 1 ? " channel, " : " channels, ")
         << juce::String (a.seconds, 2) << " s, " << r.bitsWritten << "-bit"
         << ", HPF " << juce::String (o.amount, 3) << ", Enable " << (o.enable ? "on" : "off")
         << ", blocks of " << o.blockSize << "\n";

    for (const auto& note : r.notes)
        text << "  Note: " << note << "\n";

    row ("", "before", "after");
    for (int c = 0; c < a.channels; ++c)
    {
        const juce::String name = a.channels == 1 ? "" : (c == 0 ? " L" : " R");
        row ("Peak" + name, toDecibels (a.peak[c]), toDecibels (b.peak[c]));
        row ("RMS" + name, toDecibels (a.rms[c]), toDecibels (b.rms[c]));
    }
    if (a.channels == 2)
    {
        row ("Mid RMS", toDecibels (a.midRms), toDecibels (b.midRms));
        row ("Side RMS", toDecibels (a.sideRms), toDecibels (b.sideRms));
        row ("Correlation", juce::String (a.correlation, 3), juce::String (b.correlation, 3));
    }
    return text;
}
