/*
 * Renders an audio file, or WAV on standard input, through the plug-in and writes the result, then
 * formats a report as text or JSON. renderFile validates the options, opens a reader, and creates
 * and configures the plug-in on the message thread. It then opens a writer, either on the pipe or
 * into a temporary file beside the target that replaces it at the end, and hands reader and writer
 * to streamThrough. Temporary outputs are listed in a fixed table of atomic paths so
 * removeUnfinishedOutputs can delete them. describe and describeAsJson turn the options and the
 * RenderResult into the report.
 */
#include "Renderer.h"

#include "HostSupport.h"
#include "PipeStreams.h"
#include "Streaming.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
    // Paths of temporary outputs being written, so an interrupted run can remove them.
    constexpr int maxUnfinished = 256;
    // Each slot is null or owns a strdup'd path. Slots are claimed with compare-exchange, so two
    // claims never take the same slot.
    std::atomic<char*> unfinished[maxUnfinished];

    struct UnfinishedOutput
    {
        int slot = -1;

        // Takes the first free slot, making a fresh copy of the path for each attempt and freeing
        // it when the slot is already taken. With all 256 slots in use, slot stays -1 and the file
        // is not listed.
        explicit UnfinishedOutput (const juce::File& file)
        {
            for (int i = 0; i < maxUnfinished && slot < 0; ++i)
            {
                char* expected = nullptr;
                char* path = strdup (file.getFullPathName().toRawUTF8());
                if (unfinished[i].compare_exchange_strong (expected, path))
                    slot = i;
                else
                    std::free (path);
            }
        }

        // Unlists the path and frees its copy; the file itself is left alone.
        ~UnfinishedOutput()
        {
            if (slot >= 0)
                std::free (unfinished[slot].exchange (nullptr));
        }
    };

    // Returns the first parameter whose name, cut to 100 characters, equals name, or null when
    // none does.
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
        // realpath fails on a path that does not exist, so an output not yet created never counts
        // as the input.
        return realpath (a.getFullPathName().toRawUTF8(), ra) != nullptr
            && realpath (b.getFullPathName().toRawUTF8(), rb) != nullptr
            && std::strcmp (ra, rb) == 0;
    }

    // Returns the first problem found, or an empty string when the options are usable; the output
    // checks apply only to a file.
    juce::String check (const RenderOptions& o, juce::AudioFormatManager& formats)
    {
        if (! o.inputIsPipe && ! o.input.existsAsFile())
            return "input file not found: " + o.input.getFullPathName();
        if (! o.inputIsPipe && ! o.outputIsPipe && sameFile (o.input, o.output))
            return "the output would overwrite the input: " + o.output.getFullPathName();
        if (! o.outputIsPipe)
        {
            if (o.output.isDirectory())
                return "the output is a folder: " + o.output.getFullPathName();
            if (o.output.exists() && ! o.overwrite)
                return "output exists (use --force to replace it): " + o.output.getFullPathName();
            if (formats.findFormatForFileExtension (o.output.getFileExtension()) == nullptr)
                return "unknown output format '" + o.output.getFileExtension() + "' (use .wav, .aif, .aiff or .flac)";
        }
        // Written negated so that a NaN amount is rejected too.
        if (! (o.amount >= 0.0 && o.amount <= 1.0))
            return "--amount must be between 0 and 1";
        if (o.blockSize < 1 || o.blockSize > 65536)
            return "--block-size must be between 1 and 65536";
        return {};
    }

    // A requested depth of 0 picks one: 32 if the format offers it, else the last depth it lists.
    int chooseBits (juce::AudioFormat& format, int requested, juce::String& error)
    {
        const auto depths = format.getPossibleBitDepths();

        if (requested != 0)
        {
            // An unsupported depth sets error but is still returned, so callers must check error.
            if (! depths.contains (requested))
                error = format.getFormatName() + " cannot store " + juce::String (requested) + "-bit samples";
            return requested;
        }

        return depths.contains (32) ? 32 : depths.getLast();
    }

    // Runs fn on the message thread and waits for it.
    void onMessageThread (const std::function<void()>& fn)
    {
        // From another thread, the call blocks until fn has run on the message thread. fn is
        // passed through the void pointer, not copied.
        auto* messages = juce::MessageManager::getInstance();
        if (messages->isThisTheMessageThread())
            fn();
        else
            messages->callFunctionOnMessageThread ([] (void* f) -> void*
                                                   {
                                                       (*static_cast<const std::function<void()>*> (f)) ();
                                                       return nullptr;
                                                   },
                                                   const_cast<std::function<void()>*> (&fn));
    }

    // A file reader with a large read-ahead, as the framework's own reads are small.
    std::unique_ptr<juce::AudioFormatReader> openFile (const juce::File& file, juce::AudioFormatManager& formats)
    {
        // Wraps the file stream in a 256 KiB buffer. When the extension is not registered or that
        // open fails, it falls back to the manager's own detection.
        if (auto* format = formats.findFormatForFileExtension (file.getFileExtension()))
            if (auto stream = file.createInputStream())
                if (auto* reader = format->createReaderFor (new juce::BufferedInputStream (stream.release(), 1 << 18, true), true))
                    return std::unique_ptr<juce::AudioFormatReader> (reader);

        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    juce::var decibels (double linear)
    {
        // Silence, or a negative level, becomes a void var; for example, 0.5 gives about -6.02 dB.
        return linear > 0.0 ? juce::var (20.0 * std::log10 (linear)) : juce::var();
    }

    juce::var figuresAsJson (const StereoAnalysis& a)
    {
        auto* o = new juce::DynamicObject();
        juce::Array<juce::var> peak, rms;
        for (int c = 0; c < a.channels; ++c)
        {
            peak.add (decibels (a.peak[c]));
            rms.add (decibels (a.rms[c]));
        }
        o->setProperty ("seconds", a.seconds);
        o->setProperty ("peakDb", peak);
        o->setProperty ("rmsDb", rms);
        // Mid, side and correlation figures exist only for stereo.
        if (a.channels == 2)
        {
            o->setProperty ("midRmsDb", decibels (a.midRms));
            o->setProperty ("sideRmsDb", decibels (a.sideRms));
            o->setProperty ("correlation", a.correlation);
        }
        return o;
    }

    juce::String inputName (const RenderOptions& o)  { return o.inputIsPipe ? "-" : o.input.getFullPathName(); }
    juce::String outputName (const RenderOptions& o) { return o.outputIsPipe ? "-" : o.output.getFullPathName(); }
}

