#include "StereoAnalysis.h"

#include <cmath>

StereoAnalysis StereoAnalysis::of (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    StereoAnalysis a;
    a.channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    a.seconds = sampleRate > 0.0 ? n / sampleRate : 0.0;

    if (n == 0 || a.channels == 0)
        return a;

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (juce::jmin (1, a.channels - 1));
    double sumL = 0, sumR = 0, sumLR = 0, sumMid = 0, sumSide = 0;

    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        a.peak[0] = juce::jmax (a.peak[0], std::abs (l));
        a.peak[1] = juce::jmax (a.peak[1], std::abs (r));
        sumL += l * l;
        sumR += r * r;
        sumLR += l * r;
        sumMid += 0.25 * (l + r) * (l + r);
        sumSide += 0.25 * (l - r) * (l - r);
    }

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
