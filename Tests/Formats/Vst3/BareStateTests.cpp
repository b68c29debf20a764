// The built VST3's saved state through the bare IComponent::setState, as a DAW hands over a
// damaged project or preset. Whatever the lengths inside the block say, nothing is read
// outside it and nothing large is allocated for it; the block either loads the values it
// holds or changes nothing, and the parameters stay valid. Well-formed blocks load exactly.
#include "AllocationCounter.h"
#include "BareVst3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Steinberg;

#if defined (__has_feature)
 #if __has_feature (address_sanitizer)
// Under AddressSanitizer an allocation this large is a finding, as the allocation counter
// would find it in the plain build.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }
 #endif
#endif

namespace
{
using Bytes = std::vector<uint8_t>;

// The block ends with the framework's private data: its length as an int64, then this marker.
const std::string privateMarker = "JUCEPrivateData";

// Inside the VST2-compatible header before the chunk: a bank ("FxBk") or chunk ("FBCh") magic,
// the number of programs and the chunk's size, all big-endian.
constexpr size_t fxMagicAt = 24, numProgramsAt = 40, chunkSizeAt = 172;

Bytes readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), {});
}

size_t trailerLengthAt (const Bytes& block)
{
    return block.size() - privateMarker.size() - sizeof (uint64_t);
}

bool endsWithPrivateData (const Bytes& block)
{
    return block.size() > privateMarker.size() + sizeof (uint64_t)
        && std::memcmp (block.data() + block.size() - privateMarker.size(), privateMarker.data(), privateMarker.size()) == 0;
}

Bytes withTrailerLength (Bytes block, uint64_t length)
{
    for (size_t i = 0; i < sizeof length; ++i)
        block[trailerLengthAt (block) + i] = (uint8_t) (length >> (8 * i));
    return block;
}

Bytes withBigEndian (Bytes block, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        block[at + i] = (uint8_t) (value >> (8 * (3 - i)));
    return block;
}

Bytes withBytes (Bytes block, size_t at, const char* text)
{
    std::memcpy (block.data() + at, text, std::strlen (text));
    return block;
}

// One instance with two states to tell apart: its defaults, and another with every parameter
// moved (the switch off, the amount at 0.457).
class Vst3State : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (instance.ok()) << "cannot load " << BareVst3::binaryIn (TAVIMORE_VST3_BUNDLE);
        defaults = instance.state();
        ASSERT_TRUE (endsWithPrivateData (defaults));

        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            ASSERT_EQ (instance.controller->getParameterInfo (i, info), kResultOk);
            if ((info.flags & Vst::ParameterInfo::kIsBypass) == 0)
                instance.controller->setParamNormalized (info.id, info.stepCount == 1 ? 0.0 : 0.457);
        }
        moved = instance.state();
        ASSERT_NE (moved, defaults) << "the parameters did not move";
        ASSERT_TRUE (endsWithPrivateData (moved));
        load (defaults);
    }

    // Loads a block into the instance and returns the largest allocation it made.
    unsigned long load (const Bytes& block)
    {
        AllocationCounter::Scope scope;
        instance.setState (block);
        return scope.largest();
    }

    void expectValidParameters()
    {
        for (auto value : instance.parameterValues())
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0 && value <= 1.0) << value;
    }

    BareVst3::Module module { BareVst3::binaryIn (TAVIMORE_VST3_BUNDLE) };
    BareVst3::Instance instance { module };
    Bytes defaults, moved;
};

// A bound far above anything a two-parameter state needs, far below what a length of
// gigabytes would ask for.
constexpr unsigned long largestAllowedAllocation = 1 << 20;

void expectNothingLarge (unsigned long largest)
{
    if (AllocationCounter::isAvailable())
        EXPECT_LT (largest, largestAllowedAllocation);
}

} // namespace

TEST_F (Vst3State, AWellFormedBlockLoadsExactly)
{
    load (moved);
    EXPECT_EQ (instance.state(), moved);
    load (defaults);
    EXPECT_EQ (instance.state(), defaults);
}

// Saved by a project whose block was damaged on disk: the length before the marker points
// far outside the block.
TEST_F (Vst3State, DamagedBlocksChangeNothing)
{
    for (const char* name : { "private-size-corrupt.bin", "private-size-corrupt-2.bin" })
    {
        SCOPED_TRACE (name);
        const auto block = readFile (std::string (TAVIMORE_SOURCE_DIR "/Tests/Formats/Vst3/states/") + name);
        ASSERT_TRUE (endsWithPrivateData (block));
        load (moved);
        const auto largest = load (block);
        EXPECT_EQ (instance.state(), moved);
        expectValidParameters();
        expectNothingLarge (largest);
    }
}

// The private data's length, from nothing to beyond any block. A length that fits leaves the
// values before it readable; one that does not makes the block change nothing.
TEST_F (Vst3State, PrivateDataLengthsOutsideTheBlockChangeNothing)
{
    // The framework's block is the chunk after the VST2-compatible header; the private data
    // and its trailer (a zero int64 before it, its length and the marker after it) end it.
    const uint64_t chunk = moved.size() - chunkSizeAt - 4;
    const uint64_t longestFitting = chunk - privateMarker.size() - 2 * sizeof (uint64_t);

    struct Case { uint64_t length; bool fits; };
    for (auto [length, fits] : { Case { 0, true },
                                 Case { 1, true },
                                 Case { longestFitting, true },
                                 Case { longestFitting + 1, false },
                                 Case { chunk, false },
                                 Case { chunk + 1, false },
                                 Case { moved.size(), false },
                                 Case { uint64_t (1) << 63, false },
                                 Case { ~uint64_t (0), false } })
    {
        SCOPED_TRACE ("length " + std::to_string (length));
        const auto largest = load (withTrailerLength (moved, length));
        expectValidParameters();
        if (fits)
            EXPECT_TRUE (instance.state() == moved || instance.state() == defaults);
        else
            EXPECT_EQ (instance.state(), defaults);
        expectNothingLarge (largest);
        load (defaults);
    }
}

// The VST2-compatible header's sizes: a chunk or a bank of programs larger than the block
// holds is refused before anything is allocated for it.
TEST_F (Vst3State, HeaderSizesBeyondTheBlockAllocateNothingLarge)
{
    ASSERT_EQ (std::memcmp (moved.data() + fxMagicAt, "FBCh", 4), 0);
    const auto chunk = (uint32_t) (moved.size() - chunkSizeAt - 4);
    const auto bank = withBytes (moved, fxMagicAt, "FxBk");

    struct Case { const char* name; Bytes block; };
    for (const auto& [name, block] : { Case { "chunk one byte longer than the block", withBigEndian (moved, chunkSizeAt, chunk + 1) },
                                       Case { "chunk of 2 GiB", withBigEndian (moved, chunkSizeAt, 0x7fffffff) },
                                       Case { "chunk of 4 GiB", withBigEndian (moved, chunkSizeAt, 0xffffffff) },
                                       Case { "bank of 2^31 - 1 programs", withBigEndian (bank, numProgramsAt, 0x7fffffff) },
                                       Case { "bank of 65536 programs", withBigEndian (bank, numProgramsAt, 65536) } })
    {
        SCOPED_TRACE (name);
        const auto largest = load (block);
        expectValidParameters();
        EXPECT_EQ (instance.state(), defaults);
        expectNothingLarge (largest);
    }

    // The same header with its true size still loads.
    load (withBigEndian (moved, chunkSizeAt, chunk));
    EXPECT_EQ (instance.state(), moved);
}
