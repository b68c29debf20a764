/*
 * Checks a stereo widening processor against ReferenceWidener, a per-frame reference computed in
 * double precision, and requires bit-identical output. The fixture prepares the processor and sets
 * its amount and enable switch through the host-facing parameters. It processes a buffer in place
 * as a run of sub-blocks that alias the buffer's memory. When several segments are compared, one
 * ReferenceWidener is passed to every referenceOutput call, so its state carries over from segment
 * to segment just as the processor's must.
 */
#include "AllocationCounter.h"
#include "AmountSwitch.h"
#include "PluginProcessor.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>

namespace
{

using Buffer = juce::AudioBuffer<float>;

// Fills every channel and frame from an mt19937 seeded with seed, so a given seed yields the same
// buffer on every run; the tests use different seeds so that consecutive segments differ.
Buffer noise (int channels, int frames, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    Buffer b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

// The shape checks are fatal, so the sample loop never indexes past a shorter buffer; FAIL()
// returns from this helper, so only the first mismatching sample is reported.
void expectBitIdentical (const Buffer& actual, const Buffer& expected)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
    for (int c = 0; c < actual.getNumChannels(); ++c)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            if (! sameBits (actual.getSample (c, i), expected.getSample (c, i)))
                FAIL() << "channel " << c << " frame " << i << ": " << actual.getSample (c, i)
                       << " vs " << expected.getSample (c, i);
}

// What the processor must produce for a stereo stream: the plain formula on widened samples,
// rounded back to float.
Buffer referenceOutput (const Buffer& in, double rate, double amount, ReferenceWidener* state = nullptr)
{
    ReferenceWidener local (rate);
    // A caller-supplied widener continues from wherever earlier calls left it; without one, each
    // call starts from a fresh state.
    ReferenceWidener& ref = state != nullptr ? *state : local;
    // Starting from a copy keeps the input's shape; only channels 0 and 1 are overwritten, so the
    // input needs at least two channels.
    Buffer out (in);
    for (int i = 0; i < in.getNumSamples(); ++i)
    {
        double l, r;
        ref.frame (in.getSample (0, i), in.getSample (1, i), amount, l, r);
        // The double result is rounded to float here, once per sample, and the processor's float
        // output must match this rounding exactly.
        out.setSample (0, i, (float) l);
        out.setSample (1, i, (float) r);
    }
    return out;
}

struct Processor : ::testing::Test
{
    TavimoreAudioProcessor processor;
    juce::MidiBuffer midi;

    void prepare (double rate, int blockSize)
    {
        // Rate and block size are set on the processor before prepareToPlay is called.
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    // The plain amount is converted to the parameter's normalised 0..1 form, and the parameter may
    // store a snapped value, so tests read dbMain->get() back for the reference rather than
    // reusing v.
    void setAmount (float v) { processor.dbMain->setValueNotifyingHost (processor.dbMain->convertTo0to1 (v)); }
    void setEnabled (bool on) { processor.dbEnable->setValueNotifyingHost (on ? 1.0f : 0.0f); }

    // Processes the buffer in place, in blocks of the given size.
    void process (Buffer& buffer, int blockSize)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            // The last block takes whatever remains, e.g. 3000 frames in blocks of 512 gives five
            // full blocks and one of 440.
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            // This buffer refers to the caller's memory starting at frame start, so processBlock
            // writes its output straight into buffer.
            Buffer block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor.processBlock (block, midi);
        }
    }
};

} // namespace

