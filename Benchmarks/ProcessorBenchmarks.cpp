// Costs of the plug-in as a host sees them: block processing through the float entry, the
// signal core alone, the floor it is measured against, silence after signal, and the editor.

#include "BenchSupport.h"

#include "BinaryData.h"
#include "KnobFrames.h"
#include "PackedPicture.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UpdateCheck.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

struct PreparedProcessor
{
    explicit PreparedProcessor (int blockSize)
    {
        processor.setRateAndBufferSizeDetails (bench::rate, blockSize);
        processor.prepareToPlay (bench::rate, blockSize);
    }

    // The host's way of moving a parameter: a normalised value through the base class, without
    // notifications. The amount's range is 0 to 1, so the value is its own normalised form.
    void setAmount (float value)
    {
        static_cast<juce::AudioProcessorParameter*> (processor.dbMain)->setValue (value);
    }

    TavimoreAudioProcessor processor;
    juce::MidiBuffer midi;
};

// 1. The real path: the float entry, effect on, the amount moving a step per block. Copying
// the input into the block is part of each iteration (BM_HostCopy measures it alone).
void BM_ProcessBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    PreparedProcessor p (block);
    juce::AudioBuffer<float> buffer (2, block);
    const auto& src = bench::noise();
    int position = 0;
    int64_t blockIndex = 0;

    for (auto _ : state)
    {
        p.setAmount (bench::rampAmount (blockIndex++));
        bench::fill (buffer, src.left.data() + position, src.right.data() + position);
        p.processor.processBlock (buffer, p.midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
        position = (position + block) % bench::sourceFrames;
    }

    bench::setFrameCounters (state, block);
}

// What the host's copy into the block costs alone, to read BM_ProcessBlock against the floor.
void BM_HostCopy (benchmark::State& state)
{
    const int block = (int) state.range (0);
    juce::AudioBuffer<float> buffer (2, block);
    const auto& src = bench::noise();
    int position = 0;

    for (auto _ : state)
    {
        bench::fill (buffer, src.left.data() + position, src.right.data() + position);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
        position = (position + block) % bench::sourceFrames;
    }

    bench::setFrameCounters (state, block);
}

// 2. The signal core's per-frame entry, driven as a block loop drives it: coefficients once
// per block, flushed inputs, one call per frame.
void BM_CoreDoProcess (benchmark::State& state)
{
    const int block = (int) state.range (0);
    CDSP dsp;
    dsp.Prepare (bench::rate);
    std::vector<double> outL ((size_t) block), outR ((size_t) block);
    const auto& src = bench::noise();
    int position = 0;
    int64_t blockIndex = 0;

    for (auto _ : state)
    {
        const double amount = (double) bench::rampAmount (blockIndex++);
        dsp.CalcCoefficients (bench::rate);
        const double* inL = src.leftD.data() + position;
        const double* inR = src.rightD.data() + position;
        for (int i = 0; i < block; ++i)
            dsp.DoProcess (CDSP::flush (inL[i]), CDSP::flush (inR[i]), &outL[(size_t) i], &outR[(size_t) i],
                           bench::rate, amount, false);
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
        position = (position + block) % bench::sourceFrames;
    }

    bench::setFrameCounters (state, block);
}

// 2b. The signal core's block method, which processBlock uses.
void BM_CoreBlock (benchmark::State& state) { bench::runCoreBlock (state); }

// 3. The floor.
void BM_Floor (benchmark::State& state) { bench::runFloor (state); }