// Only reads the table and unlinks: it neither allocates nor frees, and leaves each slot for its
// owner to clear.
void removeUnfinishedOutputs()
{
    for (auto& slot : unfinished)
        if (const char* path = slot.load())
            ::unlink (path);
}

namespace
{
    // The bundle built by the build tree this renderer runs from; none for an installed one.
    // Only a renderer in its build tree has the note beside it: the build writes the path of
    // the bundle it made there, and the note is never installed.
    juce::File bundleOfBuildTree()
    {
        // Resolves the running program through Linux's /proc link, so the note is looked for
        // beside the real binary even when it is started through a link.
        const auto program = juce::File ("/proc/self/exe").getLinkedTarget();
        const auto note = program.getParentDirectory().getChildFile ("tavimore-render.bundle-path");
        const auto path = note.existsAsFile() ? note.loadFileAsString().trim() : juce::String();
        // Returns an empty File when the note is missing or holds anything but an absolute path.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }
}

juce::File defaultPlugin()
{
    // Where hosts look: the user's folder first, then the system's (the package's); then, run
    // from a build tree, the bundle that tree built. With none of them, the system's location
    // is named in the error.
    const auto user = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Tavimore.vst3");
    const juce::File system ("/usr/lib/vst3/Tavimore.vst3");
    if (user.isDirectory())
        return user;
    if (system.isDirectory())
        return system;
    const auto built = bundleOfBuildTree();
    // An empty File from bundleOfBuildTree means no build-tree bundle, hence the comparison.
    return built != juce::File() ? built : system;
}

RenderResult renderFile (const RenderOptions& o, const std::function<void (double)>& progress)
{
    RenderResult result;
    // Stores the message and returns the result by move. It is used only in return statements, so
    // nothing reads result afterwards.
    auto fail = [&result] (const juce::String& message) { result.error = message; return std::move (result); };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // check's message goes straight into the result, which is returned as is.
    if ((result.error = check (o, formats)).isNotEmpty())
        return result;

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (o.inputIsPipe)
    {
        juce::String error;
        if ((reader = openWavPipeReader (STDIN_FILENO, error)) == nullptr)
            return fail ("cannot read standard input: " + error);
    }
    else if ((reader = openFile (o.input, formats)) == nullptr)
        return fail ("cannot read " + o.input.getFullPathName() + ": not a WAV, AIFF or FLAC file, or damaged");

    const int channels = (int) reader->numChannels;
    // The layouts set below and the pipe header cover only one or two channels.
    if (channels < 1 || channels > 2)
        return fail ("only mono and stereo files are supported; this one has " + juce::String (channels) + " channels");
    // Negated so that a NaN rate is refused too.
    if (! (reader->sampleRate >= 1.0 && reader->sampleRate <= 1.0e6))
        return fail ("the input's sample rate is not usable: " + juce::String (reader->sampleRate));

    juce::WavAudioFormat wav;
    // A pipe always carries WAV. For a file, check has already ensured that a format matches the
    // extension.
    auto* outputFormat = o.outputIsPipe ? &wav : formats.findFormatForFileExtension (o.output.getFileExtension());
    result.bitsWritten = chooseBits (*outputFormat, o.bitsPerSample, result.error);
    if (result.error.isNotEmpty())
        return result;

    result.sampleRate = reader->sampleRate;

    // The plug-in is created, set up and destroyed on the message thread, as hosts do.
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    // Filled inside the lambda and read after it has run, since onMessageThread waits for it.
    double tailSeconds = 0.0;
    juce::String setupError;
    onMessageThread ([&]
    {
        juce::String loadError;
        plugin = HostSupport::loadPlugin (o.plugin, result.sampleRate, o.blockSize, loadError);
        if (plugin == nullptr)
        {
            setupError = "cannot load the plug-in " + o.plugin.getFullPathName() + ": " + loadError;
            return;
        }
        result.pluginFormat = plugin->getPluginDescription().pluginFormatName;

        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! plugin->setBusesLayout (layout))
        {
            setupError = "the plug-in refused a " + set.getDescription() + " layout";
            return;
        }

        auto* amount = parameterNamed (*plugin, "HPF");
        auto* enable = parameterNamed (*plugin, "Enable");
        // The LV2's Enable port is designated as its enable switch, which the framework's LV2
        // hosting shows as the host's "Bypass" parameter, inverted: 1 bypasses, sets the port to 0.
        const bool enableIsBypass = enable == nullptr && plugin->getBypassParameter() != nullptr;
        if (enableIsBypass)
            enable = plugin->getBypassParameter();
        if (amount == nullptr || enable == nullptr)
        {
            setupError = "the plug-in has no \"HPF\" and \"Enable\" parameters";
            return;
        }
        // After preparing: the framework's LV2 hosting makes a new instance there, restored from
        // the values of its last run.
        plugin->prepareToPlay (result.sampleRate, o.blockSize);
        amount->setValueNotifyingHost ((float) o.amount);
        // Worked cases: with a real Enable parameter, enabled sends 1. With the Bypass parameter,
        // enabled sends 0 (not bypassed) and disabled sends 1.
        enable->setValueNotifyingHost (o.enable != enableIsBypass ? 1.0f : 0.0f);
        tailSeconds = plugin->getTailLengthSeconds();
    });

