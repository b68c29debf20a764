// Arbitrary audio through the signal path, in one of two ways chosen by the first byte:
//  - CDSP driven directly, frame by frame (DoProcess) or in runs (ProcessBlock on doubles or
//    on floats, in place or not): any rate from 8 to 768 kHz, any amount from 0 to 1, skipped
//    frames, changes of rate and resets, samples of any bit pattern;
//  - the processor, block by block: blocks of any size up to 3 x the announced one, the
//    switch, the amount, the mono layout, preparing again at another rate.
// Every run is compared bit for bit (NaN with NaN) against the plain implementation in
// ReferenceWidener.h, and checked for what the product promises about bad samples:
//  - finite input gives finite output while the input leaves headroom for the widened sum
//    (|x| <= 1e300 in double, 1e37 in float; beyond that the sum may leave the range);
//  - a non-finite sample makes its own frame non-finite on its own channel; the channel's
//    filter starts afresh, so its later frames are finite again;
//  - the other channel is bit-identical to a run in which the bad samples are replaced by zero.
#include "CDSP.h"
#include "FuzzInput.h"
#include "PluginProcessor.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

// Passed to fuzzFailure with every failed check in this file.
const char* const target = "signal fuzzer";

// Caps the frames of one run, 65536, for both the CDSP frames and the processor blocks, so a
// single input cannot grow a run without bound.
constexpr long maxFrames = 1 << 16;
constexpr double doubleHeadroom = 1.0e300;
constexpr float floatHeadroom = 1.0e37f;

// A where of -1 is the default for checks that have no frame index to report.
void check (bool ok, const char* what, long where = -1)
{
    if (! ok)
        fuzzFailure (target, what, where);
}

// Any two NaNs match, whatever their sign or payload; every other pair must match bit for bit, so
// 0.0 and -0.0 count as different.
template <typename T> bool equivalent (T a, T b) { return sameBits (a, b) || (std::isnan (a) && std::isnan (b)); }

const double commonRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 64000.0,
                               88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 705600.0, 768000.0 };

// A byte below 192 (three in four) picks one of the 17 common rates by index, e.g. 20 % 17 = 3
// gives 22050. Otherwise a u32 is spread linearly over 8000 to 768000: 0 gives 8000 and 4294967295
// gives 8000 + 760000 = 768000.
double pickRate (FuzzInput& in)
{
    const uint8_t how = in.byte();
    if (how < 192)
        return commonRates[how % std::size (commonRates)];
    return 8000.0 + 760000.0 * ((double) in.u32() / 4294967295.0);
}

// which is taken modulo the 20 entries, so every byte value picks one of them.
double specialValue (uint8_t which)
{
    const double values[] = { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              0.0, -0.0, 1.0e-8, -1.0e-8, 9.999e-9, 1.0000001e-8,
                              std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                              (double) std::numeric_limits<float>::max(), (double) std::numeric_limits<float>::denorm_min(),
                              1.0, -1.0, 1.0e300, 1.0e37 };
    return values[which % std::size (values)];
}

double sampleValue (FuzzInput& in)
{
    // The low three bits pick the kind. Cases 0 to 2, three in eight, give 16-bit PCM in [-1, 1):
    // -32768 gives -1.0 and 32767 gives about 0.99997.
    switch (in.byte() & 7)
    {
        case 0: case 1: case 2: return (double) (int16_t) in.u16() / 32768.0;
        // Any float bit pattern, including NaNs with any payload, infinities and subnormals,
        // widened to double.
        case 3:  return (double) in.floatBits();
        case 4:  return in.doubleBits();
        case 5:  return specialValue (in.byte());
        case 6:  return (double) (int16_t) in.u16() * 1.0e-12;  // around the flush level
        // Up to about ±3.3e7, far beyond full scale but still well inside the headroom limits.
        default: return (double) (int16_t) in.u16() * 1.0e3;
    }
}

