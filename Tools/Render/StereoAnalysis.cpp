#include "StereoAnalysis.h"

#include <cmath>
#include <cstring>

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
    double s[numSums][4];
    std::memcpy (s, sums, sizeof s);

    auto frame = [&] (int i, int lane)
    {
        const double l = left[i], r = right[i];
        pl = juce::jmax (pl, std::abs (l));
        pr = juce::jmax (pr, std::abs (r));
        s[sumL][lane] += l * l;
        s[sumR][lane] += r * r;
        s[sumLR][lane] += l * r;
        s[sumMid][lane] += 0.25 * (l + r) * (l + r);
        s[sumSide][lane] += 0.25 * (l - r) * (l - r);
    };

    int i = 0;
    for (; i < n && ((count + i) & 3) != 0; ++i)
        frame (i, (int) ((count + i) & 3));

    // Four frames at a time in local lanes, which the compiler keeps in registers.
    double aL[4], aR[4], aLR[4], aMid[4], aSide[4], pL[4], pR[4];
    for (int lane = 0; lane < 4; ++lane)
    {
        aL[lane] = s[sumL][lane];
        aR[lane] = s[sumR][lane];
        aLR[lane] = s[sumLR][lane];
        aMid[lane] = s[sumMid][lane];
        aSide[lane] = s[sumSide][lane];
        pL[lane] = pl;
        pR[lane] = pr;
    }
    for (; i + 4 <= n; i += 4)
        for (int lane = 0; lane < 4; ++lane)
        {
            const double l = left[i + lane], r = right[i + lane];
            pL[lane] = juce::jmax (pL[lane], std::abs (l));
            pR[lane] = juce::jmax (pR[lane], std::abs (r));
            aL[lane] += l * l;
            aR[lane] += r * r;
            aLR[lane] += l * r;
            aMid[lane] += 0.25 * (l + r) * (l + r);
            aSide[lane] += 0.25 * (l - r) * (l - r);
        }
    for (int lane = 0; lane < 4; ++lane)
    {
        s[sumL][lane] = aL[lane];
        s[sumR][lane] = aR[lane];
        s[sumLR][lane] = aLR[lane];
        s[sumMid][lane] = aMid[lane];
        s[sumSide][lane] = aSide[lane];
        pl = juce::jmax (pl, pL[lane]);
        pr = juce::jmax (pr, pR[lane]);
    }

    for (; i < n; ++i)
        frame (i, (int) ((count + i) & 3));

    peak[0] = pl;
    peak[1] = pr;
    std::memcpy (sums, s, sizeof s);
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
    const double l = total (sumL), r = total (sumR);
    a.peak[0] = peak[0];
    a.peak[1] = peak[1];
    a.rms[0] = std::sqrt (l / n);
    a.rms[1] = std::sqrt (r / n);
    a.midRms = std::sqrt (total (sumMid) / n);
    a.sideRms = std::sqrt (total (sumSide) / n);
    a.correlation = (l > 0 && r > 0) ? total (sumLR) / std::sqrt (l * r) : 0.0;
    return a;
}

juce::String toDecibels (double linear)
{
    if (linear <= 0.0)
        return "-inf dB";

    return juce::String (20.0 * std::log10 (linear), 1) + " dB";
}
