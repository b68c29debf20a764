#include "Streaming.h"

#include <cmath>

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

StreamResult streamThrough (juce::AudioFormatReader& reader, juce::AudioProcessor& processor, int blockSize,
                            juce::int64 tailFrames, const FrameSink& sink, const StreamProgress& progress)
{
    StreamResult result;
    const int channels = (int) reader.numChannels;
    const double rate = reader.sampleRate;

    // Chunks of about 16k frames for the file I/O, a whole number of the plug-in's blocks.
    const int chunk = blockSize * juce::jmax (1, 16384 / blockSize);
    juce::AudioBuffer<float> buffer (channels, chunk);
    juce::MidiBuffer midi;
    StereoAccumulator before (channels), after (channels);
    ScopePoints beforeScope (channels), afterScope (channels);

    juce::int64 done = 0;

    // Runs the first n frames of the buffer through the plug-in in its blocks, measures them and
    // hands them on; false, with the error set, when the sink fails.
    auto processAndDeliver = [&] (int n)
    {
        for (int start = 0; start < n; start += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, start, juce::jmin (blockSize, n - start));
            processor.processBlock (block, midi);
        }
        after.add (buffer, n);
        afterScope.add (buffer, n);
        if (! sink (buffer, n))
        {
            result.error = "writing failed after " + juce::String (done) + " frames";
            return false;
        }
        done += n;
        if (progress)
            progress (done, reader.lengthInSamples + tailFrames);
        return true;
    };

    while (done < reader.lengthInSamples)
    {
        const int n = (int) juce::jmin ((juce::int64) chunk, reader.lengthInSamples - done);
        if (! reader.read (&buffer, 0, n, done, true, channels > 1))
        {
            result.error = "reading failed after " + juce::String (done) + " frames";
            return result;
        }

        // A pipe that ended early has shortened the input; what it did not deliver is not used.
        const int got = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, reader.lengthInSamples - done);
        if (got == 0)
            break;

        before.add (buffer, got);
        beforeScope.add (buffer, got);
        if (! processAndDeliver (got))
            return result;
    }

    result.framesIn = done;

    for (juce::int64 left = tailFrames; left > 0;)
    {
        const int n = (int) juce::jmin ((juce::int64) chunk, left);
        buffer.clear();
        if (! processAndDeliver (n))
            return result;
        left -= n;
    }

    result.framesOut = done;
    result.before = before.result (rate);
    result.after = after.result (rate);
    result.beforePoints = beforeScope.points();
    result.afterPoints = afterScope.points();
    return result;
}