// A small generator for long runs of audio from a few bytes.
struct Generator
{
    // state is forced odd. period runs from 1 to 256 and sets the half-period of the square wave
    // in case 2.
    Generator (FuzzInput& in) : kind (in.byte()), state (in.u32() | 1u), period (1 + in.byte()) {}

    // Every call advances the state and the counter, so a frame that asks for both channels moves
    // them on by two.
    double next (int channel)
    {
        state = state * 1664525u + 1013904223u;
        // Bits 0x30 of kind choose the level: 0x30 gives 1e-9, 0x20 gives 1e30, and 0x00 or 0x10
        // give 1.0.
        const double level = (kind & 0x30) == 0x30 ? 1.0e-9 : ((kind & 0x30) == 0x20 ? 1.0e30 : 1.0);
        switch (kind & 3)
        {
            case 0:  return 0.0;
            // The top 24 bits of the state divided by 2^23 lie in [0, 2), so the result lies in
            // [-level, level): 0 gives -level and 8388608 gives 0.
            case 1:  return level * ((double) (state >> 8) / 8388608.0 - 1.0);
            // The sign flips every period calls. With period 3, counts 1 and 2 give -level and
            // counts 3 to 5 give +level. Because both channels share the counter, a frame may have
            // its two samples on opposite sides of a flip.
            case 2:  return ((++count / period) & 1) != 0 ? level : -level;
            // A constant pair of opposite sign on the two channels.
            default: return channel == 0 ? level : -level;
        }
    }

    uint8_t kind;
    uint32_t state;
    long period;
    long count = 0;
};

//==============================================================================
// CDSP directly.

struct Frame
{
    // rate and amount are repeated in each frame, so both runs can read the values in effect
    // without tracking them.
    double left, right, amount, rate;
    // newBlock and reset are set only on the first frame pushed after they were requested, because
    // push clears them.
    bool skip, newBlock, reset;
};

struct Stereo
{
    std::vector<double> left, right;
};

std::vector<Frame> readFrames (FuzzInput& in)
{
    std::vector<Frame> frames;
    // The first frame always has newBlock set, so coefficients are calculated before any
    // processing. reset comes from the low bit of a byte.
    double rate = pickRate (in);
    // 0 gives 0.0 and 65535 gives 1.0.
    double amount = (double) in.u16() / 65535.0;
    bool newBlock = true, reset = (in.byte() & 1) != 0;

    auto push = [&] (double l, double r, bool skip)
    {
        frames.push_back ({ l, r, amount, rate, skip, newBlock, reset });
        newBlock = reset = false;
    };

    while (! in.exhausted() && (long) frames.size() < maxFrames)
    {
        const uint8_t op = in.byte();
        // Ops 0 to 3, half of all bytes, push one frame of single samples.
        switch (op & 7)
        {
            case 0: case 1: case 2: case 3:
            {
                const double l = sampleValue (in);
                push (l, sampleValue (in), false);
                break;
            }
            case 4:
            {
                // A run of 1 to 8192 generated frames, still cut at maxFrames.
                const long n = 1 + in.u16() % 8192;
                Generator g (in);
                for (long i = 0; i < n && (long) frames.size() < maxFrames; ++i)
                {
                    const double l = g.next (0);
                    push (l, g.next (1), false);
                }
                break;
            }
            // A new amount takes effect from the next frame on, with no block boundary.
            case 5: amount = (double) in.u16() / 65535.0; break;
            case 6:
            {
                const int n = 1 + in.byte();
                for (int i = 0; i < n && (long) frames.size() < maxFrames; ++i)
                    push (sampleValue (in), sampleValue (in), true);
                break;
            }
            default:
            {
                const uint8_t what = in.byte();
                // Every control op starts a new block, even when it changes neither rate nor
                // reset.
                newBlock = true;
                if (what >= 128)
                    rate = pickRate (in);
                // Because reset needs what >= 224, every reset also comes with a new rate from
                // pickRate, which may happen to equal the old one.
                if (what >= 224)
                    reset = true;
                break;
            }
        }
    }
    return frames;
}

