// The renderer's streaming core in process: long inputs, the running figures, the bounded
// vectorscope points and the WAV header sent ahead on a pipe.
#include "PipeStreams.h"
#include "SampleCompare.h"
#include "Streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace
{

// A processor with nothing but its audio: the streaming tests give it a processBlock of their own.
class AudioOnlyProcessor : public juce::AudioProcessor
{
public:
    // Stub overrides for what the streaming tests never use: no MIDI, no editor, a tail of zero,
    // one program and no saved state, which leaves getName and processBlock to each subclass.
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Leaves the audio as it is, so a test sees exactly what the reader produced.
class PassThrough final : public AudioOnlyProcessor
{
public:
    const juce::String getName() const override { return "pass-through"; }
    // Records the longest block it is handed, so a test can check the renderer never processes
    // more frames at once than the block size it was given; the samples themselves are left
    // untouched.
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { largestBlock = juce::jmax (largestBlock, b.getNumSamples()); }

    // Stays 0 when processBlock is never called, as with an empty input and no tail.
    int largestBlock = 0;
};

// A mono float source of any length that makes its frames only when asked: each frame holds
// its position modulo a prime, so a frame read from the wrong place shows.
class LazyReader final : public juce::AudioFormatReader
{
public:
    // No input stream is passed because valueAt computes every frame; the fields below make the
    // base class treat the source as one channel of 32-bit floats, and lengthInSamples is 64-bit,
    // so it holds lengths past 2^31 such as 2^31 + 4101.
    explicit LazyReader (juce::int64 length) : AudioFormatReader (nullptr, "lazy")
    {
        sampleRate = 48000.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = 1;
        lengthInSamples = length;
    }

    // Maps a position into [0, 1) by its remainder modulo 65521, so a value repeats only after
    // 65521 frames: position 1 and position 65522 both give 1/65521, while neighbouring frames
    // differ.
    static float valueAt (juce::int64 position) { return (float) (position % 65521) / 65521.0f; }

    // The frames are filled even when the read is out of order, so the test checks outOfOrder and
    // the values separately; only dest[0] is written, reinterpreted as floats since
    // usesFloatingPointData is set.
    bool readSamples (int* const* dest, int, int offset, juce::int64 start, int n) override
    {
        // A read is out of order when it does not begin exactly where the last one ended, which
        // catches skipped, repeated or overlapping frames, or when it asks for frames beyond the
        // end of the source.
        if (start != expectedStart || start + n > lengthInSamples)
            outOfOrder = true;
        // After the last read this equals the number of frames consumed, which the long test
        // compares with the full length.
        expectedStart = start + n;
        // Kept so a test can check that reads stay within the block size however long the input
        // is.
        largestRead = juce::jmax (largestRead, n);

        auto* d = reinterpret_cast<float*> (dest[0]) + offset;
        for (int i = 0; i < n; ++i)
            d[i] = valueAt (start + i);
        return true;
    }

    juce::int64 expectedStart = 0;
    int largestRead = 0;
    bool outOfOrder = false;
};

} // namespace

TEST (RenderStream, InputsLongerThanTwoToTheThirtyOneFramesStreamInBoundedBlocks)
{
    // 2^31 + 4101 frames is past the largest 32-bit signed int, 2^31 - 1, so a frame count or
    // position kept in an int along the way would wrap and show as a wrong length, an out-of-order
    // read or a wrong value.
    const juce::int64 length = (juce::int64 { 1 } << 31) + 4101;
    LazyReader reader (length);
    PassThrough processor;
    juce::int64 received = 0;
    int largestWrite = 0;
    bool valuesRight = true;

    // Blocks of 65536 and a tail of 1000 frames; the sink gets the processed buffer and how many
    // of its frames are valid, and returning true lets the render go on.
    const auto result = streamThrough (reader, processor, 65536, 1000, [&] (const juce::AudioBuffer<float>& b, int n)
    {
        largestWrite = juce::jmax (largestWrite, n);
        // First and last frame of every block; inside the tail, silence.
        for (const int i : { 0, n - 1 })
        {
            // received still counts only the frames of earlier blocks here; it grows after both
            // checks.
            const auto position = received + i;
            // Frames past the input's length belong to the tail, which the renderer must feed as
            // silence and the pass-through leaves at zero.
            const float expected = position < length ? LazyReader::valueAt (position) : 0.0f;
            // Only two frames per block are checked, which keeps a pass over more than two billion
            // frames quick while still catching a block taken from the wrong offset.
            valuesRight = valuesRight && sameBits (b.getSample (0, i), expected);
        }
        received += n;
        return true;
    });

    ASSERT_TRUE (result.ok()) << result.error;
    EXPECT_FALSE (reader.outOfOrder);
    EXPECT_TRUE (valuesRight);
    // framesIn counts what was read and framesOut adds the 1000 tail frames: 2^31 + 4101 in, 2^31
    // + 5101 out.
    EXPECT_EQ (result.framesIn, length);
    EXPECT_EQ (result.framesOut, length + 1000);
    EXPECT_EQ (received, length + 1000);
    EXPECT_EQ (reader.expectedStart, length);
    // Each read, write and processed block stays within the 65536-frame block size.
    EXPECT_LE (reader.largestRead, 65536);
    EXPECT_LE (largestWrite, 65536);
    EXPECT_LE (processor.largestBlock, 65536);
    // The before figures cover the input and the after figures the output with its tail, each as
    // frames over 48000: (2^31 + 4101) / 48000 is about 44739.3 seconds.
    EXPECT_DOUBLE_EQ (result.before.seconds, (double) length / 48000.0);
    EXPECT_DOUBLE_EQ (result.after.seconds, (double) (length + 1000) / 48000.0);
    // The vectorscope points are capped at 2^18 per channel however long the output runs.
    EXPECT_LE (result.afterPoints.getNumSamples(), 1 << 18);
}

TEST (RenderStream, AFailingSinkStopsTheRenderWithAMessage)
{
    LazyReader reader (100000);
    PassThrough processor;
    int calls = 0;
    // The sink accepts its first two blocks and refuses the third, so the render must stop there
    // with an error and never call the sink a fourth time.
    const auto result = streamThrough (reader, processor, 512, 0, [&] (const juce::AudioBuffer<float>&, int) { return ++calls < 3; });
    EXPECT_FALSE (result.ok());
    EXPECT_TRUE (result.error.contains ("writing failed")) << result.error;
    EXPECT_EQ (calls, 3);
}

namespace
{

// Adds its call count times 2^-10 to every sample of the block, so the output shows which call
// processed a frame, and a frame written before (or without) processing shows.
class CountingProcessor final : public AudioOnlyProcessor
{
public:
    const juce::String getName() const override { return "counting"; }
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        // The count goes up before it is added, so the first call adds 1/1024 and the second
        // 2/1024; the test computes the same float sum, and a frame written without processing
        // lacks the offset.
        ++calls;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, b.getSample (c, i) + (float) calls / 1024.0f);
    }

    // Compared with the blocks the renderer should process: the input blocks plus the tail blocks.
    int calls = 0;
};