    // Releases and destroys the plug-in on the message thread on every return from here on. The
    // writer, declared later, is destroyed before it.
    struct Release
    {
        std::unique_ptr<juce::AudioPluginInstance>& plugin;
        ~Release()
        {
            if (plugin != nullptr)
                onMessageThread ([this] { plugin->releaseResources(); plugin.reset(); });
        }
    } release { plugin };

    // Checked only once Release exists, so a plug-in that loaded before a later setup step failed
    // is still released.
    if (setupError.isNotEmpty())
        return fail (setupError);

    if (channels == 1)
        result.notes.add ("mono input: the plug-in passes it through unchanged (the widener needs a stereo track)");

    if (o.tail)
    {
        // A negative frame count is how an unrenderable tail shows up here.
        result.tailFrames = tailFramesFor (tailSeconds, result.sampleRate);
        if (result.tailFrames < 0)
            return fail ("the plug-in reports a tail that cannot be rendered (" + juce::String (tailSeconds) + " s)");
    }

    // The writer: on the pipe straight away, else into a temporary file beside the target.
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<UnfinishedOutput> unfinishedTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    PipeWriteStatus pipeStatus;
    // Taken before streaming, because a pipe reader may lower its length as the input ends; the
    // later notes compare against this figure.
    const auto announcedFrames = reader->lengthInSamples + result.tailFrames;