TEST_F (Processor, WidensStereoBlocksExactlyAsThePlainFormula)
{
    struct Case { double rate; int block; float amount; };
    for (auto c : { Case { 44100.0, 512, 0.5f }, Case { 48000.0, 64, 1.0f }, Case { 96000.0, 4096, 0.123f },
                    Case { 22050.0, 1, 0.7f }, Case { 384000.0, 333, 0.999f } })
    {
        SCOPED_TRACE (c.rate);
        // Each case gets its own processor, so no delay state or parameter value leaks from one
        // case into the next.
        TavimoreAudioProcessor fresh;
        fresh.setRateAndBufferSizeDetails (c.rate, c.block);
        fresh.prepareToPlay (c.rate, c.block);
        fresh.dbMain->setValueNotifyingHost (fresh.dbMain->convertTo0to1 (c.amount));
        // Seeding with the rate gives each case different noise.
        const auto in = noise (2, 12000, 1.0f, (unsigned) c.rate);
        Buffer out (in);
        for (int start = 0; start < out.getNumSamples(); start += c.block)
        {
            Buffer block (out.getArrayOfWritePointers(), 2, start, std::min (c.block, out.getNumSamples() - start));
            fresh.processBlock (block, midi);
        }
        // The reference uses the amount as stored, not c.amount, because the parameter may have
        // snapped it.
        expectBitIdentical (out, referenceOutput (in, c.rate, (double) fresh.dbMain->get()));
    }
}

TEST_F (Processor, DisabledPassesEveryBitIncludingTinyValues)
{
    prepare (48000.0, 512);
    setAmount (1.0f);
    setEnabled (false);
    auto in = noise (2, 4096, 1.0f, 1);
    // A tiny value, a denormal and negative zero, which arithmetic on them could alter; with the
    // effect disabled they must come through unchanged bit for bit.
    in.setSample (0, 10, 1.0e-9f);
    in.setSample (1, 11, -3.0e-45f);
    in.setSample (0, 12, -0.0f);
    Buffer out (in);
    process (out, 512);
    expectBitIdentical (out, in);
}

TEST_F (Processor, MonoTrackPassesThroughRaisesTheFlagAndFreezesTheState)
{
    const auto first = noise (2, 3000, 1.0f, 2);
    const auto second = noise (2, 3000, 1.0f, 3);
    ReferenceWidener ref (48000.0);
    // Both expectations come from one widener that never sees the mono blocks, so the processor's
    // state must not move while the track is mono.
    const auto expectedFirst = referenceOutput (first, 48000.0, 1.0, &ref);
    const auto expectedSecond = referenceOutput (second, 48000.0, 1.0, &ref);

    prepare (48000.0, 512);
    setAmount (1.0f);
    Buffer out (first);
    process (out, 512);
    expectBitIdentical (out, expectedFirst);
    EXPECT_FALSE (processor.isMonoTrack.load());

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    const auto monoIn = noise (1, 2000, 1.0f, 4);
    Buffer monoOut (monoIn);
    process (monoOut, 512);
    expectBitIdentical (monoOut, monoIn);
    EXPECT_TRUE (processor.isMonoTrack.load());

    // Back on a stereo track the delay lines give back what they held before the mono blocks.
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (stereo));
    Buffer out2 (second);
    process (out2, 512);
    expectBitIdentical (out2, expectedSecond);
    EXPECT_FALSE (processor.isMonoTrack.load());
}

TEST_F (Processor, PausedEffectResumesWithTheSamplesStoredBeforeThePause)
{
    const auto before = noise (2, 2048, 1.0f, 5);
    const auto during = noise (2, 4096, 1.0f, 6);
    const auto after = noise (2, 2048, 1.0f, 7);
    ReferenceWidener ref (48000.0);
    // The reference never sees the disabled segment: the state after the pause must equal the
    // state before it.
    referenceOutput (before, 48000.0, 1.0, &ref);
    const auto expectedAfter = referenceOutput (after, 48000.0, 1.0, &ref);

    prepare (48000.0, 512);
    setAmount (1.0f);
    Buffer b (before), d (during), a (after);
    process (b, 512);
    setEnabled (false);
    process (d, 512);
    expectBitIdentical (d, during);
    setEnabled (true);
    process (a, 512);
    expectBitIdentical (a, expectedAfter);
}