// A LazyReader that fails the read that would go past a given frame.
class FailingReader final : public juce::AudioFormatReader
{
public:
    // Builds the same one-channel float source as LazyReader, values included, but without its
    // order checks.
    FailingReader (juce::int64 length, juce::int64 failAt) : AudioFormatReader (nullptr, "failing"), failAt (failAt)
    {
        sampleRate = 48000.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = 1;
        lengthInSamples = length;
    }

    bool readSamples (int* const* dest, int, int offset, juce::int64 start, int n) override
    {
        // Any read whose last frame would reach past failAt fails, even one that starts before it:
        // with failAt at 16384 * 3 + 100, a read of frames 49152 to 65535 fails though its first
        // 100 frames lie before the limit.
        if (start + n > failAt)
            return false;
        auto* d = reinterpret_cast<float*> (dest[0]) + offset;
        for (int i = 0; i < n; ++i)
            d[i] = LazyReader::valueAt (start + i);
        return true;
    }

    juce::int64 failAt;
};

} // namespace

// Reading, processing and writing overlap; each frame must still reach the sink exactly once,
// processed by the block it belongs to, in order, whatever the block size, the length and the tail.
TEST (RenderStream, EveryFrameIsWrittenOnceProcessedByItsOwnBlockAndInOrder)
{
    // Each case is an input length, a block size and a tail length; together they cover empty
    // input with and without a tail, single-frame blocks, a length one short of 16384, tails
    // longer than a block and block sizes that leave a partial last block.
    struct Case { juce::int64 length; int blockSize; juce::int64 tail; };
    for (auto c : { Case { 0, 512, 0 }, Case { 0, 512, 3000 }, Case { 1, 1, 1 }, Case { 16383, 512, 0 },
                    Case { 16384 * 9 + 7, 512, 0 }, Case { 200003, 4096, 16384 * 3 }, Case { 100000, 1, 5 },
                    Case { 300001, 65536, 65537 }, Case { 250000, 777, 1234 } })
    {
        SCOPED_TRACE (juce::String (c.length) + " frames, blocks of " + juce::String (c.blockSize) + ", tail " + juce::String (c.tail));
        LazyReader reader (c.length);
        CountingProcessor processor;
        juce::int64 received = 0;
        juce::int64 wrong = 0;

        const auto result = streamThrough (reader, processor, c.blockSize, c.tail, [&] (const juce::AudioBuffer<float>& b, int n)
        {
            // received advances with each frame checked, so it gives the frame's position in the
            // whole output across calls.
            for (int i = 0; i < n; ++i, ++received)
            {
                const auto position = received;
                const float input = position < c.length ? LazyReader::valueAt (position) : 0.0f;
                // Input blocks are the length over the block size, rounded up: 250000 frames in
                // blocks of 777 make 322 blocks, the last holding 250000 - 321 * 777 = 583 frames.
                const auto inputBlocks = (c.length + c.blockSize - 1) / c.blockSize;
                // Input frame p is expected from call p / blockSize + 1; tail frames are expected
                // to start a fresh block after the last input block rather than fill its partial
                // one, so with 250000 frames in blocks of 777 the first tail frame belongs to call
                // 322 + 1 = 323.
                const auto call = position < c.length ? position / c.blockSize + 1 : inputBlocks + (position - c.length) / c.blockSize + 1;
                const float expected = input + (float) call / 1024.0f;
                // Mismatches are counted instead of failing at once, so a case reports how many of
                // its frames went wrong.
                wrong += sameBits (b.getSample (0, i), expected) ? 0 : 1;
            }
            return true;
        });

        ASSERT_TRUE (result.ok()) << result.error;
        EXPECT_EQ (wrong, 0);
        EXPECT_EQ (received, c.length + c.tail);
        EXPECT_EQ (result.framesIn, c.length);
        EXPECT_EQ (result.framesOut, c.length + c.tail);
        // Processing calls are the input blocks plus the tail blocks, each rounded up: no frames
        // with a tail of 3000 in blocks of 512 make 0 + 6 calls, and one frame with a one-frame
        // tail in blocks of one make 2.
        EXPECT_EQ ((juce::int64) processor.calls, (c.length + c.blockSize - 1) / c.blockSize + (c.tail + c.blockSize - 1) / c.blockSize);
    }
}