// How CDSP is driven: one DoProcess call per frame, or ProcessBlock over runs of frames.
struct Driver
{
    // When false, every frame goes through DoProcess, and floats and run are not used.
    bool block = false;
    bool floats = false;    // ProcessBlock on float samples
    bool separate = false;  // outputs in other storage than the inputs
    size_t run = 1;         // longest run handed to ProcessBlock
};

// Drives CDSP as the processor does: coefficients at each block, flushed inputs, in place.
// cleanChannel 0 or 1 replaces that channel's non-finite samples by zero.
Stereo runCdsp (const std::vector<Frame>& frames, int cleanChannel, const Driver& driver)
{
    // A fresh CDSP for each call, so the rerun with one channel cleaned starts from the same state
    // as the first run.
    CDSP dsp;
    const size_t n = frames.size();
    Stereo out { std::vector<double> (n), std::vector<double> (n) };
    for (size_t i = 0; i < n; ++i)
    {
        const auto& f = frames[i];
        // The output vectors start as copies of the input and are then processed in place.
        out.left[i] = (cleanChannel == 0 && ! std::isfinite (f.left)) ? 0.0 : f.left;
        out.right[i] = (cleanChannel == 1 && ! std::isfinite (f.right)) ? 0.0 : f.right;
    }

    std::vector<float> floats[4];
    std::vector<double> doubles[2];
    std::vector<float> amounts;

    for (size_t i = 0; i < n;)
    {
        const auto& f = frames[i];
        // Prepare comes before CalcCoefficients, so a reset frame also gets coefficients at its
        // rate (its newBlock is always set too).
        if (f.reset)
            dsp.Prepare (f.rate);
        if (f.newBlock)
            dsp.CalcCoefficients (f.rate);

        // Skipped frames always go through DoProcess even in block mode, because ProcessBlock has
        // no per-frame skip flag.
        if (! driver.block || f.skip)
        {
            dsp.DoProcess (CDSP::flush (out.left[i]), CDSP::flush (out.right[i]), &out.left[i], &out.right[i],
                           f.rate, f.amount, f.skip);
            ++i;
            continue;
        }

        // A run ends before the next block, reset or skipped frame.
        size_t end = i + 1;
        // Since rate changes and resets always come with newBlock, every frame of a run shares the
        // first frame's rate and coefficients. For example, with run 4 and ten plain frames, the
        // runs are 4, 4 and 2.
        while (end < n && end - i < driver.run && ! frames[end].newBlock && ! frames[end].reset && ! frames[end].skip)
            ++end;
        const int count = (int) (end - i);
        // ProcessBlock takes one amount per frame, in float.
        amounts.assign ((size_t) count, 0.0f);
        for (int k = 0; k < count; ++k)
            amounts[(size_t) k] = (float) frames[i + (size_t) k].amount;

        if (driver.floats)
        {
            // floats[0] and floats[1] hold the inputs; floats[2] and floats[3] are the separate
            // outputs.
            for (auto& v : floats)
                v.assign ((size_t) count, 0.0f);
            for (int k = 0; k < count; ++k)
            {
                // These conversions lose nothing, because checkCdsp has already rounded the
                // samples of float runs to float.
                floats[0][(size_t) k] = (float) out.left[i + (size_t) k];
                floats[1][(size_t) k] = (float) out.right[i + (size_t) k];
            }
            // When not separate, outputs alias the inputs, so the plug-in's in-place path is
            // exercised.
            float* const outL = driver.separate ? floats[2].data() : floats[0].data();
            float* const outR = driver.separate ? floats[3].data() : floats[1].data();
            dsp.ProcessBlock (floats[0].data(), floats[1].data(), outL, outR, amounts.data(), count, f.rate);
            for (int k = 0; k < count; ++k)
            {
                out.left[i + (size_t) k] = (double) outL[k];
                out.right[i + (size_t) k] = (double) outR[k];
            }
        }
        else
        {
            double* const inL = out.left.data() + i;
            double* const inR = out.right.data() + i;
            if (driver.separate)
            {
                doubles[0].assign ((size_t) count, 0.0);
                doubles[1].assign ((size_t) count, 0.0);
                dsp.ProcessBlock (inL, inR, doubles[0].data(), doubles[1].data(), amounts.data(), count, f.rate);
                // Copied back so that out holds the result however the run was stored.
                std::copy (doubles[0].begin(), doubles[0].end(), inL);
                std::copy (doubles[1].begin(), doubles[1].end(), inR);
            }
            else
                dsp.ProcessBlock (inL, inR, inL, inR, amounts.data(), count, f.rate);
        }
        // The next run starts at the frame that ended this one: a boundary, a skip, or the cap
        // from driver.run.
        i = end;
    }
    return out;
}