TEST_F (Processor, ZeroSampleAndClearedBlocks)
{
    const auto in = noise (2, 1024, 1.0f, 8);
    Buffer silence (2, 2048);
    silence.clear();
    ReferenceWidener ref (48000.0);
    referenceOutput (in, 48000.0, 1.0, &ref);
    // Feeding silence after the noise yields only what the delay state still holds.
    const auto expectedTail = referenceOutput (silence, 48000.0, 1.0, &ref);

    prepare (48000.0, 512);
    setAmount (1.0f);
    Buffer out (in);
    process (out, 512);

    Buffer empty (2, 0);
    // A zero-length block; the expected tail assumes it leaves the state exactly as it was.
    processor.processBlock (empty, midi);  // must not advance the state

    // A block the framework marks as cleared still carries the delayed signal out.
    Buffer tail (2, 2048);
    for (int start = 0; start < 2048; start += 512)
    {
        Buffer block (2, 512);
        block.clear();
        // clear() sets the cleared flag, and the processor must still write the delayed output
        // into such a block rather than leave it silent.
        ASSERT_TRUE (block.hasBeenCleared());
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            tail.copyFrom (c, start, block, c, 0, 512);
    }
    expectBitIdentical (tail, expectedTail);
    // Confirms the comparison covers real signal and not two silent buffers.
    EXPECT_NE (tail.getMagnitude (0, 2048), 0.0f);
}

TEST_F (Processor, AmountChangeInsideABlockTakesEffectFromThatFrame)
{
    // The audio thread is held in the middle of one block (FrameGate: it stops on its first
    // touch of the gate frame, every earlier frame done) while this thread moves the amount.
    // The output must switch from one amount to the other at a single frame after that point
    // and before the block ends; a processor that read the amount once per block would not.
    const int gateFrame = FrameGate<float>::gateFrameAtOrAfter (1 << 15);
    // Frames continue past the gate, so there is signal on both sides of the switch.
    const int frames = 2 * gateFrame;
    const auto in = noise (2, frames, 1.0f, 9);
    // The amounts as the parameter stores them, snapped to its step.
    TavimoreAudioProcessor scratch;
    scratch.dbMain->setValueNotifyingHost (scratch.dbMain->convertTo0to1 (0.25f));
    const float amountA = scratch.dbMain->get();
    scratch.dbMain->setValueNotifyingHost (scratch.dbMain->convertTo0to1 (0.75f));
    const float amountB = scratch.dbMain->get();
    const auto withA = referenceOutput (in, 48000.0, (double) amountA);
    const auto withB = referenceOutput (in, 48000.0, (double) amountB);

    expectAmountSwitchesAtOrAfterGate (in, gateFrame, amountA, amountB, withA, withB);
}

TEST_F (Processor, SteadyStateProcessingDoesNotAllocate)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    for (int blockSize : { 1, 64, 512, 4096, 8192 })
    {
        SCOPED_TRACE (blockSize);
        TavimoreAudioProcessor fresh;
        fresh.setRateAndBufferSizeDetails (48000.0, blockSize);
        fresh.prepareToPlay (48000.0, blockSize);
        // Sets the normalised value directly, without a conversion.
        fresh.dbMain->setValueNotifyingHost (0.5f);
        auto buffer = noise (2, blockSize, 1.0f, 10);
        // For blockSize 1, 1 / 3 is 0, so std::max keeps at least one frame; alternating two sizes
        // checks that a size change allocates nothing.
        Buffer smaller (2, std::max (1, blockSize / 3));
        smaller.clear();

        // Buffers and the processor are built before this point, so only the processBlock calls
        // fall inside the scope.
        AllocationCounter::Scope scope;
        for (int i = 0; i < 50; ++i)
        {
            fresh.processBlock (buffer, midi);
            fresh.processBlock (smaller, midi);
        }
        EXPECT_EQ (scope.count(), 0);
    }
}

TEST_F (Processor, BlocksLargerThanAnnouncedAreStillProcessedExactly)
{
    prepare (48000.0, 256);
    setAmount (0.6f);
    const auto in = noise (2, 10000, 1.0f, 12);
    Buffer out (in);
    // Blocks of 5000 frames against an announced 256: two blocks, each far larger than
    // prepareToPlay was told.
    process (out, 5000);
    expectBitIdentical (out, referenceOutput (in, 48000.0, (double) processor.dbMain->get()));
}

