#include "StereoAnalysis.h"

#include <cmath>

StereoAnalysis StereoAnalysis::of (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    StereoAccumulator sums (buffer.getNumChannels());
    sums.add (buffer, buffer.getNumSamples());
    return sums.result (sampleRate);
}

void StereoAccumulator::add (const juce::AudioBuffer<float>& buffer, int n)
{
    if (n <= 0 || channels == 0)
        return;

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (juce::jmin (1, channels - 1));
    double pl = peak[0], pr = peak[1];
    double sl = sumL, sr = sumR, slr = sumLR, sm = sumMid, ss = sumSide;

    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        pl = juce::jmax (pl, std::abs (l));
        pr = juce::jmax (pr, std::abs (r));
        sl += l * l;
        sr += r * r;
        slr += l * r;
        sm += 0.25 * (l + r) * (l + r);
        ss += 0.25 * (l - r) * (l - r);
    }

    peak[0] = pl;
    peak[1] = pr;
    sumL = sl;
    sumR = sr;
    sumLR = slr;
    sumMid = sm;
    sumSide = ss;
    count += n;
}

StereoAnalysis StereoAccumulator::result (double sampleRate) const
{
    StereoAnalysis a;
    a.channels = channels;
    a.seconds = sampleRate > 0.0 ? (double) count / sampleRate : 0.0;

    if (count == 0 || channels == 0)
        return a;

    const auto n = (double) count;
    a.peak[0] = peak[0];
    a.peak[1] = peak[1];
    a.rms[0] = std::sqrt (sumL / n);
    a.rms[1] = std::sqrt (sumR / n);
    a.midRms = std::sqrt (sumMid / n);
    a.sideRms = std::sqrt (sumSide / n);
    a.correlation = (sumL > 0 && sumR > 0) ? sumLR / std::sqrt (sumL * sumR) : 0.0;
    return a;
}

juce::String toDecibels (double linear)
{
    if (linear <= 0.0)
        return "-inf dB";

    return juce::String (20.0 * std::log10 (linear), 1) + " dB";
}
