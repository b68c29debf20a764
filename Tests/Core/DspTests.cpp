/*
 * Checks the signal core, frame by frame and block by block, against a plain reference widener,
 * mostly bit for bit. The helpers build seeded noise or impulses. runCdsp drives the core the way
 * a host block does: coefficients at each block, then one DoProcess call per frame on flushed
 * inputs, written in place. runReference feeds the same raw input to ReferenceWidener one frame at
 * a time. The second group checks that ProcessBlock gives the same bits as per-frame calls across
 * block sizes, rates, amounts, sample types and in-place use, with coefficients computed for each
 * block on both sides.
 */
#include "CDSP.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Two channels of equal length; every test indexes left and right with the same frame number.
struct Stereo
{
    std::vector<double> left, right;
};

// Uniform samples in [-level, level), drawn alternately for left and right from one generator, so
// one seed fixes both channels and a test can be repeated exactly.
Stereo noise (size_t frames, double level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-level, level);
    Stereo s;
    for (size_t i = 0; i < frames; ++i)
    {
        s.left.push_back (dist (rng));
        s.right.push_back (dist (rng));
    }
    return s;
}

// Drives CDSP the way block processing does: coefficients per block, flushed inputs, one
// call per frame, in place.
Stereo runCdsp (CDSP& dsp, const Stereo& in, double rate, double amount, size_t blockSize = 512)
{
    // Works on a copy in place: each call takes its flushed inputs by value from out[i] before
    // writing the results back into the same slots.
    Stereo out = in;
    for (size_t start = 0; start < in.left.size(); start += blockSize)
    {
        // Recomputed at the start of every block, as the processor does once per host block, so
        // results also depend on the block size.
        dsp.CalcCoefficients (rate);
        const size_t end = std::min (in.left.size(), start + blockSize);
        for (size_t i = start; i < end; ++i)
            dsp.DoProcess (CDSP::flush (out.left[i]), CDSP::flush (out.right[i]),
                           &out.left[i], &out.right[i], rate, amount, false);
    }
    return out;
}

// The reference gets the raw samples, with no coefficient call and no flush, and keeps its own
// state across frames.
Stereo runReference (ReferenceWidener& ref, const Stereo& in, double amount)
{
    Stereo out = in;
    for (size_t i = 0; i < in.left.size(); ++i)
        ref.frame (in.left[i], in.right[i], amount, out.left[i], out.right[i]);
    return out;
}

// FAIL returns from this helper at the first differing frame, so only one mismatch is reported per
// call; the calling test carries on.
void expectBitIdentical (const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        if (! sameBits (actual[i], expected[i]))
            FAIL() << what << " differs at frame " << i << ": " << actual[i] << " vs " << expected[i];
}

Stereo impulse (size_t frames, double left, double right)
{
    Stereo s { std::vector<double> (frames, 0.0), std::vector<double> (frames, 0.0) };
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

} // namespace

// At 48 kHz the delay is 1392 frames. The left impulse comes out dry at frame 0, then exact zeros
// until frame 1392, where 0.75 times the reference's normalised b0 (about 0.7422) appears; the
// right channel stays 0.0 throughout.
TEST (CDSP, LeftImpulseAt48kHzEchoesAfter1392FramesOnTheLeftOnly)
{
    CDSP dsp;
    dsp.Prepare (48000.0);
    const auto out = runCdsp (dsp, impulse (3000, 1.0, 0.0), 48000.0, 1.0);

    ReferenceWidener ref (48000.0);
    EXPECT_EQ (out.left[0], 1.0);
    for (size_t i = 1; i < 1392; ++i)
        ASSERT_EQ (out.left[i], 0.0) << i;
    EXPECT_TRUE (sameBits (out.left[1392], 0.75 * ref.normalisedB0()));
    EXPECT_NEAR (out.left[1392], 0.7422, 1e-4);
    for (double r : out.right)
        ASSERT_TRUE (sameBits (r, 0.0));

    expectBitIdentical (out.left, runReference (ref, impulse (3000, 1.0, 0.0), 1.0).left, "left");
}