// The same stream through the reference. A skipped frame does not exist for it; a new rate
// brings fresh delay lines (the filter memories carry on), a reset brings a fresh instance.
Stereo runReference (const std::vector<Frame>& frames)
{
    // Created on the first frame, since ref is null, and again at each reset.
    std::unique_ptr<ReferenceWidener> ref;
    double rate = 0.0;
    Stereo out { std::vector<double> (frames.size()), std::vector<double> (frames.size()) };
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& f = frames[i];
        out.left[i] = f.left;
        out.right[i] = f.right;
        // A reset constructs a fresh instance, so unlike setRate both the delay lines and the
        // filter memories start over.
        if (f.reset || ref == nullptr)
        {
            ref = std::make_unique<ReferenceWidener> (f.rate);
            rate = f.rate;
        }
        if (f.skip)
            continue;
        // Compared exactly, so only a real change of value calls setRate, not a newBlock that kept
        // the same rate.
        if (f.rate != rate)
        {
            ref->setRate (f.rate);
            rate = f.rate;
        }
        ref->frame (f.left, f.right, f.amount, out.left[i], out.right[i]);
    }
    return out;
}

// how arrives with bit 0 clear. Bit 1 selects runs, bit 2 float samples (only together with runs),
// and bit 3 separate outputs.
void checkCdsp (FuzzInput& in, uint8_t how)
{
    Driver driver;
    driver.block = (how & 2) != 0;
    driver.floats = driver.block && (how & 4) != 0;
    driver.separate = (how & 8) != 0;
    if (driver.block)
        driver.run = 1 + (size_t) in.byte();

    auto frames = readFrames (in);

    // Runs take their amounts, and the float runs their samples, in float: the reference gets
    // the same values.
    if (driver.block)
        for (auto& f : frames)
        {
            // The frames themselves are changed, so the reference, the checks and the cleaned
            // reruns all see the rounded values.
            f.amount = (double) (float) f.amount;
            if (driver.floats)
            {
                f.left = (double) (float) f.left;
                f.right = (double) (float) f.right;
            }
        }

    const auto out = runCdsp (frames, -1, driver);
    auto expected = runReference (frames);
    if (driver.floats)
        for (size_t i = 0; i < frames.size(); ++i)
        {
            // Rounded once more, since the float runs store their results in float.
            expected.left[i] = (double) (float) expected.left[i];
            expected.right[i] = (double) (float) expected.right[i];
        }

    // A channel is tame only if every finite sample on it stays within the headroom. A single
    // larger sample anywhere drops the finite-output check for that whole channel, because the
    // filter carries its effect forward.
    const double headroom = driver.floats ? (double) floatHeadroom : doubleHeadroom;
    bool tame[2] = { true, true }, bad[2] = { false, false };
    for (const auto& f : frames)
        for (int c = 0; c < 2; ++c)
        {
            const double x = c == 0 ? f.left : f.right;
            // bad records any non-finite sample, and it alone decides whether the cross-channel
            // rerun below takes place.
            bad[c] = bad[c] || ! std::isfinite (x);
            tame[c] = tame[c] && (! std::isfinite (x) || std::fabs (x) <= headroom);
        }

    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& f = frames[i];
        check (equivalent (out.left[i], expected.left[i]), "CDSP left differs from the reference", (long) i);
        check (equivalent (out.right[i], expected.right[i]), "CDSP right differs from the reference", (long) i);

        for (int c = 0; c < 2; ++c)
        {
            const double x = c == 0 ? f.left : f.right;
            const double y = c == 0 ? out.left[i] : out.right[i];
            // A skipped frame must come back with its exact bits, NaN payloads included, not
            // merely an equivalent value.
            if (f.skip)
                check (sameBits (x, y), "a skipped frame was written", (long) i);
            else if (! std::isfinite (x))
                check (! std::isfinite (y), "a non-finite sample vanished from its own frame", (long) i);
            else if (tame[c])
                check (std::isfinite (y), "finite input gave non-finite output", (long) i);
        }
    }

    // The other channel does not notice a bad sample at all.
    auto identical = [] (const std::vector<double>& a, const std::vector<double>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (! sameBits (a[i], b[i]))
                return false;
        // Two lengths can only differ here if runCdsp returned vectors of another size.
        return a.size() == b.size();
    };
    if (bad[0])
        check (identical (runCdsp (frames, 0, driver).right, out.right), "a bad left sample changed the right channel");
    if (bad[1])
        check (identical (runCdsp (frames, 1, driver).left, out.left), "a bad right sample changed the left channel");
}