TEST_F (Processor, TailCoversTheEchoAndTheHighPassRingDown)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        TavimoreAudioProcessor fresh;
        fresh.setRateAndBufferSizeDetails (rate, 512);
        fresh.prepareToPlay (rate, 512);
        fresh.dbMain->setValueNotifyingHost (1.0f);
        const double tail = fresh.getTailLengthSeconds();
        // The reported tail must be the same duration at every rate, within the tolerance.
        EXPECT_NEAR (tail, 0.066, 0.002);

        auto loud = noise (2, (int) rate / 2, 1.0f, 13);
        fresh.processBlock (loud, midi);
        // At 48000 Hz and 0.066 s this is 3168 frames.
        const int tailFrames = (int) std::ceil (tail * rate);
        // A further quarter second after the tail, which must be close to silent.
        Buffer silence (2, tailFrames + (int) rate / 4);
        silence.clear();
        Buffer block (silence.getArrayOfWritePointers(), 2, 0, tailFrames);
        fresh.processBlock (block, midi);
        // Aliases the frames after the tail, so its magnitude measures only what is left once the
        // reported tail has passed.
        Buffer after (silence.getArrayOfWritePointers(), 2, tailFrames, silence.getNumSamples() - tailFrames);
        fresh.processBlock (after, midi);
        EXPECT_LT (after.getMagnitude (0, after.getNumSamples()), 1.0e-5f);
    }
}

TEST_F (Processor, PrepareClearsTheDelayedSignal)
{
    prepare (48000.0, 512);
    setAmount (1.0f);
    auto loud = noise (2, 4096, 1.0f, 14);
    process (loud, 512);
    // Preparing again must drop the loud signal held from before, so the following silence has to
    // come out exactly zero.
    prepare (48000.0, 512);
    Buffer silence (2, 2048);
    silence.clear();
    process (silence, 512);
    EXPECT_EQ (silence.getMagnitude (0, 2048), 0.0f);
}

TEST_F (Processor, DoublePrecisionBlocksWidenExactlyAsThePlainFormula)
{
    prepare (48000.0, 512);
    setAmount (0.8f);
    const auto in = noise (2, 10000, 1.0f, 15);
    juce::AudioBuffer<double> out (2, 10000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 10000; ++i)
            out.setSample (c, i, (double) in.getSample (c, i));

    for (int start = 0; start < 10000; start += 512)
    {
        juce::AudioBuffer<double> block (out.getArrayOfWritePointers(), 2, start, std::min (512, 10000 - start));
        processor.processBlock (block, midi);
    }

    ReferenceWidener ref (48000.0);
    const double amount = (double) processor.dbMain->get();
    for (int i = 0; i < 10000; ++i)
    {
        double l, r;
        ref.frame (in.getSample (0, i), in.getSample (1, i), amount, l, r);
        // memcmp compares the exact bits of the double reference with the processor's output, with
        // no rounding to float in between.
        ASSERT_EQ (std::memcmp (&l, out.getReadPointer (0) + i, sizeof l), 0) << i;
        ASSERT_EQ (std::memcmp (&r, out.getReadPointer (1) + i, sizeof r), 0) << i;
    }
}

TEST_F (Processor, ABlockMarkedClearedIsReadAsSilenceWhateverItsMemoryHolds)
{
    const auto in = noise (2, 1024, 1.0f, 16);
    Buffer silence (2, 1024);
    silence.clear();
    ReferenceWidener ref (48000.0);
    referenceOutput (in, 48000.0, 1.0, &ref);
    const auto expected = referenceOutput (silence, 48000.0, 1.0, &ref);

    prepare (48000.0, 1024);
    setAmount (1.0f);
    Buffer out (in);
    process (out, 1024);

    // Written through a pointer taken before the buffer was cleared: the flag stays set.
    Buffer block (2, 1024);
    float* const stale = block.getWritePointer (0);
    block.clear();
    // The memory now holds 0.5 at frame 10, yet the expectation is built from silence, so the
    // processor must follow the cleared flag rather than read the memory.
    stale[10] = 0.5f;
    ASSERT_TRUE (block.hasBeenCleared());
    processor.processBlock (block, midi);
    expectBitIdentical (block, expected);
}