TEST (CDSP, ImpulseOnBothChannelsComesBackWithOppositeSigns)
{
    const double amount = 0.625;
    CDSP dsp;
    dsp.Prepare (48000.0);
    const auto out = runCdsp (dsp, impulse (4000, 1.0, 1.0), 48000.0, amount);

    // With equal impulses on both sides, every echo from frame 1392 on is the exact negative of
    // its partner, left positive and right negative.
    for (size_t i = 1392; i < 4000; ++i)
    {
        ASSERT_EQ (out.left[i], -out.right[i]) << i;
    }
    EXPECT_GT (out.left[1392], 0.0);
    EXPECT_LT (out.right[1392], 0.0);

    ReferenceWidener ref (48000.0);
    const auto expected = runReference (ref, impulse (4000, 1.0, 1.0), amount);
    expectBitIdentical (out.left, expected.left, "left");
    expectBitIdentical (out.right, expected.right, "right");
}

TEST (CDSP, DelayLengthTruncatesTheRate)
{
    struct Case { double rate; int32_t frames; };
    // The delay is the rate times a fixed time, truncated: 1392 / 48000 = 0.029 s, and 44100 ×
    // 0.029 = 1278.9 gives 1278, 88200 × 0.029 = 2557.8 gives 2557. Rates of 20 Hz (0.58) and 0 Hz
    // both give the minimum of one frame.
    for (auto c : { Case { 44100.0, 1278 }, Case { 48000.0, 1392 }, Case { 88200.0, 2557 },
                    Case { 96000.0, 2784 }, Case { 192000.0, 5568 }, Case { 20.0, 1 }, Case { 0.0, 1 } })
        EXPECT_EQ (CDSP::delayLengthFor (c.rate), c.frames) << c.rate;

    CDSP dsp;
    dsp.Prepare (44100.0);
    const auto out = runCdsp (dsp, impulse (1300, 1.0, 0.0), 44100.0, 1.0);
    for (size_t i = 1; i < 1278; ++i)
        ASSERT_EQ (out.left[i], 0.0) << i;
    EXPECT_NE (out.left[1278], 0.0);
}

TEST (CDSP, MatchesThePlainFormulaOnNoiseAtCommonRates)
{
    // The seed is the rate, so each rate sees different noise; 384 kHz stretches the delay to
    // 11136 frames, and at 20000 frames the echo is still reached.
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const auto in = noise (20000, 1.0, (unsigned) rate);
        CDSP dsp;
        dsp.Prepare (rate);
        const auto out = runCdsp (dsp, in, rate, 0.8);
        ReferenceWidener ref (rate);
        const auto expected = runReference (ref, in, 0.8);
        SCOPED_TRACE (rate);
        expectBitIdentical (out.left, expected.left, "left");
        expectBitIdentical (out.right, expected.right, "right");
    }
}

TEST (CDSP, AmountZeroPassesTheDryInputFlushingOnlyTinyValues)
{
    Stereo in = noise (4000, 1.0, 7);
    // Values around the flush level of 1e-8, a denormal and negative zero, placed on left at
    // frames 100 to 106 and on right at 200 to 206.
    const double tiny[] = { 9.999e-9, -5e-9, 4.9e-324, -0.0, 1e-8, -1e-8, 1.0000001e-8 };
    for (size_t i = 0; i < std::size (tiny); ++i)
        in.left[100 + i] = in.right[200 + i] = tiny[i];

    CDSP dsp;
    dsp.Prepare (48000.0);
    const auto out = runCdsp (dsp, in, 48000.0, 0.0);

    for (size_t i = 0; i < in.left.size(); ++i)
    {
        // With amount 0 the output is the input with only magnitudes strictly below 1e-8 replaced
        // by +0.0: 9.999e-9, 4.9e-324 and -0.0 become 0.0, while 1e-8 and -1e-8 pass unchanged.
        const double l = std::fabs (in.left[i]) < 1e-8 ? 0.0 : in.left[i];
        const double r = std::fabs (in.right[i]) < 1e-8 ? 0.0 : in.right[i];
        ASSERT_TRUE (sameBits (out.left[i], l)) << i;
        ASSERT_TRUE (sameBits (out.right[i], r)) << i;
    }
}