// 5. Silence after signal. Each iteration plays a 250 ms burst of noise (not timed), then
// times 500 ms of either more noise (arg 0) or digital silence (arg 1): the silence covers
// the echo, the high-pass ring-down and the quiet that follows.
void BM_AfterBurst (benchmark::State& state)
{
    const bool silence = state.range (0) == 1;
    constexpr int block = 512;
    constexpr int burstBlocks = 24;
    constexpr int timedBlocks = 47;
    PreparedProcessor p (block);
    p.setAmount (0.8f);
    juce::AudioBuffer<float> buffer (2, block);
    const std::vector<float> zeros ((size_t) block, 0.0f);
    const auto& src = bench::noise();
    int position = 0;

    auto next = [&] { position = (position + block) % bench::sourceFrames; };

    for (auto _ : state)
    {
        for (int b = 0; b < burstBlocks; ++b, next())
        {
            bench::fill (buffer, src.left.data() + position, src.right.data() + position);
            p.processor.processBlock (buffer, p.midi);
        }

        const auto start = Clock::now();
        for (int b = 0; b < timedBlocks; ++b, next())
        {
            if (silence)
                bench::fill (buffer, zeros.data(), zeros.data());
            else
                bench::fill (buffer, src.left.data() + position, src.right.data() + position);
            p.processor.processBlock (buffer, p.midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        state.SetIterationTime (secondsSince (start));
    }

    bench::setFrameCounters (state, (int64_t) block * timedBlocks);
}

// 7. Processor and editor.

void BM_ProcessorConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto start = Clock::now();
        auto processor = std::make_unique<TavimoreAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
        state.SetIterationTime (secondsSince (start));
    }
}

void BM_PrepareToPlay (benchmark::State& state)
{
    const int block = (int) state.range (0);
    TavimoreAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (bench::rate, block);

    for (auto _ : state)
    {
        processor.prepareToPlay (bench::rate, block);
        benchmark::ClobberMemory();
    }
}

// Paints the whole editor into an image 'scale' times its size, as a window whose units
// cover that many physical pixels each.
void paintInto (juce::Component& editor, juce::Image& image, float scale = 1.0f)
{
    juce::Graphics g (image);
    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, true);
}

juce::Image windowImage (const juce::Component& editor, float scale)
{
    return juce::Image (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                        juce::roundToInt ((float) editor.getHeight() * scale), true);
}

size_t pictureBytes (juce::AudioProcessorEditor& editor)
{
    return dynamic_cast<TavimoreAudioProcessorEditor&> (editor).getPictures().bytesHeld();
}

// One full-window paint, pictures already decoded; argument: physical pixels per unit x 10.
void BM_EditorPaint (benchmark::State& state)
{
    const auto scale = (float) state.range (0) / 10.0f;
    TavimoreAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto image = windowImage (*editor, scale);
    paintInto (*editor, image, scale);

    for (auto _ : state)
    {
        paintInto (*editor, image, scale);
        benchmark::DoNotOptimize (image.getPixelAt (300, 200));
    }

    editor.reset();
    UpdateCheck::cancelAllAndWait();
}

// Opening the editor: construction (its update check aimed at a closed local port), then the
// first full paint, with the image cache emptied first so the pictures are decoded again.
// The time is construction plus first paint; construction alone and the decoded pictures the
// open editor holds are counters. Argument: physical pixels per unit x 10.
void BM_EditorOpen (benchmark::State& state)
{
    const auto scale = (float) state.range (0) / 10.0f;
    TavimoreAudioProcessor processor;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (620 * scale), juce::roundToInt (410 * scale), true);
    double constructionSeconds = 0.0;
    size_t bytes = 0;

    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();

        const auto start = Clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        const double constructed = secondsSince (start);
        paintInto (*editor, image, scale);
        state.SetIterationTime (secondsSince (start));
        constructionSeconds += constructed;
        bytes = pictureBytes (*editor);

        editor.reset();
        UpdateCheck::cancelAllAndWait();
    }

    state.counters["construction_ms"] = benchmark::Counter (constructionSeconds * 1000.0 / (double) state.iterations());
    state.counters["pictures_MB"] = benchmark::Counter ((double) bytes / 1.0e6);
}

// Decoding one of the editor's pictures from the embedded file, without the image cache:
// what the first opening of the editor pays for each.
void BM_DecodePicture (benchmark::State& state, const char* data, int size)
{
    for (auto _ : state)
    {
        auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        benchmark::DoNotOptimize (image.getWidth());
    }
}

