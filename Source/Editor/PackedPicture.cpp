#include "PackedPicture.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace PackedPicture
{
namespace
{
    constexpr char magic[4] = { 'T', 'V', 'P', 'P' };
    constexpr size_t headerSize = 24;
    constexpr size_t maxColours = 65536;
    constexpr int maxSide = 16384;
    constexpr juce::uint32 maxBands = 64;

    int bytesPerPixel (int format)
    {
        switch (format)
        {
            case juce::Image::ARGB:          return 4;
            case juce::Image::RGB:           return 3;
            case juce::Image::SingleChannel: return 1;
            default:                         break;
        }
        return 0;
    }

    void writeInt (std::vector<juce::uint8>& out, size_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back ((juce::uint8) ((value >> (8 * i)) & 0xff));
    }

    juce::uint32 readInt (const juce::uint8* p)
    {
        return juce::ByteOrder::littleEndianInt (p);
    }

    // A pixel's bytes as one number (the first byte lowest), to sort and look up.
    juce::uint32 colourAt (const juce::uint8* pixel, int pixelBytes)
    {
        juce::uint32 colour = 0;
        for (int i = 0; i < pixelBytes; ++i)
            colour |= (juce::uint32) pixel[i] << (8 * i);
        return colour;
    }

    // Neighbouring pixels are mostly of similar brightness: numbered in that order, they get
    // near numbers, which compress better. Blue, green and red are the first three bytes of the
    // framework's pixels on this platform; a single channel is its own brightness.
    juce::uint32 brightness (juce::uint32 colour, int pixelBytes)
    {
        if (pixelBytes == 1)
            return colour;

        return 114u * (colour & 0xff) + 587u * ((colour >> 8) & 0xff) + 299u * ((colour >> 16) & 0xff);
    }

    // Raw deflate streams, without zlib's header and checksum: the data is the binary's own,
    // and summing it again would add a tenth to the time inflating takes.
    constexpr int windowBits = -15;

    bool deflateAll (const std::vector<juce::uint8>& plain, std::vector<juce::uint8>& out)
    {
        z_stream stream {};
        if (deflateInit2 (&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;

        const auto start = out.size();
        out.resize (start + deflateBound (&stream, (uLong) plain.size()));
        stream.next_in = const_cast<Bytef*> (plain.data());
        stream.avail_in = (uInt) plain.size();
        stream.next_out = out.data() + start;
        stream.avail_out = (uInt) (out.size() - start);
        const bool done = deflate (&stream, Z_FINISH) == Z_STREAM_END;
        out.resize (start + stream.total_out);
        deflateEnd (&stream);
        return done;
    }

    // Reads a deflate stream in pieces of a given size.
    class Inflater
    {
    public:
        Inflater (const juce::uint8* data, size_t size)
        {
            stream.next_in = const_cast<Bytef*> (data);
            stream.avail_in = (uInt) size;
            ready = size <= std::numeric_limits<uInt>::max() && inflateInit2 (&stream, windowBits) == Z_OK;
        }

        ~Inflater()
        {
            if (ready)
                inflateEnd (&stream);
        }

        // Fills the buffer; false when the stream ends first or is damaged.
        bool read (juce::uint8* buffer, size_t size)
        {
            if (! ready)
                return false;

            stream.next_out = buffer;
            stream.avail_out = (uInt) size;

            while (stream.avail_out > 0)
                if (const auto result = inflate (&stream, Z_NO_FLUSH); result != Z_OK)
                    return result == Z_STREAM_END && stream.avail_out == 0;

            return true;
        }

        // Whether the stream ends here, and nothing follows it.
        bool endsHere()
        {
            if (! ready)
                return false;

            juce::uint8 more = 0;
            stream.next_out = &more;
            stream.avail_out = 1;
            return inflate (&stream, Z_FINISH) == Z_STREAM_END && stream.avail_out == 1 && stream.avail_in == 0;
        }

    private:
        z_stream stream {};
        bool ready = false;
    };

    // The colour table padded to every number a stream can hold, so that a damaged stream
    // cannot read past it; empty without a table.
    std::vector<juce::uint8> paddedTable (const juce::uint8* colours, size_t numColours, int pixelBytes)
    {
        if (numColours == 0)
            return {};

        std::vector<juce::uint8> table ((numColours > 256 ? 65536 : 256) * (size_t) pixelBytes, 0);
        std::memcpy (table.data(), colours, numColours * (size_t) pixelBytes);
        return table;
    }

    // One band: its streams, one a plane (colour numbers' low bytes and high bytes, or the
    // pixels' bytes), and the rows it fills.
    struct Band
    {
        const juce::uint8* streams[2] {};
        size_t lengths[2] {};
        int top = 0, bottom = 0;
    };

    // Colour numbers to pixels, a few rows at a time; the highest number met is checked at the
    // end.
    template <int pixelBytes>
    bool unpackNumbers (const Band& band, const std::vector<juce::uint8>& table, size_t numColours,
                        const juce::Image::BitmapData& pixels, int width)
    {
        const bool wide = numColours > 256;
        Inflater low (band.streams[0], band.lengths[0]), high (band.streams[1], band.lengths[1]);
        const int rowsPerPiece = std::max (1, 32768 / width);
        std::vector<juce::uint8> lowBytes ((size_t) width * (size_t) rowsPerPiece), highBytes (wide ? lowBytes.size() : 0);
        unsigned highest = 0;

        for (int first = band.top; first < band.bottom; first += rowsPerPiece)
        {
            const auto pieceBytes = (size_t) width * (size_t) std::min (rowsPerPiece, band.bottom - first);
            if (! low.read (lowBytes.data(), pieceBytes) || (wide && ! high.read (highBytes.data(), pieceBytes)))
                return false;

            for (size_t i = 0; i < pieceBytes; i += (size_t) width)
            {
                juce::uint8* out = pixels.getLinePointer (first + (int) (i / (size_t) width));

                for (int x = 0; x < width; ++x)
                {
                    const unsigned number = lowBytes[i + (size_t) x] | (wide ? (unsigned) highBytes[i + (size_t) x] << 8 : 0u);
                    highest = std::max (highest, number);
                    std::memcpy (out + x * pixelBytes, table.data() + number * pixelBytes, pixelBytes);
                }
            }
        }

        return highest < numColours && low.endsHere() && (! wide || high.endsHere());
    }

    bool unpackRows (const Band& band, const juce::Image::BitmapData& pixels, int width, int pixelBytes)
    {
        Inflater in (band.streams[0], band.lengths[0]);

        for (int y = band.top; y < band.bottom; ++y)
            if (! in.read (pixels.getLinePointer (y), (size_t) width * (size_t) pixelBytes))
                return false;

        return in.endsHere();
    }

    bool unpackBand (const Band& band, const std::vector<juce::uint8>& table, size_t numColours, int pixelBytes,
                     const juce::Image::BitmapData& pixels, int width)
    {
        if (numColours == 0)
            return unpackRows (band, pixels, width, pixelBytes);

        switch (pixelBytes)
        {
            case 4:  return unpackNumbers<4> (band, table, numColours, pixels, width);
            case 3:  return unpackNumbers<3> (band, table, numColours, pixels, width);
            default: return unpackNumbers<1> (band, table, numColours, pixels, width);
        }
    }
}

juce::MemoryBlock pack (const juce::Image& image, int bands)
{
    const int pixelBytes = image.isValid() ? bytesPerPixel (image.getFormat()) : 0;
    const int width = image.getWidth(), height = image.getHeight();
    if (pixelBytes == 0 || width > maxSide || height > maxSide)
        return {};

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    std::vector<juce::uint32> colours;
    colours.reserve ((size_t) width * (size_t) height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            colours.push_back (colourAt (pixels.getPixelPointer (x, y), pixelBytes));

    std::vector<juce::uint32> table (colours);
    std::sort (table.begin(), table.end());
    table.erase (std::unique (table.begin(), table.end()), table.end());
    if (table.size() > maxColours)
        table.clear();

    std::sort (table.begin(), table.end(), [pixelBytes] (juce::uint32 a, juce::uint32 b)
    {
        const auto ba = brightness (a, pixelBytes), bb = brightness (b, pixelBytes);
        return ba != bb ? ba < bb : a < b;
    });

    std::vector<std::pair<juce::uint32, juce::uint32>> numbers;
    for (size_t i = 0; i < table.size(); ++i)
        numbers.emplace_back (table[i], (juce::uint32) i);
    std::sort (numbers.begin(), numbers.end());

    // The planes of one band: the colour numbers' low bytes and, with more than 256 colours,
    // their high bytes; without a table, the pixels' bytes.
    const bool wide = table.size() > 256;
    const size_t numPlanes = wide ? 2 : 1;
    auto planesOf = [&] (int top, int bottom)
    {
        std::vector<std::vector<juce::uint8>> planes (numPlanes);
        for (size_t i = (size_t) top * (size_t) width; i < (size_t) bottom * (size_t) width; ++i)
        {
            if (table.empty())
            {
                for (int b = 0; b < pixelBytes; ++b)
                    planes[0].push_back ((juce::uint8) (colours[i] >> (8 * b)));
                continue;
            }

            const auto number = std::lower_bound (numbers.begin(), numbers.end(), std::make_pair (colours[i], juce::uint32 {}))->second;
            planes[0].push_back ((juce::uint8) (number & 0xff));
            if (wide)
                planes[1].push_back ((juce::uint8) (number >> 8));
        }
        return planes;
    };

    const int numBands = juce::jlimit (1, std::min (height, (int) maxBands), bands);
    std::vector<std::vector<juce::uint8>> streams;
    for (int b = 0; b < numBands; ++b)
    {
        for (const auto& plane : planesOf (height * b / numBands, height * (b + 1) / numBands))
        {
            streams.emplace_back();
            if (! deflateAll (plane, streams.back()))
                return {};
        }
    }

    std::vector<juce::uint8> out (magic, magic + 4);
    writeInt (out, (size_t) image.getFormat());
    writeInt (out, (size_t) width);
    writeInt (out, (size_t) height);
    writeInt (out, table.size());
    writeInt (out, (size_t) numBands);
    for (const auto colour : table)
        for (int i = 0; i < pixelBytes; ++i)
            out.push_back ((juce::uint8) (colour >> (8 * i)));
    for (const auto& stream : streams)
        writeInt (out, stream.size());
    for (const auto& stream : streams)
        out.insert (out.end(), stream.begin(), stream.end());

    return { out.data(), out.size() };
}

juce::Image unpack (const void* data, size_t size)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    if (data == nullptr || size < headerSize || std::memcmp (p, magic, 4) != 0)
        return {};

    // The stored format is checked as a number first: not every number is a PixelFormat.
    const auto storedFormat = (int) readInt (p + 4);
    const int pixelBytes = bytesPerPixel (storedFormat);
    const auto width = readInt (p + 8), height = readInt (p + 12), numBands = readInt (p + 20);
    const size_t numColours = readInt (p + 16);
    if (pixelBytes == 0 || width == 0 || height == 0 || width > (juce::uint32) maxSide || height > (juce::uint32) maxSide
        || numColours > maxColours || numBands == 0 || numBands > std::min (height, maxBands))
        return {};

    const auto* colours = p + headerSize;
    const auto* lengths = colours + numColours * (size_t) pixelBytes;
    const size_t numPlanes = numColours > 256 ? 2 : 1;
    const auto* stream = lengths + 4 * numPlanes * (size_t) numBands;
    if ((size_t) (stream - p) > size)
        return {};

    std::vector<Band> bands (numBands);
    for (juce::uint32 b = 0; b < numBands; ++b)
    {
        bands[b].top = (int) (height * b / numBands);
        bands[b].bottom = (int) (height * (b + 1) / numBands);

        for (size_t plane = 0; plane < numPlanes; ++plane)
        {
            const size_t length = readInt (lengths + 4 * (b * numPlanes + plane));
            if (length > size - (size_t) (stream - p))
                return {};

            bands[b].streams[plane] = stream;
            bands[b].lengths[plane] = length;
            stream += length;
        }
    }

    if ((size_t) (stream - p) != size)
        return {};

    juce::Image image ((juce::Image::PixelFormat) storedFormat, (int) width, (int) height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    if (pixels.pixelStride != pixelBytes)
        return {};

    const auto table = paddedTable (colours, numColours, pixelBytes);

    // This thread and a helper for each further core (one for each further band at most) take
    // the bands in turn: a helper that gets no core soon leaves the bands it has not started to
    // the others. Without a helper, every band is unpacked here.
    std::atomic<juce::uint32> nextBand { 0 };
    std::atomic<bool> failed { false };
    auto unpackBands = [&]
    {
        for (auto b = nextBand++; b < numBands; b = nextBand++)
            if (! unpackBand (bands[b], table, numColours, pixelBytes, pixels, (int) width))
                failed = true;
    };

    const auto cores = std::max (1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (juce::uint32 i = 1; i < std::min (numBands, cores); ++i)
    {
        try
        {
            helpers.emplace_back (unpackBands);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }

    unpackBands();
    for (auto& helper : helpers)
        helper.join();

    return failed ? juce::Image() : image;
}
}