TEST (CDSP, SkipWritesNothingAndLaterCallsContinueWhereTheyStopped)
{
    const auto in = noise (6000, 0.5, 3);
    CDSP dsp;
    dsp.Prepare (48000.0);
    dsp.CalcCoefficients (48000.0);

    Stereo out = in;
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        // Frames 1000 to 2999 go through with skip set: the sentinels 123 and 456 must survive,
        // and nothing in the core may advance.
        if (i >= 1000 && i < 3000)
        {
            double l = 123.0, r = 456.0;
            dsp.DoProcess (in.left[i], in.right[i], &l, &r, 48000.0, 1.0, true);
            ASSERT_EQ (l, 123.0);
            ASSERT_EQ (r, 456.0);
            continue;
        }
        dsp.DoProcess (CDSP::flush (in.left[i]), CDSP::flush (in.right[i]), &out.left[i], &out.right[i], 48000.0, 1.0, false);
    }

    // The same stream with the skipped frames cut out.
    Stereo unskipped;
    // Reference input with the skipped span removed; the kept output frames must match it, which
    // shows the skipped frames left no trace in the core's state.
    for (size_t i = 0; i < in.left.size(); ++i)
        if (i < 1000 || i >= 3000)
        {
            unskipped.left.push_back (in.left[i]);
            unskipped.right.push_back (in.right[i]);
        }
    ReferenceWidener ref (48000.0);
    const auto expected = runReference (ref, unskipped, 1.0);

    std::vector<double> actualLeft (out.left.begin(), out.left.begin() + 1000);
    actualLeft.insert (actualLeft.end(), out.left.begin() + 3000, out.left.end());
    expectBitIdentical (actualLeft, expected.left, "left");
}

TEST (CDSP, ChangeOfRateRecreatesTheLinesAndKeepsTheFilterMemories)
{
    const auto in = noise (8000, 0.7, 11);
    CDSP dsp;
    dsp.Prepare (48000.0);
    ReferenceWidener ref (48000.0);

    Stereo out = in, expected = in;
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        // The rate drops from 48 kHz to 44.1 kHz at frame 3000, and the reference is switched at
        // the same frame, before that frame is processed.
        const double rate = i < 3000 ? 48000.0 : 44100.0;
        if (i == 3000)
            ref.setRate (44100.0);
        dsp.CalcCoefficients (rate);
        dsp.DoProcess (CDSP::flush (in.left[i]), CDSP::flush (in.right[i]), &out.left[i], &out.right[i], rate, 0.9, false);
        ref.frame (in.left[i], in.right[i], 0.9, expected.left[i], expected.right[i]);
    }

    // Right after the change the lines are empty: dry signal only.
    for (size_t i = 3000; i < 3000 + 1278; ++i)
        ASSERT_TRUE (sameBits (out.left[i], CDSP::flush (in.left[i]))) << i;
    expectBitIdentical (out.left, expected.left, "left");
    expectBitIdentical (out.right, expected.right, "right");
}

TEST (CDSP, SmallFilterOutputsAreFlushedBeforeTheyAreStored)
{
    // Input around the flush level: many filter results fall below 1e-8.
    const auto in = noise (20000, 3e-8, 5);
    CDSP dsp;
    dsp.Prepare (48000.0);
    const auto out = runCdsp (dsp, in, 48000.0, 1.0);
    ReferenceWidener ref (48000.0);
    const auto expected = runReference (ref, in, 1.0);

    ASSERT_GT (ref.flushedFilterResults, 500);
    expectBitIdentical (out.left, expected.left, "left");
    expectBitIdentical (out.right, expected.right, "right");
}