//==============================================================================
// The processor, block by block.

struct Step
{
    // block carries audio; amount and enable carry a value for the parameter; layout toggles mono
    // and stereo; prepare carries a new rate and announced size.
    enum Kind { block, amount, enable, layout, prepare } kind;
    int frames = 0;
    std::vector<float> left, right;
    float value = 0.0f;
    double rate = 0.0;
    int announced = 0;
};

float specialFloat (uint8_t which)
{
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                             -0.0f, 1.0e-8f, 9.99e-9f, 1.0e37f };
    return values[which % std::size (values)];
}

std::vector<Step> readSteps (FuzzInput& in, double& rate, int& announced, bool& mono)
{
    // Mono is chosen by one start byte in eight.
    mono = (in.byte() & 7) == 0;
    rate = pickRate (in);
    // The announced block size is 1 to 8192 frames.
    announced = 1 + in.u16() % 8192;

    std::vector<Step> steps;
    long total = 0;
    // Stops at 1024 steps or at maxFrames frames in all, whichever comes first, so control steps
    // without audio are bounded as well.
    while (! in.exhausted() && total < maxFrames && steps.size() < 1024)
    {
        const uint8_t op = in.byte();
        Step s;
        switch (op & 7)
        {
            case 0: case 1: case 2: case 3:
            {
                s.kind = Step::block;
                const uint8_t size = in.byte();
                switch (size & 3)
                {
                    // Bits 0 to 1 of size pick the length: exactly the announced size; 1 to the
                    // announced size; larger than announced; or 0 to 3 frames from bits 6 to 7.
                    case 0:  s.frames = announced; break;
                    case 1:  s.frames = 1 + in.u16() % announced; break;
                    // With announced 100, this gives 101 to 300 frames.
                    case 2:  s.frames = announced + 1 + in.u16() % (2 * announced); break;  // more than announced
                    default: s.frames = size >> 6; break;                                      // 0 to 3
                }
                // Cut to what is left of the total, which can make a block empty.
                s.frames = (int) std::min<long> (s.frames, maxFrames - total);
                total += s.frames;
                s.left.resize ((size_t) s.frames);
                s.right.resize ((size_t) s.frames);

                // Bit 2 chooses between independent samples and a generated run. Doubles above the
                // float range become infinities when converted.
                if ((size & 4) != 0)
                {
                    for (int i = 0; i < s.frames; ++i)
                    {
                        s.left[(size_t) i] = (float) sampleValue (in);
                        s.right[(size_t) i] = (float) sampleValue (in);
                    }
                }
                else
                {
                    Generator g (in);
                    for (int i = 0; i < s.frames; ++i)
                    {
                        s.left[(size_t) i] = (float) g.next (0);
                        s.right[(size_t) i] = (float) g.next (1);
                    }
                }

                // A few odd samples dropped into the block.
                const int odd = s.frames > 0 ? in.byte() % 4 : 0;
                for (int k = 0; k < odd; ++k)
                {
                    const uint8_t where = in.byte();
                    // The low bit of where picks the channel and the rest picks the special value,
                    // e.g. where 5 puts specialFloat(2), -infinity, on the right channel.
                    auto& channel = (where & 1) != 0 ? s.right : s.left;
                    channel[(size_t) (in.u16() % s.frames)] = specialFloat (where >> 1);
                }
                break;
            }
            // A normalised value from 0 to 1, applied through setValueNotifyingHost in
            // runProcessor.
            case 4: s.kind = Step::amount; s.value = (float) in.u16() / 65535.0f; break;
            // Any odd byte switches the processor on; any even byte switches it off.
            case 5: s.kind = Step::enable; s.value = (in.byte() & 1) != 0 ? 1.0f : 0.0f; break;
            case 6: s.kind = Step::layout; break;
            default:
                s.kind = Step::prepare;
                s.rate = pickRate (in);
                s.announced = 1 + in.u16() % 8192;
                break;
        }
        steps.push_back (std::move (s));
    }
    return steps;
}

