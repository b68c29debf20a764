/*
 * Gathers level and stereo figures in StereoAccumulator. add folds each block into running peaks
 * and into per-lane sums of L², R², LR, mid² and side². result turns those sums into peaks, RMS
 * levels and a correlation. Each frame's terms go into the lane given by its absolute frame
 * position mod 4, so the same frames fill the same lanes whatever the block sizes. Blocks must
 * arrive in order, because count sets the lane of the next frame.
 */
#include "StereoAnalysis.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

StereoAnalysis StereoAnalysis::of (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    StereoAccumulator sums (buffer.getNumChannels());
    sums.add (buffer, buffer.getNumSamples());
    return sums.result (sampleRate);
}

void StereoAccumulator::add (const juce::AudioBuffer<float>& buffer, int n)
{
    // Zero channels has no channel 0 to read. With one channel, right reads channel 0 as well, so
    // a mono buffer counts as identical L and R.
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
    // Single frames run until the absolute position count + i is a multiple of four, so each group
    // of four below starts in lane 0. Example: count 6 and n 10 put frames 6 and 7 in lanes 2 and
    // 3, then i = 2..9 runs as two groups.
    for (; i < n && ((count + i) & 3) != 0; ++i)
        frame (i, (int) ((count + i) & 3));

    // Four frames at a time in local lanes, which the compiler keeps in registers.
    double aL[4], aR[4], aLR[4], aMid[4], aSide[4], pL[4], pR[4];
    // Every lane's peak starts from the running peak. Max does not depend on order, so the lane
    // peaks are merged back with jmax afterwards.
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
#if defined(__SSE2__)
    // The same four lanes, two to a register: each lane sees exactly the operations of the
    // loop below, in the same order, so the sums are the same bits. max (x, p) keeps p when x
    // is NaN, as jmax (p, x) does.
    {
        const __m128d quarter = _mm_set1_pd (0.25);
        const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        __m128d l01 = _mm_loadu_pd (aL), l23 = _mm_loadu_pd (aL + 2);
        __m128d r01 = _mm_loadu_pd (aR), r23 = _mm_loadu_pd (aR + 2);
        __m128d lr01 = _mm_loadu_pd (aLR), lr23 = _mm_loadu_pd (aLR + 2);
        __m128d m01 = _mm_loadu_pd (aMid), m23 = _mm_loadu_pd (aMid + 2);
        __m128d s01 = _mm_loadu_pd (aSide), s23 = _mm_loadu_pd (aSide + 2);
        __m128d pl01 = _mm_loadu_pd (pL), pl23 = _mm_loadu_pd (pL + 2);
        __m128d pr01 = _mm_loadu_pd (pR), pr23 = _mm_loadu_pd (pR + 2);

        auto accumulate = [&] (__m128d l, __m128d r, __m128d& sumL, __m128d& sumR, __m128d& sumLR,
                               __m128d& sumMid, __m128d& sumSide, __m128d& peakL, __m128d& peakR)
        {
            peakL = _mm_max_pd (_mm_and_pd (l, magnitude), peakL);
            peakR = _mm_max_pd (_mm_and_pd (r, magnitude), peakR);
            sumL = _mm_add_pd (sumL, _mm_mul_pd (l, l));
            sumR = _mm_add_pd (sumR, _mm_mul_pd (r, r));
            sumLR = _mm_add_pd (sumLR, _mm_mul_pd (l, r));
            const __m128d mid = _mm_add_pd (l, r), side = _mm_sub_pd (l, r);
            sumMid = _mm_add_pd (sumMid, _mm_mul_pd (_mm_mul_pd (quarter, mid), mid));
            sumSide = _mm_add_pd (sumSide, _mm_mul_pd (_mm_mul_pd (quarter, side), side));
        };

        for (; i + 4 <= n; i += 4)
        {
            // Four floats per channel are loaded. The low two widen into lanes 0 and 1, and movehl
            // brings the high two down for lanes 2 and 3.
            const __m128 lf = _mm_loadu_ps (left + i), rf = _mm_loadu_ps (right + i);
            accumulate (_mm_cvtps_pd (lf), _mm_cvtps_pd (rf), l01, r01, lr01, m01, s01, pl01, pr01);
            accumulate (_mm_cvtps_pd (_mm_movehl_ps (lf, lf)), _mm_cvtps_pd (_mm_movehl_ps (rf, rf)), l23, r23, lr23, m23, s23, pl23, pr23);
        }

        _mm_storeu_pd (aL, l01); _mm_storeu_pd (aL + 2, l23);
        _mm_storeu_pd (aR, r01); _mm_storeu_pd (aR + 2, r23);
        _mm_storeu_pd (aLR, lr01); _mm_storeu_pd (aLR + 2, lr23);
        _mm_storeu_pd (aMid, m01); _mm_storeu_pd (aMid + 2, m23);
        _mm_storeu_pd (aSide, s01); _mm_storeu_pd (aSide + 2, s23);
        _mm_storeu_pd (pL, pl01); _mm_storeu_pd (pL + 2, pl23);
        _mm_storeu_pd (pR, pr01); _mm_storeu_pd (pR + 2, pr23);
    }
#endif
    // This is the portable path. After the SSE2 loop fewer than four frames remain, so the loop
    // then does nothing.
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
    // Lane sums stay apart for result to join. Only the peaks are merged here.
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

    // The last frames, fewer than four, each go into the lane their absolute position picks.
    for (; i < n; ++i)
        frame (i, (int) ((count + i) & 3));

    peak[0] = pl;
    peak[1] = pr;
    std::memcpy (sums, s, sizeof s);
    // count is advanced only after every frame, because the lane choices above read it as the
    // position of this block's first frame.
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
    // RMS is the square root of the mean square. The 0.25 in the mid and side sums makes them the
    // squares of (L+R)/2 and (L-R)/2.
    a.rms[0] = std::sqrt (l / n);
    a.rms[1] = std::sqrt (r / n);
    a.midRms = std::sqrt (total (sumMid) / n);
    a.sideRms = std::sqrt (total (sumSide) / n);
    // This is normalised cross-correlation: identical channels give 1 and L = -R gives -1. A
    // silent channel would divide by zero, so that case reports 0.
    a.correlation = (l > 0 && r > 0) ? total (sumLR) / std::sqrt (l * r) : 0.0;
    return a;
}

juce::String toDecibels (double linear)
{
    // Non-positive levels, such as the zeros of silence, have no logarithm. Example: 0.5 gives
    // 20·log10(0.5) ≈ -6.02, shown as -6.0 dB.
    if (linear <= 0.0)
        return "-inf dB";

    return juce::String (20.0 * std::log10 (linear), 1) + " dB";
}
