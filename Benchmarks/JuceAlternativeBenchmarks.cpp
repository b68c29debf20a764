// The obvious alternative: the same effect built from the framework's own blocks, as a
// framework user would write it, timed next to the floor and our signal core in one process.

#include "BenchSupport.h"

#include "CDSP.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace
{

// Stereo widener built from framework parts. Each channel runs through its own 128 Hz high-pass
// and then a fixed whole-frame delay. The delayed signal, scaled by amount x 0.75, is added to the
// left input and subtracted from the right. prepare must run before processBlock.
class JuceWidener
{
public:
    void prepare (double sampleRate, int maximumBlockSize)
    {
        // Q 0.8 gives the core's alpha of sin w / 1.6, which is sin w / (2Q), so both compute the
        // same high-pass.
        const auto coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, 128.0, 0.8);
        const juce::dsp::ProcessSpec mono { sampleRate, (juce::uint32) maximumBlockSize, 1 };

        for (auto& f : filters)
        {
            // Both filters point at one coefficient set but keep their own memories, one per
            // channel.
            f.coefficients = coefficients;
            f.prepare (mono);
        }

        // At 48 kHz, 0.029 x 48000 = 1392 frames, truncated like the core's delayLengthFor.
        const int delayFrames = (int) (0.029 * sampleRate);
        delay.setMaximumDelayInSamples (delayFrames);
        delay.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, 2 });
        delay.setDelay ((double) delayFrames);
    }

    void processBlock (juce::AudioBuffer<float>& buffer)
    {
        // Denormals are cut by the processor mode here rather than by an explicit flush of each
        // value, one reason the check allows small differences.
        juce::ScopedNoDenormals noDenormals;
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The amount is reloaded every frame, as a host may move it mid-block. At 0.8 the wet
            // gain is 0.6.
            const double wet = (double) amount.load() * 0.75;
            const double inL = left[i];
            const double inR = right[i];

            // Pushing before popping with a delay of 1392 returns the value filtered 1392 frames
            // earlier, as the core's read-then-write on a 1392-frame line does.
            delay.pushSample (0, filters[0].processSample (inL));
            delay.pushSample (1, filters[1].processSample (inR));

            // Written back as float, so output is rounded where the core keeps doubles.
            left[i] = (float) (inL + wet * delay.popSample (0));
            right[i] = (float) (inR - wet * delay.popSample (1));
        }
    }

    std::atomic<float> amount { 0.0f };

private:
    juce::dsp::IIR::Filter<double> filters[2];
    juce::dsp::DelayLine<double, juce::dsp::DelayLineInterpolationTypes::None> delay;
};

// 4. The alternative, through a float block like a plug-in's, host copy included.
void BM_JuceAlternative (benchmark::State& state)
{
    // Each block size (64, 512, 4096) divides 32768, so position wraps back to exactly 0.
    const int block = (int) state.range (0);
    JuceWidener widener;
    widener.prepare (bench::rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    const auto& src = bench::noise();
    int position = 0;
    int64_t blockIndex = 0;

    for (auto _ : state)
    {
        widener.amount.store (bench::rampAmount (blockIndex++));
        // The host's copy is timed as part of each iteration.
        bench::fill (buffer, src.left.data() + position, src.right.data() + position);
        widener.processBlock (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
        position = (position + block) % bench::sourceFrames;
    }

    bench::setFrameCounters (state, block);
}

// 2b. The signal core's block method, which processBlock uses.
void BM_CoreBlock (benchmark::State& state) { bench::runCoreBlock (state); }

// The floor again, so the alternative has a reference inside its own process.
void BM_Floor (benchmark::State& state) { bench::runFloor (state); }

// The alternative is the same effect: its output must stay within rounding of ours.
bool alternativeMatchesCore()
{
    const auto& src = bench::noise();
    CDSP dsp;
    dsp.Prepare (bench::rate);
    JuceWidener widener;
    widener.prepare (bench::rate, 512);
    // The core receives (double) 0.8f, so both sides use the identical amount.
    widener.amount.store (0.8f);
    juce::AudioBuffer<float> buffer (2, 512);
    double worst = 0.0;

    for (int position = 0; position < bench::sourceFrames; position += 512)
    {
        bench::fill (buffer, src.left.data() + position, src.right.data() + position);
        widener.processBlock (buffer);
        // Prepare zeroes the coefficients, so this must precede DoProcess or a0 would be 0.
        dsp.CalcCoefficients (bench::rate);
        for (int i = 0; i < 512; ++i)
        {
            double l, r;
            dsp.DoProcess (CDSP::flush (src.leftD[(size_t) (position + i)]), CDSP::flush (src.rightD[(size_t) (position + i)]),
                           &l, &r, bench::rate, (double) 0.8f, false);
            // The core's result is rounded to float first, so only the differences between the two
            // methods remain.
            worst = std::max ({ worst, std::abs ((double) buffer.getSample (0, i) - (double) (float) l),
                                std::abs ((double) buffer.getSample (1, i) - (double) (float) r) });
        }
    }

    std::printf ("alternative vs core: largest difference %.3g\n", worst);
    return worst < 1.0e-6;
}

} // namespace

BENCHMARK (BM_JuceAlternative)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_CoreBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_Floor)->Arg (64)->Arg (512)->Arg (4096);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // A mismatch ends the program with status 1 before anything is timed.
    if (! alternativeMatchesCore())
    {
        std::fprintf (stderr, "the alternative does not compute the same effect\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