TEST (RenderStream, AFailingReadStopsTheRenderWithAMessageAfterWritingWhatWasRead)
{
    // Reads are chunks of 16384 frames (blocks of 512); the fourth fails.
    FailingReader reader (1000000, 16384 * 3 + 100);
    PassThrough processor;
    juce::int64 received = 0;
    // A tail of 1000 frames is asked for yet never written, since the render stops at the failed
    // read.
    const auto result = streamThrough (reader, processor, 512, 1000, [&] (const juce::AudioBuffer<float>&, int n) { received += n; return true; });
    EXPECT_FALSE (result.ok());
    // The message counts the frames read before the failure, three whole reads of 16384.
    EXPECT_EQ (result.error, "reading failed after 49152 frames");
    // Those three reads still reach the sink in full before the render stops.
    EXPECT_EQ (received, 16384 * 3);
}

TEST (RenderStream, FiguresFromBlocksEqualFiguresOfTheWholeBuffer)
{
    // A fixed seed, so every run feeds the same samples.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // 10007 is not a multiple of 2, 511 or 4096, so those block sizes end on a partial block,
    // while a block of 10007 takes the buffer in one go.
    juce::AudioBuffer<float> whole (2, 10007);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < whole.getNumSamples(); ++i)
            whole.setSample (c, i, dist (rng));

    for (int channels : { 1, 2 })
        for (int blockSize : { 1, 2, 511, 4096, 10007 })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, blocks of " + juce::String (blockSize));
            // Each pass copies only the channels it needs, so the mono pass sees the left channel
            // of the same noise.
            juce::AudioBuffer<float> all (channels, whole.getNumSamples());
            for (int c = 0; c < channels; ++c)
                all.copyFrom (c, 0, whole, c, 0, whole.getNumSamples());

            StereoAccumulator sums (channels);
            for (int start = 0; start < all.getNumSamples(); start += blockSize)
            {
                const int n = juce::jmin (blockSize, all.getNumSamples() - start);
                juce::AudioBuffer<float> block (channels, n);
                for (int c = 0; c < channels; ++c)
                    block.copyFrom (c, 0, all, c, start, n);
                // The accumulator sees the buffer one block at a time, as the renderer feeds it.
                sums.add (block, n);
            }

            const auto expected = StereoAnalysis::of (all, 44100.0);
            const auto got = sums.result (44100.0);

            // Against the definitions, summed plainly (the order of additions differs, so not bit for bit).
            double sl = 0, sr = 0, slr = 0, sm = 0, ss = 0, pl = 0, pr = 0;
            const int n = all.getNumSamples();
            for (int i = 0; i < n; ++i)
            {
                // With one channel, r reads channel 0 as well, so mono figures are those of
                // identical left and right.
                const double l = all.getSample (0, i), r = all.getSample (channels - 1, i);
                sl += l * l; sr += r * r; slr += l * r;
                // Mid is (l + r) / 2 and side (l - r) / 2, squared here, which gives the division
                // by 4.
                sm += (l + r) * (l + r) / 4; ss += (l - r) * (l - r) / 4;
                pl = std::max (pl, std::abs (l)); pr = std::max (pr, std::abs (r));
            }
            // Peaks are maxima, which the order of visiting does not change, so these compare
            // exactly.
            EXPECT_EQ (got.peak[0], pl);
            EXPECT_EQ (got.peak[1], pr);
            EXPECT_NEAR (got.rms[0], std::sqrt (sl / n), 1e-12);
            EXPECT_NEAR (got.rms[1], std::sqrt (sr / n), 1e-12);
            EXPECT_NEAR (got.midRms, std::sqrt (sm / n), 1e-12);
            EXPECT_NEAR (got.sideRms, std::sqrt (ss / n), 1e-12);
            // Correlation is the sum of l * r over the root of the product of the two sums of
            // squares, with no mean taken out.
            EXPECT_NEAR (got.correlation, slr / std::sqrt (sl * sr), 1e-12);
            EXPECT_EQ (got.channels, channels);
            // Both entries are compared even for one channel, so the second peak and RMS of a mono
            // result must match too.
            for (int c = 0; c < 2; ++c)
            {
                // Against the whole-buffer analysis the match must be exact: splitting into blocks
                // may not change a single bit of any figure.
                EXPECT_TRUE (sameBits (got.peak[c], expected.peak[c]));
                EXPECT_TRUE (sameBits (got.rms[c], expected.rms[c]));
            }
            EXPECT_TRUE (sameBits (got.midRms, expected.midRms));
            EXPECT_TRUE (sameBits (got.sideRms, expected.sideRms));
            EXPECT_TRUE (sameBits (got.correlation, expected.correlation));
            EXPECT_TRUE (sameBits (got.seconds, expected.seconds));
        }
}