TEST (CDSP, ANonFiniteSampleAffectsOnlyItsOwnFrameAndChannel)
{
    // One NaN or infinity at left frame 2500, with a fresh pair of cores for each value, so no
    // state leaks from one case to the next.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (bad);
        const auto clean = noise (10000, 1.0, 21);
        auto dirty = clean;
        const size_t n = 2500;
        dirty.left[n] = bad;

        CDSP a, b;
        a.Prepare (48000.0);
        b.Prepare (48000.0);
        const auto cleanOut = runCdsp (a, clean, 48000.0, 1.0);
        const auto dirtyOut = runCdsp (b, dirty, 48000.0, 1.0);

        // Only that one left output may be non-finite: the bad value must not reach the delay line
        // or the filter memory, or later frames would turn non-finite too.
        for (size_t i = 0; i < dirtyOut.left.size(); ++i)
        {
            if (i == n)
                ASSERT_FALSE (std::isfinite (dirtyOut.left[i]));
            else
                ASSERT_TRUE (std::isfinite (dirtyOut.left[i])) << i;
        }
        expectBitIdentical (dirtyOut.right, cleanOut.right, "right");

        ReferenceWidener ref (48000.0);
        const auto expected = runReference (ref, dirty, 1.0);
        // The reference sees exactly one non-finite filter result, and it agrees bit for bit
        // everywhere else.
        EXPECT_EQ (ref.nonFiniteFilterResults, 1);
        for (size_t i = 0; i < dirtyOut.left.size(); ++i)
            if (i != n)
                ASSERT_TRUE (sameBits (dirtyOut.left[i], expected.left[i])) << i;
    }
}

namespace
{

// The per-frame path as the processor used to drive it: flushed inputs, one call per frame,
// samples widened to double and the results rounded back to the sample type.
template <typename Sample>
void runPerFrame (CDSP& dsp, const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                  const float* amount, int n, double rate)
{
    // Mirrors the float block path: each sample is widened to double, flushed and processed, and
    // the result is rounded back with a plain cast. The amount is widened from float for each
    // frame.
    for (int i = 0; i < n; ++i)
    {
        double l, r;
        dsp.DoProcess (CDSP::flush ((double) inL[i]), CDSP::flush ((double) inR[i]), &l, &r, rate, (double) amount[i], false);
        outL[i] = (Sample) l;
        outR[i] = (Sample) r;
    }
}

template <typename Sample>
struct Channels
{
    std::vector<Sample> left, right;
};

template <typename Sample>
Channels<Sample> noiseOf (size_t frames, double level, unsigned seed)
{
    const auto s = noise (frames, level, seed);
    return { std::vector<Sample> (s.left.begin(), s.left.end()), std::vector<Sample> (s.right.begin(), s.right.end()) };
}

// Compares bytes, so NaNs with the same bit pattern count as equal, while -0.0 and +0.0 do not.
template <typename Sample>
bool sameSamples (const std::vector<Sample>& a, const std::vector<Sample>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (Sample)) == 0;
}