    if (o.outputIsPipe)
    {
        writer = openWavPipeWriter (STDOUT_FILENO, result.sampleRate, channels, result.bitsWritten, announcedFrames, pipeStatus);
    }
    else
    {
        // The temporary file is registered as unfinished before anything is written to it.
        temp = std::make_unique<juce::TemporaryFile> (o.output);
        unfinishedTemp = std::make_unique<UnfinishedOutput> (temp->getFile());
        auto stream = std::make_unique<juce::FileOutputStream> (temp->getFile(), 1 << 18);
        if (! stream->openedOk())
            return fail ("cannot write beside " + o.output.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

        writer.reset (outputFormat->createWriterFor (stream.get(), result.sampleRate, (unsigned int) channels, result.bitsWritten, {}, 0));
        // On failure the unique_ptr still owns the stream and closes it on return.
        if (writer != nullptr)
            stream.release();  // the writer owns it now
    }
    if (writer == nullptr)
        return fail ("cannot write " + outputFormat->getFormatName() + " at " + juce::String (result.sampleRate) + " Hz");

    // Each block's n frames go to the writer. progress receives done / total, or 1.0 when the
    // total is zero.
    auto streamed = streamThrough (*reader, *plugin, o.blockSize, result.tailFrames,
                                   [&writer] (const juce::AudioBuffer<float>& b, int n) { return writer->writeFromAudioSampleBuffer (b, 0, n); },
                                   [&progress] (juce::int64 done, juce::int64 total)
                                   {
                                       if (progress)
                                           progress (total > 0 ? (double) done / (double) total : 1.0);
                                   });

    if (! streamed.ok())
        return fail ((o.outputIsPipe ? "standard output: " : o.output.getFullPathName() + ": ") + streamed.error);

    writer.reset();  // finishes the file: headers, FLAC's stream info

    // pipeStatus is filled only now, when the writer's destruction has destroyed the
    // PipeOutputStream; it was declared before the writer so it outlives it.
    if (o.outputIsPipe)
    {
        if (pipeStatus.writeFailed)
            return fail ("writing to standard output failed");
        if (! pipeStatus.headerAsAnnounced)
            result.notes.add ("the WAV header on standard output announced " + juce::String (announcedFrames)
                              + " frames, as the input's header did; " + juce::String (streamed.framesOut) + " were written");
    }
    else
    {
        // An empty file means the writer produced nothing; the target is left untouched.
        if (temp->getFile().getSize() == 0)
            return fail ("writing " + o.output.getFullPathName() + " failed");
        // On success the temporary file becomes the target. Otherwise, on return, the file is
        // unlisted and TemporaryFile removes it.
        if (! temp->overwriteTargetFileWithTemporary())
            return fail ("cannot move the finished file to " + o.output.getFullPathName());
    }

    // announcedFrames minus the tail is the length the input's header stated, before any lowering.
    if (o.inputIsPipe && streamed.framesIn < announcedFrames - result.tailFrames)
        result.notes.add ("standard input ended after " + juce::String (streamed.framesIn) + " frames, before the "
                          + juce::String (announcedFrames - result.tailFrames) + " its header announced");

    result.framesIn = streamed.framesIn;
    result.framesOut = streamed.framesOut;
    result.beforeFigures = streamed.before;
    result.afterFigures = streamed.after;
    result.before = std::move (streamed.beforePoints);
    result.after = std::move (streamed.afterPoints);
    return result;
}

// Lays out a plain-text report: a summary, the length, any notes, then a before/after table with
// columns padded to 14 characters.
juce::String describe (const RenderOptions& o, const RenderResult& r)
{
    const auto& a = r.beforeFigures;
    const auto& b = r.afterFigures;
    juce::String text;
    auto row = [&text] (const juce::String& name, const juce::String& before, const juce::String& after)
    {
        text << "  " << name.paddedRight (' ', 14) << before.paddedRight (' ', 14) << after << "\n";
    };

    text << "Tavimore render: " << (o.inputIsPipe ? juce::String ("standard input") : o.input.getFileName()) << " -> "
         << (o.outputIsPipe ? juce::String ("standard output") : o.output.getFullPathName()) << "\n"
         << "  " << juce::String (r.sampleRate, 0) << " Hz, " << a.channels << (a.channels == 1 ? " channel, " : " channels, ")
         << juce::String (a.seconds, 2) << " s, " << r.bitsWritten << "-bit"
         << ", HPF " << juce::String (o.amount, 3) << ", Enable " << (o.enable ? "on" : "off")
         << ", blocks of " << o.blockSize << "\n"
         << "  Plug-in: " << o.plugin.getFullPathName() << " (" << r.pluginFormat << ")\n";

    if (o.tail)
        text << "  Length: the input's " << r.framesIn << " frames + the plug-in's tail of " << r.tailFrames
             << " frames (" << juce::String (1000.0 * (double) r.tailFrames / r.sampleRate, 1) << " ms) = " << r.framesOut << " frames\n";
    else
        text << "  Length: the input's, " << r.framesOut << " frames (no tail; --tail appends the plug-in's)\n";

    for (const auto& note : r.notes)
        text << "  Note: " << note << "\n";

    row ("", "before", "after");
    for (int c = 0; c < a.channels; ++c)
    {
        // Mono rows carry no suffix; stereo rows are marked L and R.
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

// Holds the same facts as describe in an object ready for JSON, with silent levels as void vars.
juce::var describeAsJson (const RenderOptions& o, const RenderResult& r)
{
    auto* j = new juce::DynamicObject();
    j->setProperty ("input", inputName (o));
    j->setProperty ("output", outputName (o));
    j->setProperty ("sampleRate", r.sampleRate);
    j->setProperty ("channels", r.beforeFigures.channels);
    j->setProperty ("bits", r.bitsWritten);
    j->setProperty ("amount", o.amount);
    j->setProperty ("enable", o.enable);
    j->setProperty ("blockSize", o.blockSize);
    j->setProperty ("plugin", o.plugin.getFullPathName());
    j->setProperty ("pluginFormat", r.pluginFormat);
    j->setProperty ("length", o.tail ? "input+tail" : "input");
    j->setProperty ("inputFrames", r.framesIn);
    j->setProperty ("tailFrames", r.tailFrames);
    j->setProperty ("outputFrames", r.framesOut);
    juce::Array<juce::var> notes;
    for (const auto& note : r.notes)
        notes.add (note);
    j->setProperty ("notes", notes);
    j->setProperty ("before", figuresAsJson (r.beforeFigures));
    j->setProperty ("after", figuresAsJson (r.afterFigures));
    return j;
}
