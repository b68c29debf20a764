/*
 * Lets the framework's WAV reader and writer work over pipes, which cannot seek. On input, a
 * PipeInputStream keeps the bytes the header parse reads so that parse can seek back.
 * openWavPipeReader then wraps the resulting reader in a PipeWavReader, which shortens the length
 * once the pipe ends early. On output, wavHeader builds the header the writer would produce for a
 * known length, and a PipeOutputStream sends it first and then appends the sample data; the
 * writer's later header rewrites are only compared against it, not sent. headerDone must be called
 * once the header is parsed, and a PipeWriteStatus is filled only when its output stream is
 * destroyed.
 */
#include "PipeStreams.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
    // Reads a pipe once, keeping what the header parse reads (up to a megabyte) so it can seek
    // about in it. After that, reads continue straight from the pipe, and forward seeks skip.
    class PipeInputStream final : public juce::InputStream
    {
    public:
        explicit PipeInputStream (int fileDescriptor) : fd (fileDescriptor) {}

        // Ends the kept prefix: from here on, reads past it come only from the pipe, and a seek
        // back behind what the pipe has given gets a short read.
        void headerDone() { parsingHeader = false; }
        bool ended() const { return endOfPipe; }
        juce::int64 endPosition() const { return consumed; }
        // The position last passed to setPosition, which PipeWavReader uses to find where the
        // sample data begins.
        juce::int64 lastSeek() const { return seekTarget; }

        // Unknown length: a pipe has no size to report.
        juce::int64 getTotalLength() override { return -1; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            if (newPosition < 0)
                return false;
            position = seekTarget = newPosition;  // moved lazily, on the next read
            return true;
        }

        bool isExhausted() override
        {
            // During the header parse, exhaustion is judged from the prefix alone. The prefix is
            // topped up by one byte when the position is near enough to wait for the pipe; a
            // position out of reach and past the prefix reads as exhausted.
            if (parsingHeader)
            {
                if (withinReach())
                    fillPrefix (position + 1);
                return position >= (juce::int64) prefix.size();
            }
            // Afterwards, exhaustion needs both a finished pipe and a position at or past
            // everything it gave.
            return endOfPipe && position >= consumed;
        }

        int read (void* destination, int bytes) override
        {
            auto* dest = static_cast<char*> (destination);
            int done = 0;

            // Grows the prefix to cover the whole request, capped at prefixLimit inside
            // fillPrefix.
            if (parsingHeader && withinReach())
                fillPrefix (position + bytes);

            // Whatever part of the request lies in the kept prefix is served from it first.
            if (position < (juce::int64) prefix.size())
            {
                const int n = (int) juce::jmin ((juce::int64) bytes, (juce::int64) prefix.size() - position);
                std::memcpy (dest, prefix.data() + position, (size_t) n);
                done += n;
                position += n;
            }

            // While parsing, the pipe is never read beyond the prefix, so a request the prefix
            // cannot meet returns short.
            if (parsingHeader || done == bytes)
                return done;

            // Past the kept start: only forwards.
            if (position < consumed)
                return done;
            // A pending forward seek is done by reading and discarding bytes until the pipe is
            // consumed up to the position. For example, position 200000 with 100000 consumed
            // discards 65536 and then 34464 bytes.
            while (position > consumed && ! endOfPipe)
            {
                char skip[65536];
                pull (skip, (int) juce::jmin ((juce::int64) sizeof (skip), position - consumed));
            }

            // Reads straight into the destination until it is full or the pipe ends, so a short
            // result here means end of pipe.
            while (done < bytes && ! endOfPipe)
            {
                const int n = pull (dest + done, bytes - done);
                done += n;
                position += n;
            }
            return done;
        }

    private:
        // One megabyte: the most of the pipe's start that is ever kept.
        static constexpr juce::int64 prefixLimit = 1 << 20;

        // While the header is parsed, small skips (other chunks) are read through; a long one
        // skips the audio data, and what follows that is not needed: waiting for it would
        // stall a live pipe.
        bool withinReach() const { return position - (juce::int64) prefix.size() <= (1 << 16); }

        int fd;
        std::vector<char> prefix;
        // position is where the next read starts, consumed is how many bytes have left the pipe,
        // and seekTarget is the last requested seek.
        juce::int64 position = 0, consumed = 0, seekTarget = 0;
        bool parsingHeader = true, endOfPipe = false;

        // One read from the descriptor, retried on EINTR. End of file or any other error marks the
        // pipe ended and returns 0, so callers loop on endOfPipe.
        int pull (char* dest, int bytes)
        {
            for (;;)
            {
                const auto n = ::read (fd, dest, (size_t) bytes);
                if (n > 0)
                {
                    consumed += n;
                    return (int) n;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                endOfPipe = true;
                return 0;
            }
        }

        // Grows the vector to upTo bytes (at most prefixLimit), reads the pipe into the new tail,
        // then trims the vector back to what actually arrived. It stops early at end of pipe.
        void fillPrefix (juce::int64 upTo)
        {
            upTo = juce::jmin (upTo, prefixLimit);
            while ((juce::int64) prefix.size() < upTo && ! endOfPipe)
            {
                const auto had = prefix.size();
                prefix.resize ((size_t) upTo);
                prefix.resize (had + (size_t) pull (prefix.data() + had, (int) (upTo - (juce::int64) had)));
            }
        }
    };

    // Passes the framework's WAV reader through, lowering the length when the pipe runs dry.
    class PipeWavReader final : public juce::AudioFormatReader
    {
    public:
        // Copies the inner reader's properties so callers see its format. The stream reference
        // stays valid while inner lives, since inner was given ownership of the stream.
        PipeWavReader (std::unique_ptr<juce::AudioFormatReader> wav, PipeInputStream& stream)
            : AudioFormatReader (nullptr, wav->getFormatName()), inner (std::move (wav)), pipe (stream)
        {
            sampleRate = inner->sampleRate;
            bitsPerSample = inner->bitsPerSample;
            lengthInSamples = inner->lengthInSamples;
            numChannels = inner->numChannels;
            usesFloatingPointData = inner->usesFloatingPointData;
            metadataValues = inner->metadataValues;
        }

        bool readSamples (int* const* dest, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Samples come from the framework's reader; only the length is adjusted here.
            if (! inner->readSamples (dest, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
                return false;

            if (pipe.ended())
            {
                // The reader seeks to the start of what it reads, so the data's start is known.
                const juce::int64 bytesPerFrame = numChannels * bitsPerSample / 8;
                // Example: 16-bit stereo is 4 bytes a frame. A read of frame 1000 that seeked to
                // byte 4104 puts the data start at 104, and a pipe that ended after 4504 bytes
                // held (4504 - 104) / 4 = 1100 frames.
                const juce::int64 dataStart = pipe.lastSeek() - startSampleInFile * bytesPerFrame;
                const juce::int64 arrived = bytesPerFrame > 0 ? (pipe.endPosition() - dataStart) / bytesPerFrame : 0;
                // The length is only ever lowered, never below zero and never above the header's
                // figure.
                lengthInSamples = juce::jlimit ((juce::int64) 0, lengthInSamples, arrived);
            }
            return true;
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> inner;
        PipeInputStream& pipe;
    };

    // Sends a WAV to a pipe: the header (known ahead) goes first, data is appended, and the
    // writer's seeks back to rewrite the header are caught and compared instead of sent.
    class PipeOutputStream final : public juce::OutputStream
    {
    public:
        // The header is queued at once so it goes out ahead of any data. rewritten starts zeroed,
        // at the header's size, to collect what the writer later writes over that range.
        PipeOutputStream (int fileDescriptor, std::vector<char> headerToSend, PipeWriteStatus& statusToFill)
            : fd (fileDescriptor), header (std::move (headerToSend)), rewritten (header.size(), 0), status (statusToFill)
        {
            pending.reserve (bufferSize);
            pending.insert (pending.end(), header.begin(), header.end());
        }

        // Sends whatever is still queued, then reports through the status, which must therefore
        // outlive this stream. headerAsAnnounced is true only when the collected bytes equal the
        // header that was sent.
        ~PipeOutputStream() override
        {
            flush();
            status.headerAsAnnounced = rewritten == header;
            status.writeFailed = failed;
        }

        // Writes the whole queue, retrying on EINTR. A zero or failed write sets failed, which
        // stops this and every later send, and the queue is dropped either way.
        void flush() override
        {
            const char* p = pending.data();
            size_t left = pending.size();
            while (left > 0 && ! failed)
            {
                const auto n = ::write (fd, p, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    failed = true;
                else
                {
                    p += n;
                    left -= (size_t) n;
                }
            }
            pending.clear();
        }

        // Seeks are allowed anywhere within the header, for its rewrite, or to the end of what was
        // written; anything else would need bytes already sent.
        bool setPosition (juce::int64 newPosition) override
        {
            if (newPosition > (juce::int64) header.size() && newPosition != end)
                return false;
            position = newPosition;
            return true;
        }

        juce::int64 getPosition() override { return position; }

        bool write (const void* data, size_t bytes) override
        {
            auto* src = static_cast<const char*> (data);
            const auto headerSize = (juce::int64) header.size();

            // Bytes that land in the header range are only recorded in rewritten, never sent,
            // since the header went out first.
            if (position < headerSize)
            {
                const auto n = (size_t) juce::jmin ((juce::int64) bytes, headerSize - position);
                std::memcpy (rewritten.data() + position, src, n);
                position += (juce::int64) n;
                src += n;
                bytes -= n;
                // After the header is written over, end is at least the header's length, so data
                // then appends after it.
                end = juce::jmax (end, position);
            }

            if (bytes == 0)
                return ! failed;
            // Data may only be appended at the end; a write elsewhere past the header fails.
            if (position != end)
                return false;

            // Flushes first if the bytes would overflow the 256 KiB queue. A block at least the
            // queue's size is then sent on its own.
            if (pending.size() + bytes > bufferSize)
                flush();
            if (bytes >= bufferSize)
            {
                pending.assign (src, src + bytes);
                flush();
            }
            else
                pending.insert (pending.end(), src, src + bytes);

            position += (juce::int64) bytes;
            end = position;
            return ! failed;
        }

    private:
        static constexpr size_t bufferSize = 1 << 18;

        int fd;
        std::vector<char> header, rewritten, pending;
        juce::int64 position = 0, end = 0;
        bool failed = false;
        PipeWriteStatus& status;
    };

    // Little-endian, as WAV stores its fields.
    void put32 (std::vector<char>& out, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back ((char) ((v >> (8 * i)) & 0xff));
    }

    void put16 (std::vector<char>& out, juce::uint32 v)
    {
        out.push_back ((char) (v & 0xff));
        out.push_back ((char) ((v >> 8) & 0xff));
    }

    void put64 (std::vector<char>& out, juce::uint64 v)
    {
        put32 (out, (juce::uint32) (v & 0xffffffffu));
        put32 (out, (juce::uint32) (v >> 32));
    }

    void putTag (std::vector<char>& out, const char* tag) { out.insert (out.end(), tag, tag + 4); }
}

// The stream is handed to the WAV reader, which owns it; the true flag lets the framework delete
// it when the data is not WAV.
std::unique_ptr<juce::AudioFormatReader> openWavPipeReader (int fd, juce::String& error)
{
    auto* stream = new PipeInputStream (fd);
    std::unique_ptr<juce::AudioFormatReader> wav (juce::WavAudioFormat().createReaderFor (stream, true));
    if (wav == nullptr)
    {
        error = "standard input is not a WAV stream";
        return {};
    }
    // Called only after the header parse, so from here the samples come from the pipe itself.
    stream->headerDone();
    return std::make_unique<PipeWavReader> (std::move (wav), *stream);
}

std::vector<char> wavHeader (double sampleRate, int channels, int bitsPerSample, juce::int64 frames)
{
    // Mirrors the framework's writer for a mono or stereo layout: a plain format chunk padded by
    // a JUNK chunk, or the RF64 form with a ds64 chunk and the extensible format from 4 GB on.
    const juce::uint64 bytesPerFrame = (juce::uint64) (channels * bitsPerSample / 8);
    const juce::uint64 dataSize = bytesPerFrame * (juce::uint64) frames;
    const bool rf64 = dataSize >= 0x100000000ull;
    const bool extensible = rf64;
    // The size counts everything after the first eight bytes, and both layouts come to 96 besides
    // the data. The plain one, for example, has WAVE 4, JUNK 8 + 52, fmt 8 + 16 and the data
    // chunk's 8. An odd data size adds a pad byte, and the total is kept even.
    juce::uint64 riffSize = 4 + 8 + 40 + 8 + dataSize + (dataSize & 1) + (8 + 28);
    riffSize += riffSize & 1;

    std::vector<char> h;
    putTag (h, rf64 ? "RF64" : "RIFF");
    // In RF64, the 32-bit size fields are all ones and the real sizes are given in ds64.
    put32 (h, rf64 ? 0xffffffffu : (juce::uint32) riffSize);
    putTag (h, "WAVE");

    if (! rf64)
    {
        putTag (h, "JUNK");
        // Here extensible is false, so the JUNK body is 52 bytes.
        put32 (h, 28 + (extensible ? 0 : 24));
        h.insert (h.end(), 28 + (extensible ? 0 : 24), 0);
    }
    else
    {
        putTag (h, "ds64");
        put32 (h, 28);
        put64 (h, riffSize);
        put64 (h, dataSize);
        // The 28-byte ds64 body: the two 64-bit sizes, then 12 zero bytes.
        h.insert (h.end(), 12, 0);
    }

    putTag (h, "fmt ");
    put32 (h, extensible ? 40 : 16);
    // Format tag: extensible, or 1 for integer samples below 32 bits and 3 for 32-bit float.
    put16 (h, extensible ? 0xfffe : (bitsPerSample < 32 ? 1 : 3));
    put16 (h, (juce::uint32) channels);
    put32 (h, (juce::uint32) (int) sampleRate);
    // Byte rate; for example, 4 bytes a frame at 44100 Hz gives 176400.
    put32 (h, (juce::uint32) (int) ((double) bytesPerFrame * sampleRate));
    put16 (h, (juce::uint32) bytesPerFrame);
    put16 (h, (juce::uint32) bitsPerSample);

    if (extensible)
    {
        // Extension size, then valid bits, channel mask and sub-format.
        put16 (h, 22);
        put16 (h, (juce::uint32) bitsPerSample);
        put32 (h, 0);  // no speaker mask for mono and stereo
        put32 (h, bitsPerSample < 32 ? 1 : 3);
        put16 (h, 0x0000);
        put16 (h, 0x0010);
        for (int b : { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 })
            h.push_back ((char) b);
    }

    putTag (h, "data");
    put32 (h, rf64 ? 0xffffffffu : (juce::uint32) dataSize);
    return h;
}

std::unique_ptr<juce::AudioFormatWriter> openWavPipeWriter (int fd, double sampleRate, int channels, int bitsPerSample,
                                                            juce::int64 frames, PipeWriteStatus& status)
{
    auto* stream = new PipeOutputStream (fd, wavHeader (sampleRate, channels, bitsPerSample, frames), status);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, sampleRate, (unsigned int) channels,
                                                                                              bitsPerSample, {}, 0));
    // A writer that was created owns and deletes the stream, so it is freed here only when none
    // took it.
    if (writer == nullptr)
        delete stream;
    return writer;
}