juce::AudioProcessor::BusesLayout layoutFor (bool mono)
{
    // The input and output buses always get the same set.
    const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (set);
    l.outputBuses.add (set);
    return l;
}

struct BlockResult
{
    std::vector<float> samples;  // channel after channel
    float amount;                // what the parameter held during the block
};

// Runs the steps through a fresh processor and returns every block's output. cleanChannel 0
// or 1 replaces that channel's non-finite samples by zero.
std::vector<BlockResult> runProcessor (const std::vector<Step>& steps, double rate, int announced,
                                              bool mono, int cleanChannel)
{
    TavimoreAudioProcessor p;
    // The layout is set only for a mono start; a stereo start keeps the processor's own default
    // layout.
    if (mono)
        check (p.setBusesLayout (layoutFor (true)), "mono layout refused");
    // The rate and block size are announced before prepareToPlay, as a host does.
    p.setRateAndBufferSizeDetails (rate, announced);
    p.prepareToPlay (rate, announced);

    juce::MidiBuffer midi;
    std::vector<BlockResult> outputs;
    for (const auto& s : steps)
    {
        switch (s.kind)
        {
            case Step::block:
            {
                const int channels = mono ? 1 : 2;
                // A fresh buffer for each block, sized to the step, which may hold more frames
                // than announced.
                juce::AudioBuffer<float> buffer (channels, s.frames);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < s.frames; ++i)
                    {
                        // In mono only the left samples are used.
                        float x = (c == 0 ? s.left : s.right)[(size_t) i];
                        if (c == cleanChannel && ! std::isfinite (x))
                            x = 0.0f;
                        buffer.setSample (c, i, x);
                    }
                // Read before processBlock and recorded, so the reference later uses the value the
                // processor held during the block. The amount steps therefore need no model of
                // their own.
                const float amount = p.dbMain->get();
                check (! std::isnan (amount) && amount >= 0.0f && amount <= 1.0f, "amount left its range");
                p.processBlock (buffer, midi);
                BlockResult result { {}, amount };
                for (int c = 0; c < channels; ++c)
                    result.samples.insert (result.samples.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + s.frames);
                outputs.push_back (std::move (result));
                break;
            }
            case Step::amount: p.dbMain->setValueNotifyingHost (s.value); break;
            case Step::enable: p.dbEnable->setValueNotifyingHost (s.value); break;
            case Step::layout:
                mono = ! mono;
                check (p.setBusesLayout (layoutFor (mono)), "layout refused");
                break;
            case Step::prepare:
                // Resources are released before the new rate and announced size, as a host does
                // when it changes them.
                p.releaseResources();
                p.setRateAndBufferSizeDetails (s.rate, s.announced);
                p.prepareToPlay (s.rate, s.announced);
                break;
        }
    }
    return outputs;
}