TEST (RenderStream, VectorscopePointsStayBoundedAndEvenlySpaced)
{
    // Each case gives the scope's room, the frames fed, the block size and the stride the kept
    // points must show; in each case the stride is the smallest power of two whose points fit,
    // e.g. 100 frames in room for 16 need a stride of 8, since a stride of 4 would keep 25.
    struct Case { int capacity; int frames; int blockSize; int expectedStride; };
    for (auto c : { Case { 16, 10, 3, 1 }, Case { 16, 16, 5, 1 }, Case { 16, 17, 4, 2 },
                    Case { 16, 100, 7, 8 }, Case { 1024, 300000, 512, 512 }, Case { 1024, 1, 1, 1 } })
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames, room for " + juce::String (c.capacity));
        ScopePoints scope (2, c.capacity);
        juce::AudioBuffer<float> block (2, c.blockSize);
        for (int start = 0; start < c.frames; start += c.blockSize)
        {
            const int n = juce::jmin (c.blockSize, c.frames - start);
            for (int i = 0; i < n; ++i)
            {
                // Left holds the frame's index and right its negative, so each point shows which
                // frame it came from; indices here stay well below 2^24, where floats stop holding
                // integers exactly.
                block.setSample (0, i, (float) (start + i));
                block.setSample (1, i, -(float) (start + i));
            }
            scope.add (block, n);
        }

        const auto points = scope.points();
        ASSERT_LE (points.getNumSamples(), c.capacity);
        // Points kept are the frames over the stride, rounded up, taken at frames 0, s, 2s and so
        // on: 17 frames at stride 2 keep frames 0 to 16, nine points.
        ASSERT_EQ (points.getNumSamples(), (c.frames + c.expectedStride - 1) / c.expectedStride);
        for (int i = 0; i < points.getNumSamples(); ++i)
        {
            ASSERT_EQ (points.getSample (0, i), (float) (i * c.expectedStride)) << i;
            ASSERT_EQ (points.getSample (1, i), -(float) (i * c.expectedStride)) << i;
        }
    }
}