// Runs the same input through the block method and the per-frame path, block by block, with
// coefficients at each block, and expects the same bits everywhere.
template <typename Sample>
void expectBlockMatchesPerFrame (const Channels<Sample>& in, const std::vector<float>& amounts,
                                 const std::vector<double>& rates, int blockSize, bool inPlace)
{
    // Both cores start at the first rate. The block core works on `work` when in place, so the
    // per-frame path always reads the untouched input.
    CDSP block, perFrame;
    block.Prepare (rates.front());
    perFrame.Prepare (rates.front());
    Channels<Sample> out { std::vector<Sample> (in.left.size()), std::vector<Sample> (in.right.size()) };
    Channels<Sample> expected = out;
    Channels<Sample> work = in;

    const int frames = (int) in.left.size();
    for (int start = 0, b = 0; start < frames; start += blockSize, ++b)
    {
        const int n = std::min (blockSize, frames - start);
        // The rate cycles through the list one block at a time: with five rates, block 7 uses
        // rates[2].
        const double rate = rates[(size_t) b % rates.size()];
        block.CalcCoefficients (rate);
        perFrame.CalcCoefficients (rate);

        if (inPlace)
            block.ProcessBlock (work.left.data() + start, work.right.data() + start, work.left.data() + start,
                                work.right.data() + start, amounts.data() + start, n, rate);
        else
            block.ProcessBlock (in.left.data() + start, in.right.data() + start, out.left.data() + start,
                                out.right.data() + start, amounts.data() + start, n, rate);

        runPerFrame (perFrame, in.left.data() + start, in.right.data() + start, expected.left.data() + start,
                     expected.right.data() + start, amounts.data() + start, n, rate);
    }

    const auto& actual = inPlace ? work : out;
    // A memcmp per sample lets identical NaN outputs match where == would fail, and reports the
    // first differing frame.
    for (size_t i = 0; i < in.left.size(); ++i)
        if (std::memcmp (&actual.left[i], &expected.left[i], sizeof (Sample)) != 0
            || std::memcmp (&actual.right[i], &expected.right[i], sizeof (Sample)) != 0)
            FAIL() << "frame " << i << ": " << actual.left[i] << ", " << actual.right[i] << " vs "
                   << expected.left[i] << ", " << expected.right[i];
}

// The amount rises by 0.001 every 97 frames and wraps after 1.0: frame 500 gives 5 × 0.001 =
// 0.005, and frame 20000 reaches 0.206.
std::vector<float> slowSweep (size_t frames)
{
    std::vector<float> a (frames);
    for (size_t i = 0; i < frames; ++i)
        a[i] = (float) ((i / 97) % 1001) * 0.001f;
    return a;
}

} // namespace

// The seed is the block size. A block of 1 is one call per frame, a block of 20000 is the whole
// input in one call, and 7 and 333 leave short final blocks.
TEST (CDSPBlock, MatchesPerFrameCallsForEveryBlockSizeRateAndSampleType)
{
    const size_t frames = 20000;
    const auto amounts = slowSweep (frames);
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 384000.0 })
        for (int blockSize : { 1, 7, 64, 333, 4096, 20000 })
            for (bool inPlace : { false, true })
            {
                SCOPED_TRACE (::testing::Message() << rate << " Hz, block " << blockSize << (inPlace ? ", in place" : ""));
                expectBlockMatchesPerFrame (noiseOf<double> (frames, 1.0, (unsigned) blockSize), amounts, { rate }, blockSize, inPlace);
                expectBlockMatchesPerFrame (noiseOf<float> (frames, 1.0, (unsigned) blockSize), amounts, { rate }, blockSize, inPlace);
            }
}

TEST (CDSPBlock, MatchesThePlainFormula)
{
    const auto in = noise (20000, 1.0, 31);
    const std::vector<float> amounts (20000, 0.8f);
    CDSP dsp;
    dsp.Prepare (48000.0);
    Stereo out = in;
    for (size_t start = 0; start < 20000; start += 512)
    {
        dsp.CalcCoefficients (48000.0);
        dsp.ProcessBlock (out.left.data() + start, out.right.data() + start, out.left.data() + start,
                          out.right.data() + start, amounts.data() + start, (int) std::min<size_t> (512, 20000 - start), 48000.0);
    }
    ReferenceWidener ref (48000.0);
    // The reference gets 0.8f widened to double, the exact value ProcessBlock reads from its float
    // amounts, which differs from 0.8.
    const auto expected = runReference (ref, in, (double) 0.8f);
    expectBitIdentical (out.left, expected.left, "left");
    expectBitIdentical (out.right, expected.right, "right");
}

