/*
 * Checks CDSP, a stereo processor with a delay line, against ReferenceWidener, usually demanding
 * bit-identical output on impulses and seeded noise. runCdsp drives CDSP as block processing
 * would: CalcCoefficients at the start of each block, flushed inputs, then one in-place DoProcess
 * call per frame. runReference feeds the unflushed input to one ReferenceWidener::frame call per
 * sample. Every test calls Prepare before the first CalcCoefficients or DoProcess. The cases cover
 * delay length per rate, amount zero, the skip flag, a change of rate, flushing of small filter
 * results and non-finite samples.
 */
#include "CDSP.h"
#include "ReferenceWidener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

struct Stereo
{
    std::vector<double> left, right;
};

// The same seed always gives the same stream, so two calls reproduce an input exactly. Left and
// right draw alternately from one generator, so the channels differ.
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
    // Processing is in place: when frame i is read from out it still holds the input, because
    // frames go in order and each is written only once.
    Stereo out = in;
    for (size_t start = 0; start < in.left.size(); start += blockSize)
    {
        // Coefficients are recomputed at every block start: 3000 frames in blocks of 512 give six
        // calls, at 0, 512, ... 2560.
        dsp.CalcCoefficients (rate);
        const size_t end = std::min (in.left.size(), start + blockSize);
        for (size_t i = start; i < end; ++i)
            dsp.DoProcess (CDSP::flush (out.left[i]), CDSP::flush (out.right[i]),
                           &out.left[i], &out.right[i], rate, amount, false);
    }
    return out;
}

Stereo runReference (ReferenceWidener& ref, const Stereo& in, double amount)
{
    Stereo out = in;
    for (size_t i = 0; i < in.left.size(); ++i)
        ref.frame (in.left[i], in.right[i], amount, out.left[i], out.right[i]);
    return out;
}

// Unlike ==, this tells -0.0 from 0.0 and treats two NaNs with the same bits as equal.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