// The committed PNG of a picture the plug-in embeds packed (the backgrounds): what decoding it
// would cost, next to unpacking what is embedded.
void BM_DecodeCommittedPicture (benchmark::State& state, const char* name)
{
    juce::MemoryBlock png;
    juce::File (TAVIMORE_SOURCE_DIR).getChildFile ("Resources").getChildFile (name).loadFileAsData (png);

    for (auto _ : state)
    {
        auto image = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
        benchmark::DoNotOptimize (image.getWidth());
    }
}

void BM_UnpackPicture (benchmark::State& state, const char* data, int size)
{
    for (auto _ : state)
    {
        auto image = PackedPicture::unpack (data, (size_t) size);
        benchmark::DoNotOptimize (image.getWidth());
    }
}

// Decoding every patch of one knob frame (the middle one) from the packed frames: what the
// first paint of a frame pays when none of its patches is kept yet.
void BM_DecodeKnobFrame (benchmark::State& state, const char* data, int size)
{
    const KnobFrames::Reader frames (data, (size_t) size);

    for (auto _ : state)
        for (auto index : frames.getLayers (31))
        {
            auto patch = frames.decodePatch (index);
            benchmark::DoNotOptimize (patch.image.getWidth());
        }
}

// The floor and the block method must compute exactly what the per-frame core computes, or
// the comparison means nothing.
bool floorMatchesCore()
{
    const auto& src = bench::noise();
    CDSP perFrame, perBlock;
    perFrame.Prepare (bench::rate);
    perBlock.Prepare (bench::rate);
    bench::FloorWidener floor (bench::rate);
    const std::vector<float> amounts (512, 0.8f);
    std::vector<double> coreL (512), coreR (512), blockL (512), blockR (512), floorL (512), floorR (512);
    auto same = [] (const std::vector<double>& a, const std::vector<double>& b)
    {
        return std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0;
    };

    for (int position = 0; position < bench::sourceFrames; position += 512)
    {
        const double amount = (double) amounts[0];
        perFrame.CalcCoefficients (bench::rate);
        for (int i = 0; i < 512; ++i)
            perFrame.DoProcess (CDSP::flush (src.leftD[(size_t) (position + i)]), CDSP::flush (src.rightD[(size_t) (position + i)]),
                                &coreL[(size_t) i], &coreR[(size_t) i], bench::rate, amount, false);
        perBlock.CalcCoefficients (bench::rate);
        perBlock.ProcessBlock (src.leftD.data() + position, src.rightD.data() + position, blockL.data(), blockR.data(),
                               amounts.data(), 512, bench::rate);
        floor.process (src.leftD.data() + position, src.rightD.data() + position, floorL.data(), floorR.data(), 512, amount);

        if (! same (coreL, floorL) || ! same (coreR, floorR) || ! same (coreL, blockL) || ! same (coreR, blockR))
            return false;
    }
    return true;
}

// The very first processor and editor of the process: fonts listed, pictures decoded,
// nothing warm. Measured once, before the repeated benchmarks, at the given physical scale.
struct FirstOpen
{
    double processorConstructed, prepared, editorConstructed, opened;
    size_t pictureBytes;
};

FirstOpen firstOpen (float scale)
{
    FirstOpen f {};
    const auto t0 = Clock::now();
    auto processor = std::make_unique<TavimoreAudioProcessor>();
    f.processorConstructed = secondsSince (t0);
    const auto t1 = Clock::now();
    processor->setRateAndBufferSizeDetails (bench::rate, 512);
    processor->prepareToPlay (bench::rate, 512);
    f.prepared = secondsSince (t1);
    const auto t2 = Clock::now();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    f.editorConstructed = secondsSince (t2);
    auto image = windowImage (*editor, scale);
    paintInto (*editor, image, scale);
    f.opened = secondsSince (t2);
    f.pictureBytes = pictureBytes (*editor);
    editor.reset();
    UpdateCheck::cancelAllAndWait();
    return f;
}

// The floor of a first opening: an empty window of the framework, of the editor's size, made
// and painted the same way in a fresh process. What the editor costs beyond it is its own.
double firstOpenOfAnEmptyWindow (float scale, int width, int height)
{
    struct Empty final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    };

    const auto start = Clock::now();
    juce::Desktop::getInstance();  // every window lives on the desktop: the display's connection
    auto window = std::make_unique<Empty>();
    window->setSize (width, height);
    auto image = windowImage (*window, scale);
    paintInto (*window, image, scale);
    return secondsSince (start);
}