// Signal for 5000 frames, then silence; quiet noise at the flush level on left from frame 12000 to
// 19999, and single tiny values at left 25000 and right 25100. This covers the tail decaying to
// flushed zeros.
TEST (CDSPBlock, TinyValuesAndSilenceAfterSignalMatchPerFrameCalls)
{
    auto in = noiseOf<double> (30000, 1.0, 41);
    for (size_t i = 5000; i < 30000; ++i)
        in.left[i] = in.right[i] = 0.0;
    auto quiet = noiseOf<double> (8000, 3e-8, 43);
    std::copy (quiet.left.begin(), quiet.left.end(), in.left.begin() + 12000);
    const double tiny[] = { 9.999e-9, -5e-9, 4.9e-324, -0.0, 1e-8, -1e-8, 1.0000001e-8 };
    for (size_t i = 0; i < std::size (tiny); ++i)
        in.left[25000 + i] = in.right[25100 + i] = tiny[i];

    expectBlockMatchesPerFrame (in, slowSweep (30000), { 48000.0 }, 512, true);
}

TEST (CDSPBlock, NonFiniteAndHugeSamplesMatchPerFrameCalls)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto in = noiseOf<double> (12000, 1.0, 51);
    in.left[1000] = nan;
    in.right[2000] = inf;
    in.left[3000] = -inf;
    in.right[3000] = nan;
    // Sums of values near 1e308 can overflow to infinity inside the filter, and float max goes
    // through the widening and rounding back. Both paths must agree on every such frame.
    in.left[4000] = in.right[4000] = 1e308;
    in.left[4001] = in.right[4001] = -1e308;
    in.left[7000] = 1e300;
    expectBlockMatchesPerFrame (in, std::vector<float> (12000, 1.0f), { 48000.0 }, 512, false);
    expectBlockMatchesPerFrame (in, std::vector<float> (12000, 1.0f), { 48000.0 }, 333, true);

    auto inF = noiseOf<float> (12000, 1.0, 53);
    inF.left[1000] = std::numeric_limits<float>::quiet_NaN();
    inF.right[1500] = std::numeric_limits<float>::infinity();
    inF.left[2000] = inF.right[2000] = std::numeric_limits<float>::max();
    expectBlockMatchesPerFrame (inF, std::vector<float> (12000, 1.0f), { 48000.0 }, 512, true);
}

TEST (CDSPBlock, RateChangesAndOddRatesMatchPerFrameCalls)
{
    const auto in = noiseOf<double> (16000, 0.7, 61);
    const auto amounts = slowSweep (16000);
    expectBlockMatchesPerFrame (in, amounts, { 48000.0, 48000.0, 44100.0, 44100.0, 96000.0 }, 1000, true);
    // A NaN rate in the middle block and, below, rates of 0, negative and 20 Hz, each given to
    // both paths in the same way.
    expectBlockMatchesPerFrame (in, amounts, { 48000.0, std::numeric_limits<double>::quiet_NaN(), 48000.0 }, 700, false);
    expectBlockMatchesPerFrame (in, amounts, { 20.0, 0.0, -48000.0, 8000.0 }, 100, false);
}