namespace
{

// Keeps the first bytes of what a writer writes, wherever it seeks; the rest is dropped.
class HeaderCatcher final : public juce::OutputStream
{
public:
    // Only the vector's size matters: that many leading bytes are kept, so the vector must outlive
    // the catcher and keep its size.
    explicit HeaderCatcher (std::vector<char>& destination) : start (destination) {}

    bool write (const void* data, size_t bytes) override
    {
        // A write that starts inside the kept region is copied up to its end; one that begins past
        // it is only counted.
        if (position < (juce::int64) start.size())
            std::memcpy (start.data() + position, data, (size_t) juce::jmin ((juce::int64) bytes, (juce::int64) start.size() - position));
        // The position moves on by the whole write even when nothing is kept, so positions after
        // it match those of a real file.
        position += (juce::int64) bytes;
        return true;
    }
    void flush() override {}
    // Seeking succeeds wherever it goes, so the writer can go back and rewrite its header as it
    // finishes; that final header is what the test compares.
    bool setPosition (juce::int64 p) override { position = p; return true; }
    juce::int64 getPosition() override { return position; }

private:
    std::vector<char>& start;
    juce::int64 position = 0;
};

} // namespace

TEST (RenderStream, TheHeaderSentAheadIsTheOneTheWriterWrites)
{
    // Rate, channels, bits and frames of each file; the last two straddle the point where stereo
    // 32-bit data reaches 4 GB: 2^29 - 1 frames of 8 bytes are 2^32 - 8 bytes, 2^29 frames exactly
    // 2^32.
    struct Case { double rate; int channels; int bits; juce::int64 frames; };
    for (auto c : { Case { 48000.0, 2, 32, 0 }, Case { 44100.0, 1, 24, 1 }, Case { 96000.0, 2, 16, 12345 },
                    Case { 22050.0, 1, 24, 777 }, Case { 48000.0, 2, 32, (juce::int64 { 1 } << 29) - 1 },
                    Case { 48000.0, 2, 32, juce::int64 { 1 } << 29 } })  // the last is 4 GB of data: RF64
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.bits) + " bits, " + juce::String (c.frames) + " frames");
        // The header is built from these figures alone, before any audio exists, as it must be
        // when the output is a pipe that cannot be rewound.
        const auto ahead = wavHeader (c.rate, c.channels, c.bits, c.frames);
        std::vector<char> written (ahead.size() + 16, 0);
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (new HeaderCatcher (written), c.rate,
                                                                                                      (unsigned) c.channels, c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            // One silent block of 65536 frames is written again and again, 8192 times for 2^29
            // frames; only the header bytes are kept, so the 4 GB never sits in memory.
            juce::AudioBuffer<float> silence (c.channels, 1 << 16);
            silence.clear();
            for (juce::int64 done = 0; done < c.frames;)
            {
                // The last write takes only the frames still missing: 12345 frames go out in a
                // single write of 12345.
                const int n = (int) juce::jmin ((juce::int64) silence.getNumSamples(), c.frames - done);
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, n));
                done += n;
            }
        }  // the writer puts its final header in place here

        // The header sent ahead is 104 bytes in every case, RF64 included.
        ASSERT_EQ (ahead.size(), 104u);
        EXPECT_EQ (std::memcmp (ahead.data(), written.data(), ahead.size()), 0);
        // Outputs from 2^29 frames on begin with RF64, smaller ones with RIFF.
        EXPECT_EQ (std::memcmp (ahead.data(), c.frames >= (juce::int64 { 1 } << 29) ? "RF64" : "RIFF", 4), 0);
    }
}
