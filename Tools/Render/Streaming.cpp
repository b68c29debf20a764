#include "Streaming.h"

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

ScopePoints::ScopePoints (int numChannels, int capacityFrames)
    : kept (juce::jmax (1, numChannels), juce::jmax (2, capacityFrames & ~1))
{
}

void ScopePoints::add (const juce::AudioBuffer<float>& buffer, int n)
{
    const int channels = kept.getNumChannels();
    const int capacity = kept.getNumSamples();

    // The first frame of this block that falls on the current stride.
    juce::int64 offset = (stride - seen % stride) % stride;

    while (offset < n)
    {
        if (used == capacity)
        {
            // Full: keep every second point and take half as many from now on.
            for (int c = 0; c < channels; ++c)
            {
                auto* d = kept.getWritePointer (c);
                for (int i = 0; i < capacity / 2; ++i)
                    d[i] = d[2 * i];
            }
            used = capacity / 2;
            const auto next = seen + offset;  // on the old stride; realign on the doubled one
            stride *= 2;
            offset += (stride - next % stride) % stride;
            continue;
        }

        for (int c = 0; c < channels; ++c)
            kept.setSample (c, used, buffer.getSample (juce::jmin (c, buffer.getNumChannels() - 1), (int) offset));
        ++used;
        offset += stride;
    }

    seen += n;
}

juce::AudioBuffer<float> ScopePoints::points() const
{
    juce::AudioBuffer<float> out (kept.getNumChannels(), used);
    for (int c = 0; c < kept.getNumChannels(); ++c)
        out.copyFrom (c, 0, kept, c, 0, used);
    return out;
}

juce::int64 tailFramesFor (double tailSeconds, double sampleRate)
{
    if (! std::isfinite (tailSeconds) || tailSeconds < 0.0 || sampleRate <= 0.0)
        return -1;

    // The host turns the plug-in's whole-frame tail into seconds; the small allowance keeps that
    // round trip from adding a frame.
    const double frames = std::ceil (tailSeconds * sampleRate - 1.0e-6);
    return frames > 1.0e12 ? -1 : juce::jmax ((juce::int64) 0, (juce::int64) frames);
}

namespace
{
    // The reading, processing and writing of a render run at once, on three threads, with the
    // chunks passing through a fixed ring: the reader fills a free slot, the processing thread
    // runs the plug-in over it, the writer hands it on and frees it. Each stage takes the slots
    // in order, so the output is exactly what one thread doing the three in turn would write,
    // and memory does not depend on the length. The statistics are gathered by the stage that
    // already has the chunk in its cache: the input's by the reader, the output's by the writer.
    class ChunkRing
    {
    public:
        static constexpr int slots = 8;

        struct Chunk
        {
            juce::AudioBuffer<float> audio;
            int frames = 0;
        };

        ChunkRing (int channels, int framesPerChunk)
        {
            for (auto& c : chunks)
                c.audio.setSize (channels, framesPerChunk);
        }

        Chunk& operator[] (juce::int64 index) { return chunks[(size_t) (index % slots)]; }

        // Stages, in the order a chunk passes them; each counts the chunks it has finished.
        enum Stage { reading, processing, writing, numStages };

        // Waits until chunk `index` may enter `stage`: its previous stage has finished it (or,
        // for reading, its slot has been written out). False when it never will: the previous
        // stage ended before it, or the render is stopping.
        bool waitFor (Stage stage, juce::int64 index)
        {
            std::unique_lock<std::mutex> hold (lock);
            for (;;)
            {
                if (stopping)
                    return false;
                if (stage == reading ? index - finished[writing] < slots : index < finished[stage - 1])
                    return true;
                if (stage != reading && ended[stage - 1])
                    return false;
                changed.wait (hold);
            }
        }

        void finish (Stage stage, juce::int64 index)
        {
            const std::lock_guard<std::mutex> hold (lock);
            finished[stage] = index + 1;
            changed.notify_all();
        }

        // This stage will pass on no more chunks.
        void end (Stage stage)
        {
            const std::lock_guard<std::mutex> hold (lock);
            ended[stage] = true;
            changed.notify_all();
        }

        // Every stage gives up at its next wait.
        void stop()
        {
            const std::lock_guard<std::mutex> hold (lock);
            stopping = true;
            changed.notify_all();
        }

    private:
        std::array<Chunk, slots> chunks;
        std::mutex lock;
        std::condition_variable changed;
        juce::int64 finished[numStages] {};
        bool ended[numStages] {};
        bool stopping = false;
    };

    // Joins the reader's and writer's threads on every way out of the render.
    struct StageThreads
    {
        ChunkRing& ring;
        std::thread reader, writer;