void expectBitIdentical (const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
{
    // ASSERT and FAIL return only from this helper, so a mismatch reports just the first differing
    // frame.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        if (! sameBits (actual[i], expected[i]))
            FAIL() << what << " differs at frame " << i << ": " << actual[i] << " vs " << expected[i];
}

// frames must be at least 1, because frame 0 is written unchecked.
Stereo impulse (size_t frames, double left, double right)
{
    Stereo s { std::vector<double> (frames, 0.0), std::vector<double> (frames, 0.0) };
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

} // namespace

TEST (CDSP, LeftImpulseAt48kHzEchoesAfter1392FramesOnTheLeftOnly)
{
    CDSP dsp;
    dsp.Prepare (48000.0);
    const auto out = runCdsp (dsp, impulse (3000, 1.0, 0.0), 48000.0, 1.0);

    ReferenceWidener ref (48000.0);
    EXPECT_EQ (out.left[0], 1.0);
    for (size_t i = 1; i < 1392; ++i)
        ASSERT_EQ (out.left[i], 0.0) << i;
    // The echo is the impulse scaled by 0.75 times the filter's normalised b0: 0.7422 / 0.75 ≈
    // 0.9896.
    EXPECT_TRUE (sameBits (out.left[1392], 0.75 * ref.normalisedB0()));
    EXPECT_NEAR (out.left[1392], 0.7422, 1e-4);
    // Right must stay exactly +0.0, so not even -0.0 may leak across from the left channel.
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

    // From the first echo onward, left is exactly the negated right.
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
    // These lengths are 1392 frames at 48 kHz scaled by rate and truncated. 44100 × 1392 / 48000 =
    // 1278.9 gives 1278, and 88200 gives 2557.8, so 2557. At 20 Hz the result of 0.58 would
    // truncate to 0, and the expected 1 shows a floor of one frame; rate 0 gives 1 as well.
    for (auto c : { Case { 44100.0, 1278 }, Case { 48000.0, 1392 }, Case { 88200.0, 2557 },
                    Case { 96000.0, 2784 }, Case { 192000.0, 5568 }, Case { 20.0, 1 }, Case { 0.0, 1 } })
        EXPECT_EQ (CDSP::delayLengthFor (c.rate), c.frames) << c.rate;

    CDSP dsp;
    dsp.Prepare (44100.0);
    // 1300 frames just reach past the echo at frame 1278.
    const auto out = runCdsp (dsp, impulse (1300, 1.0, 0.0), 44100.0, 1.0);
    for (size_t i = 1; i < 1278; ++i)
        ASSERT_EQ (out.left[i], 0.0) << i;
    EXPECT_NE (out.left[1278], 0.0);
}

TEST (CDSP, MatchesThePlainFormulaOnNoiseAtCommonRates)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        // The seed is the rate, so each rate gets its own noise.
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
    // These probe the flush threshold. Magnitudes below 1e-8, the denormal 4.9e-324 and -0.0
    // become +0.0. Exactly ±1e-8 and 1.0000001e-8 pass unchanged.
    const double tiny[] = { 9.999e-9, -5e-9, 4.9e-324, -0.0, 1e-8, -1e-8, 1.0000001e-8 };
    for (size_t i = 0; i < std::size (tiny); ++i)
        in.left[100 + i] = in.right[200 + i] = tiny[i];

    CDSP dsp;
    dsp.Prepare (48000.0);
    const auto out = runCdsp (dsp, in, 48000.0, 0.0);

    for (size_t i = 0; i < in.left.size(); ++i)
    {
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
    // There is one coefficient step for the whole stream, since this loop has no blocks.
    dsp.CalcCoefficients (48000.0);

    Stereo out = in;
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        if (i >= 1000 && i < 3000)
        {
            double l = 123.0, r = 456.0;
            // Skipped calls get raw unflushed input and must leave both outputs untouched.
            dsp.DoProcess (in.left[i], in.right[i], &l, &r, 48000.0, 1.0, true);
            ASSERT_EQ (l, 123.0);
            ASSERT_EQ (r, 456.0);
            continue;
        }
        dsp.DoProcess (CDSP::flush (in.left[i]), CDSP::flush (in.right[i]), &out.left[i], &out.right[i], 48000.0, 1.0, false);
    }

    // The same stream with the skipped frames cut out.
    Stereo unskipped;
    for (size_t i = 0; i < in.left.size(); ++i)
        if (i < 1000 || i >= 3000)
        {
            unskipped.left.push_back (in.left[i]);
            unskipped.right.push_back (in.right[i]);
        }
    ReferenceWidener ref (48000.0);
    const auto expected = runReference (ref, unskipped, 1.0);

    // The output with frames 1000 to 2999 removed must equal the reference over the shortened
    // stream. So a skipped frame advances no state, and the next call carries on from frame 999.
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
        const double rate = i < 3000 ? 48000.0 : 44100.0;
        if (i == 3000)
            ref.setRate (44100.0);
        // Coefficients are updated every frame here, so the new rate takes effect exactly at frame
        // 3000.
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

    // More than 500 flushed results ensure that this input actually reaches the flush path.
    ASSERT_GT (ref.flushedFilterResults, 500);
    expectBitIdentical (out.left, expected.left, "left");
    expectBitIdentical (out.right, expected.right, "right");
}

TEST (CDSP, ANonFiniteSampleAffectsOnlyItsOwnFrameAndChannel)
{
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (bad);
        const auto clean = noise (10000, 1.0, 21);
        auto dirty = clean;
        const size_t n = 2500;
        dirty.left[n] = bad;

        // Two instances keep the clean run's state apart from the dirty run's.
        CDSP a, b;
        a.Prepare (48000.0);
        b.Prepare (48000.0);
        const auto cleanOut = runCdsp (a, clean, 48000.0, 1.0);
        const auto dirtyOut = runCdsp (b, dirty, 48000.0, 1.0);

        for (size_t i = 0; i < dirtyOut.left.size(); ++i)
        {
            if (i == n)
                ASSERT_FALSE (std::isfinite (dirtyOut.left[i]));
            else
                ASSERT_TRUE (std::isfinite (dirtyOut.left[i])) << i;
        }
        // The right channel is unaffected bit for bit.
        expectBitIdentical (dirtyOut.right, cleanOut.right, "right");

        ReferenceWidener ref (48000.0);
        const auto expected = runReference (ref, dirty, 1.0);
        // The bad sample gives exactly one non-finite filter result in the reference. It is not
        // carried into the delay or filter memory, since every later left frame stays finite and
        // matches.
        EXPECT_EQ (ref.nonFiniteFilterResults, 1);
        for (size_t i = 0; i < dirtyOut.left.size(); ++i)
            if (i != n)
                ASSERT_TRUE (sameBits (dirtyOut.left[i], expected.left[i])) << i;
    }
}