void checkProcessor (FuzzInput& in)
{
    double rate;
    int announced;
    bool mono;
    const auto steps = readSteps (in, rate, announced, mono);
    const auto outputs = runProcessor (steps, rate, announced, mono, -1);

    // What the processor must have produced: the reference on every frame of a switched-on
    // stereo block, the input untouched otherwise.
    bool tame[2] = { true, true }, bad[2] = { false, false };
    for (const auto& s : steps)
        for (int c = 0; c < 2; ++c)
            for (float x : c == 0 ? s.left : s.right)
            {
                bad[c] = bad[c] || ! std::isfinite (x);
                tame[c] = tame[c] && (! std::isfinite (x) || std::fabs (x) <= floatHeadroom);
            }

    auto ref = std::make_unique<ReferenceWidener> (rate);
    // The model starts switched on, the same state in which runProcessor leaves the processor
    // after construction.
    bool enabled = true, isMono = mono;
    size_t blockIndex = 0;
    for (const auto& s : steps)
    {
        switch (s.kind)
        {
            case Step::amount: break;
            case Step::enable: enabled = s.value != 0.0f; break;
            case Step::layout: isMono = ! isMono; break;
            // Each prepare step gets a fresh reference at the new rate, so nothing carries over
            // from before.
            case Step::prepare: ref = std::make_unique<ReferenceWidener> (s.rate); break;
            case Step::block:
            {
                const auto& out = outputs[blockIndex].samples;
                const float amount = outputs[blockIndex].amount;
                ++blockIndex;
                const int channels = isMono ? 1 : 2;
                check ((int) out.size() == channels * s.frames, "block changed size");
                for (int i = 0; i < s.frames; ++i)
                {
                    const float x[2] = { s.left[(size_t) i], s.right[(size_t) i] };
                    float expected[2] = { x[0], x[1] };
                    // The reference is fed only on switched-on stereo blocks, so its memories
                    // stand still through blocks that are switched off or mono, and pick up where
                    // they left off afterwards.
                    if (enabled && ! isMono)
                    {
                        double l, r;
                        ref->frame ((double) x[0], (double) x[1], (double) amount, l, r);
                        // Computed in double and rounded to float, because the processor's buffer
                        // is float.
                        expected[0] = (float) l;
                        expected[1] = (float) r;
                    }
                    for (int c = 0; c < channels; ++c)
                    {
                        const float y = out[(size_t) (c * s.frames + i)];
                        check (equivalent (y, expected[c]), "processor differs from the reference", (long) i);
                        // Checked against the original input, so an infinity added by the float
                        // conversion also counts as a bad sample.
                        if (! std::isfinite (x[c]))
                            check (! std::isfinite (y), "a non-finite sample vanished from its own frame", (long) i);
                        else if (tame[c])
                            check (std::isfinite (y), "finite input gave non-finite output", (long) i);
                    }
                }
                break;
            }
        }
    }

    // The other channel does not notice a bad sample at all.
    for (int c = 0; c < 2; ++c)
    {
        if (! bad[c])
            continue;
        const auto clean = runProcessor (steps, rate, announced, mono, c);
        size_t b = 0;
        // The layout is followed in the same way as in runProcessor, so each block is known to be
        // mono or stereo.
        bool blockMono = mono;
        for (const auto& s : steps)
        {
            if (s.kind == Step::layout)
                blockMono = ! blockMono;
            if (s.kind != Step::block)
                continue;
            const auto& a = outputs[b].samples;
            // Both runs read the same steps, so their lists of blocks line up index by index.
            const auto& z = clean[b].samples;
            ++b;
            // A mono block has no other channel to compare.
            if (blockMono)
                continue;
            const int other = 1 - c;
            for (int i = 0; i < s.frames; ++i)
                check (sameBits (a[(size_t) (other * s.frames + i)], z[(size_t) (other * s.frames + i)]),
                       "a bad sample changed the other channel", (long) i);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzInput in (data, size);
    const uint8_t how = in.byte();
    // Bit 0 of the first byte picks the path; checkCdsp reads its other bits as well.
    if ((how & 1) == 0)
        checkCdsp (in, how);
    else
        checkProcessor (in);
    return 0;
}