        ~StageThreads()
        {
            ring.stop();  // lets the threads end when the render leaves early; harmless once they have
            if (reader.joinable())
                reader.join();
            if (writer.joinable())
                writer.join();
        }
    };
}

StreamResult streamThrough (juce::AudioFormatReader& reader, juce::AudioProcessor& processor, int blockSize,
                            juce::int64 tailFrames, const FrameSink& sink, const StreamProgress& progress)
{
    StreamResult result;
    const int channels = (int) reader.numChannels;
    const double rate = reader.sampleRate;

    // Chunks of about 16k frames for the file I/O, a whole number of the plug-in's blocks.
    const int chunk = blockSize * juce::jmax (1, 16384 / blockSize);
    ChunkRing ring (channels, chunk);
    juce::MidiBuffer midi;
    StereoAccumulator before (channels), after (channels);
    ScopePoints beforeScope (channels), afterScope (channels);

    // The reader's own: what it read, and whether it failed. Read by others only after the join.
    juce::int64 framesRead = 0;
    bool readFailed = false;
    // The input's length as the reader last saw it (a pipe that ends early lowers it), for the
    // progress.
    std::atomic<juce::int64> inputLength { reader.lengthInSamples };
    // The writer's own: what it delivered, and whether the sink refused a chunk.
    juce::int64 framesWritten = 0;
    bool writeFailed = false;

    StageThreads threads { ring, {}, {} };

    threads.reader = std::thread ([&]
    {
        juce::int64 tailLeft = tailFrames;
        bool inputDone = false;

        for (juce::int64 index = 0; ring.waitFor (ChunkRing::reading, index); ++index)
        {
            auto& c = ring[index];

            if (! inputDone)
            {
                const int n = (int) juce::jmin ((juce::int64) chunk, reader.lengthInSamples - framesRead);
                if (n > 0 && ! reader.read (&c.audio, 0, n, framesRead, true, channels > 1))
                {
                    readFailed = true;
                    break;
                }

                // A pipe that ended early has shortened the input; what it did not deliver is not used.
                const int got = (int) juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (0, n), reader.lengthInSamples - framesRead);
                inputLength = reader.lengthInSamples;
                if (got > 0)
                {
                    before.add (c.audio, got);
                    beforeScope.add (c.audio, got);
                    framesRead += got;
                    c.frames = got;
                    ring.finish (ChunkRing::reading, index);
                    continue;
                }
                inputDone = true;
            }

            if (tailLeft <= 0)
                break;

            c.frames = (int) juce::jmin ((juce::int64) chunk, tailLeft);
            c.audio.clear (0, c.frames);
            tailLeft -= c.frames;
            ring.finish (ChunkRing::reading, index);
        }
        ring.end (ChunkRing::reading);
    });

    threads.writer = std::thread ([&]
    {
        for (juce::int64 index = 0; ring.waitFor (ChunkRing::writing, index); ++index)
        {
            auto& c = ring[index];
            after.add (c.audio, c.frames);
            afterScope.add (c.audio, c.frames);
            if (! sink (c.audio, c.frames))
            {
                writeFailed = true;
                ring.stop();  // nothing after a failed write is read or processed
                break;
            }
            framesWritten += c.frames;
            ring.finish (ChunkRing::writing, index);
        }
        ring.end (ChunkRing::writing);
    });

    // The plug-in runs on the calling thread, in its blocks, as it did before the stages overlapped.
    juce::int64 processed = 0;
    for (juce::int64 index = 0; ring.waitFor (ChunkRing::processing, index); ++index)
    {
        auto& c = ring[index];
        for (int start = 0; start < c.frames; start += blockSize)
        {
            juce::AudioBuffer<float> block (c.audio.getArrayOfWritePointers(), channels, start, juce::jmin (blockSize, c.frames - start));
            processor.processBlock (block, midi);
        }
        processed += c.frames;
        ring.finish (ChunkRing::processing, index);
        if (progress)
            progress (processed, inputLength + tailFrames);
    }
    ring.end (ChunkRing::processing);

    threads.reader.join();
    threads.writer.join();

    // A failed write comes before any failed read: the reader was ahead of it.
    if (writeFailed)
        result.error = "writing failed after " + juce::String (framesWritten) + " frames";
    else if (readFailed)
        result.error = "reading failed after " + juce::String (framesRead) + " frames";
    if (! result.ok())
        return result;

    result.framesIn = framesRead;
    result.framesOut = framesWritten;
    result.before = before.result (rate);
    result.after = after.result (rate);
    result.beforePoints = beforeScope.points();
    result.afterPoints = afterScope.points();
    return result;
}