// What the pictures add to the plug-in: every embedded resource is one.
size_t embeddedPictureBytes()
{
    size_t total = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int size = 0;
        BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        total += (size_t) size;
    }
    return total;
}

std::string ms (double s) { return juce::String (s * 1000.0, 3).toStdString(); }
std::string mb (size_t bytes) { return juce::String ((double) bytes / 1.0e6, 2).toStdString(); }

void recordFirstOpen()
{
    const auto f = firstOpen (1.0f);
    benchmark::AddCustomContext ("first_processor_construction_ms", ms (f.processorConstructed));
    benchmark::AddCustomContext ("first_prepare_to_play_ms", ms (f.prepared));
    benchmark::AddCustomContext ("first_editor_construction_ms", ms (f.editorConstructed));
    benchmark::AddCustomContext ("first_editor_open_ms", ms (f.opened));
    benchmark::AddCustomContext ("first_editor_pictures_MB", mb (f.pictureBytes));
    benchmark::AddCustomContext ("embedded_pictures_MB", mb (embeddedPictureBytes()));
}

} // namespace

BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_HostCopy)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_CoreDoProcess)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_CoreBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_Floor)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_AfterBurst)->ArgName ("silence")->Arg (0)->Arg (1)->UseManualTime();
BENCHMARK (BM_ProcessorConstruction)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PrepareToPlay)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorPaint)->ArgName ("scale_x10")->Arg (10)->Arg (15)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorOpen)->ArgName ("scale_x10")->Arg (10)->Arg (20)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_DecodeCommittedPicture, background, "background.png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_DecodeCommittedPicture, background_2x, "background_2x.png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_UnpackPicture, background, BinaryData::background_packed, BinaryData::background_packedSize)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_UnpackPicture, background_2x, BinaryData::background_2x_packed, BinaryData::background_2x_packedSize)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_DecodePicture, lamp, BinaryData::lamp_png, BinaryData::lamp_pngSize)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_DecodePicture, lamp_2x, BinaryData::lamp_2x_png, BinaryData::lamp_2x_pngSize)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_DecodeKnobFrame, 1x, BinaryData::knob_frames_bin, BinaryData::knob_frames_binSize)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_DecodeKnobFrame, 2x, BinaryData::knob_frames_2x_bin, BinaryData::knob_frames_2x_binSize)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // --first-open=SCALE: only the first opening of the editor in this fresh process, at that
    // physical scale; prints its figures and stops.
    if (argc == 2 && std::strncmp (argv[1], "--first-open=", 13) == 0)
    {
        const auto scale = (float) std::atof (argv[1] + 13);
        juce::ScopedJuceInitialiser_GUI framework;
        UpdateCheck::setServerAddress ("http://127.0.0.1:9");
        const auto f = firstOpen (scale);
        std::printf ("first open at scale %.2f: %s ms (editor construction %s ms), pictures held %s MB, "
                     "pictures embedded %s MB\n", (double) scale, ms (f.opened).c_str(), ms (f.editorConstructed).c_str(),
                     mb (f.pictureBytes).c_str(), mb (embeddedPictureBytes()).c_str());
        UpdateCheck::cancelAllAndWait();
        return 0;
    }

    // --empty-window=SCALE: the same for an empty window of the editor's size, the floor.
    if (argc == 2 && std::strncmp (argv[1], "--empty-window=", 15) == 0)
    {
        const auto scale = (float) std::atof (argv[1] + 15);
        juce::ScopedJuceInitialiser_GUI framework;
        std::printf ("empty window at scale %.2f: %s ms\n", (double) scale, ms (firstOpenOfAnEmptyWindow (scale, 620, 410)).c_str());
        return 0;
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (! floorMatchesCore())
    {
        std::fprintf (stderr, "the floor or the block method does not compute what the signal core computes\n");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    UpdateCheck::setServerAddress ("http://127.0.0.1:9");
    recordFirstOpen();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UpdateCheck::cancelAllAndWait();
    return 0;
}