// A zero-length call at another rate must leave the lines as they are: core a, which gets it, and
// core b, which does not, must then produce identical blocks.
TEST (CDSPBlock, EmptyRunChangesNothing)
{
    const auto in = noiseOf<double> (4000, 1.0, 71);
    const std::vector<float> amounts (4000, 1.0f);
    CDSP a, b;
    a.Prepare (48000.0);
    b.Prepare (48000.0);
    std::vector<double> outA (4000), outB (4000), outAR (4000), outBR (4000);

    a.CalcCoefficients (48000.0);
    a.ProcessBlock (in.left.data(), in.right.data(), outA.data(), outAR.data(), amounts.data(), 2000, 48000.0);
    b.CalcCoefficients (48000.0);
    b.ProcessBlock (in.left.data(), in.right.data(), outB.data(), outBR.data(), amounts.data(), 2000, 48000.0);
    // No frames at another rate: the lines are kept.
    a.ProcessBlock (in.left.data(), in.right.data(), outA.data(), outAR.data(), amounts.data(), 0, 44100.0);

    a.ProcessBlock (in.left.data() + 2000, in.right.data() + 2000, outA.data() + 2000, outAR.data() + 2000, amounts.data(), 2000, 48000.0);
    b.ProcessBlock (in.left.data() + 2000, in.right.data() + 2000, outB.data() + 2000, outBR.data() + 2000, amounts.data(), 2000, 48000.0);
    EXPECT_TRUE (sameSamples (outA, outB));
    EXPECT_TRUE (sameSamples (outAR, outBR));
}

TEST (CDSPBlock, WithoutCoefficientsMatchesPerFrameCalls)
{
    // After Prepare alone the coefficients are 0 / 0: every result is dropped, as per frame.
    const auto in = noiseOf<double> (3000, 1.0, 81);
    const std::vector<float> amounts (3000, 1.0f);
    CDSP block, perFrame;
    block.Prepare (48000.0);
    perFrame.Prepare (48000.0);
    Channels<double> out { std::vector<double> (3000), std::vector<double> (3000) }, expected = out;
    block.ProcessBlock (in.left.data(), in.right.data(), out.left.data(), out.right.data(), amounts.data(), 3000, 48000.0);
    runPerFrame (perFrame, in.left.data(), in.right.data(), expected.left.data(), expected.right.data(), amounts.data(), 3000, 48000.0);
    EXPECT_TRUE (sameSamples (out.left, expected.left));
    EXPECT_TRUE (sameSamples (out.right, expected.right));

    // And the memories they leave behind carry on identically.
    block.CalcCoefficients (48000.0);
    // The memories left by the run without coefficients must give the same bits once real
    // coefficients are in place.
    perFrame.CalcCoefficients (48000.0);
    block.ProcessBlock (in.left.data(), in.right.data(), out.left.data(), out.right.data(), amounts.data(), 3000, 48000.0);
    runPerFrame (perFrame, in.left.data(), in.right.data(), expected.left.data(), expected.right.data(), amounts.data(), 3000, 48000.0);
    EXPECT_TRUE (sameSamples (out.left, expected.left));
    EXPECT_TRUE (sameSamples (out.right, expected.right));
}

TEST (CDSPBlock, RepeatedCoefficientsForTheSameRateChangeNothing)
{
    // Coefficients kept from the previous call must equal freshly computed ones.
    const auto in = noiseOf<double> (6000, 1.0, 91);
    const std::vector<float> amounts (6000, 0.5f);
    CDSP kept, fresh;
    kept.Prepare (48000.0);
    Channels<double> a { std::vector<double> (6000), std::vector<double> (6000) }, b = a;
    for (int start = 0; start < 6000; start += 600)
    {
        kept.CalcCoefficients (48000.0);
        kept.ProcessBlock (in.left.data() + start, in.right.data() + start, a.left.data() + start, a.right.data() + start,
                           amounts.data() + start, 600, 48000.0);
    }
    fresh.Prepare (48000.0);
    for (int start = 0; start < 6000; start += 600)
    {
        // Switching away and back makes the coefficients for 48 kHz be computed afresh; the
        // outputs must still match those from the kept coefficients exactly.
        fresh.CalcCoefficients (44100.0);  // forces a new computation at each block
        fresh.CalcCoefficients (48000.0);
        fresh.ProcessBlock (in.left.data() + start, in.right.data() + start, b.left.data() + start, b.right.data() + start,
                            amounts.data() + start, 600, 48000.0);
    }
    EXPECT_TRUE (sameSamples (a.left, b.left));
    EXPECT_TRUE (sameSamples (a.right, b.right));
}
