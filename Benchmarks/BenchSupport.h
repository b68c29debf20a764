#pragma once

// Shared by the benchmark programs: the test signal, the amount ramp, the host's block fill,
// per-frame counters and the floor, the least code that computes the same output.

#include "CDSP.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bench
{

constexpr double rate = 48000.0;

// Length of the prepared noise; every block size used divides it.
constexpr int sourceFrames = 32768;

// Uniform stereo noise at -6 dBFS, as floats (what a host delivers) and the same values as
// doubles (for the double-precision paths).
struct NoiseSource
{
    std::vector<float> left, right;
    std::vector<double> leftD, rightD;

    NoiseSource()
    {
        std::mt19937 rng (20240611u);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int i = 0; i < sourceFrames; ++i)
        {
            left.push_back (dist (rng));
            right.push_back (dist (rng));
        }
        leftD.assign (left.begin(), left.end());
        rightD.assign (right.begin(), right.end());
    }
};

inline const NoiseSource& noise()
{
    static const NoiseSource source;
    return source;
}

// The amount moves by one parameter step (0.001) per block and wraps at 1: a slow sweep, as
// from automation. Returned as the parameter's float value.
inline float rampAmount (int64_t block)
{
    return (float) (block % 1001) * 0.001f;
}

// Fills the block as a host does before each call: fresh input from the noise (or zeros).
inline void fill (juce::AudioBuffer<float>& buffer, const float* left, const float* right)
{
    buffer.copyFrom (0, 0, left, buffer.getNumSamples());
    buffer.copyFrom (1, 0, right, buffer.getNumSamples());
}

// Reports the cost per frame and the number of real-time stereo instances one core could run
// at 48 kHz, from frames processed per iteration.
inline void setFrameCounters (benchmark::State& state, int64_t framesPerIteration)
{
    using C = benchmark::Counter;
    state.SetItemsProcessed (state.iterations() * framesPerIteration);
    state.counters["per_frame"] = C ((double) framesPerIteration, C::kIsIterationInvariantRate | C::kInvert);
    state.counters["instances_per_core"] = C ((double) framesPerIteration / rate, C::kIsIterationInvariantRate);
}

// The floor: the same arithmetic, frame by frame and channel by channel in the same order,
// written as plainly as possible. Input flush, direct-form-I high-pass with normalised
// coefficients, flush of the result, memories, one read and one write of each delay line,
// mix and output flush. No parameter reads, no checks, no float conversion.
class FloorWidener
{
public:
    explicit FloorWidener (double fs)
    {
        const double w = 804.247719318987 / fs;
        const double c = std::cos (w);
        const double alpha = std::sin (w) / 1.6;
        const double a0 = alpha + 1.0;
        b0 = (0.5 * (c + 1.0)) / a0;
        b1 = (-(c + 1.0)) / a0;
        b2 = b0;
        a1 = (-2.0 * c) / a0;
        a2 = (1.0 - alpha) / a0;
        length = (int) std::trunc (0.029 * fs);
        lineL.assign ((size_t) length, 0.0);
        lineR.assign ((size_t) length, 0.0);
    }

    static double flush (double v) { return std::fabs (v) < 1.0e-8 ? 0.0 : v; }

    void process (const double* inL, const double* inR, double* outL, double* outR, int n, double amount)
    {
        for (int i = 0; i < n; ++i)
        {
            const double xL = flush (inL[i]);
            const double xR = flush (inR[i]);
            const double yL = flush ((((b0 * xL + b1 * xL1) + b2 * xL2) - a1 * yL1) - a2 * yL2);
            const double yR = flush ((((b0 * xR + b1 * xR1) + b2 * xR2) - a1 * yR1) - a2 * yR2);
            xL2 = xL1; xL1 = xL; yL2 = yL1; yL1 = yL;
            xR2 = xR1; xR1 = xR; yR2 = yR1; yR1 = yR;

            const double dL = lineL[(size_t) index];
            const double dR = lineR[(size_t) index];
            lineL[(size_t) index] = yL;
            lineR[(size_t) index] = yR;
            if (++index == length)
                index = 0;

            outL[i] = flush (xL + (amount * dL) * 0.75);
            outR[i] = flush (xR - (amount * dR) * 0.75);
        }
    }

private:
    double b0, b1, b2, a1, a2;
    double xL1 = 0.0, xL2 = 0.0, yL1 = 0.0, yL2 = 0.0;
    double xR1 = 0.0, xR2 = 0.0, yR1 = 0.0, yR2 = 0.0;
    std::vector<double> lineL, lineR;
    int length = 1;
    int index = 0;
};

// The signal core's block method on double samples, amounts given per frame. Shared by both
// programs so the alternative is compared with our core inside its own process too.
inline void runCoreBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    CDSP dsp;
    dsp.Prepare (rate);
    std::vector<double> outL ((size_t) block), outR ((size_t) block);
    std::vector<float> amounts ((size_t) block);
    const auto& src = noise();
    int position = 0;
    int64_t blockIndex = 0;

    for (auto _ : state)
    {
        const float amount = rampAmount (blockIndex++);
        for (auto& a : amounts)
            a = amount;
        dsp.CalcCoefficients (rate);
        dsp.ProcessBlock (src.leftD.data() + position, src.rightD.data() + position, outL.data(), outR.data(),
                          amounts.data(), block, rate);
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
        position = (position + block) % sourceFrames;
    }

    setFrameCounters (state, block);
}

// The floor on double samples, the amount moving as in the other benchmarks.
inline void runFloor (benchmark::State& state)
{
    const int block = (int) state.range (0);
    FloorWidener floor (rate);
    std::vector<double> outL ((size_t) block), outR ((size_t) block);
    const auto& src = noise();
    int position = 0;
    int64_t blockIndex = 0;

    for (auto _ : state)
    {
        const double amount = (double) rampAmount (blockIndex++);
        floor.process (src.leftD.data() + position, src.rightD.data() + position, outL.data(), outR.data(), block, amount);
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
        position = (position + block) % sourceFrames;
    }

    setFrameCounters (state, block);
}

} // namespace bench
