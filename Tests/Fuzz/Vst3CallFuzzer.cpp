// Host call sequences on the built VST3, through its bare interfaces (factory, component,
// audio processor, edit controller), as DAWs drive it.
//
// Each input is one episode: a new instance on the loaded module, a list of host calls with
// their arguments read from the input (FuzzInput: past its end every read is zero, which ends
// the list), the instance released.
//
// The calls, in the orders a host may make them:
//  - setupProcessing: rate 8 kHz to 768 kHz, maximum block 1 to 8192, 32- or 64-bit samples,
//    realtime or offline. Only while inactive; the first comes before the first activation.
//  - setBusArrangements: stereo, mono, mismatched, 5.1, or no buses; activateBus on the audio
//    input or output, on or off (both are on from the start, as hosts set them). Only while
//    inactive.
//  - setActive, setProcessing: toggled in any order (setProcessing only while active).
//  - process while active: audio (up to the announced maximum block, both buses with the
//    arrangement's channels, outputs separate or on the inputs' memory) only while processing;
//    0 samples without buffers at any time, to flush parameter changes.
//  - parameter changes with a block: Enable, HPF and the wrapper's Bypass, 1 to 4 points each at
//    any offsets in the block, in any order, with values inside and outside [0, 1].
//  - getState, then setState with that state, or with it damaged (bytes changed, cut short or
//    added to), then setComponentState on the controller: between blocks, in any state.
// Left out as the host's fault: calls on an instance not initialised or already released;
// process while inactive; buffers shorter than the block or fewer channels than the
// arrangement; setupProcessing or setBusArrangements while active; blocks over the announced
// maximum; parameter values that are not finite numbers.
//
// What must hold:
//  - After every process call with audio, each output sample equals, bit for bit, a plain
//    reference (ReferenceWidener) fed the same input with the parameter values in effect. A
//    queue's last point applies to the whole block, from its start (the framework's rule).
//    Enable is on from 0.5 up, and Bypass likewise; the amount is clamped to [0, 1] and
//    snapped to its steps of 0.001. Switched off, bypassed, or with the mono arrangement, the
//    output is the input and the signal path's memories stand still. An input bus switched off
//    is silence; an output bus switched off is not read. Each activation starts the signal
//    path afresh at the set-up's rate.
//  - An arrangement other than mono or stereo on both sides, and 64-bit samples, are refused
//    and change nothing.
//  - A setState of the instance's own state recalls every parameter exactly. After a damaged
//    one the instance keeps or takes some values, all valid (read back through getState).
//  - No allocation inside process (counted where the allocation counter works: not under
//    the sanitizers).
//  - And throughout: no crash, no hang, no leak, nothing out of bounds (the sanitizers).
#include "AllocationCounter.h"
#include "BareVst3.h"
#include "FuzzInput.h"
#include "ReferenceWidener.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
constexpr const char* target = "vst3-calls";

constexpr double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 64000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 768000.0, 37800.0 };
constexpr int32 blockSizes[] = { 1, 2, 3, 16, 31, 64, 100, 128, 256, 441, 512, 1024, 2048, 4096, 4097, 8192 };
constexpr int maxFrames = 8192;

struct Parameters
{
    bool enable = true;
    float amount = 0.0f;
    bool bypass = false;
};

// The amount parameter's value for a normalised value: clamped, then snapped to its steps.
float amountFor (float normalised)
{
    const float clamped = normalised < 0.0f ? 0.0f : (normalised > 1.0f ? 1.0f : normalised);
    const float snapped = 0.001f * std::floor (clamped / 0.001f + 0.5f);
    return snapped <= 0.0f ? 0.0f : (snapped >= 1.0f ? 1.0f : snapped);
}

bool sameSample (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof a) == 0;
}

// The value after `key` (key="...") in a state's text, as a number.
bool attribute (const std::vector<uint8_t>& state, const std::string& key, double& value)
{
    const std::string text (state.begin(), state.end());
    const auto at = text.find (key + "=\"");
    if (at == std::string::npos)
        return false;
    value = std::strtod (text.c_str() + at + key.size() + 2, nullptr);
    return true;
}

// The parameters a state holds: the processor's two in its text, Bypass in the framework's
// private data at the end (a name, then a boolean's length and marker: 2 true, 3 false).
bool parametersIn (const std::vector<uint8_t>& state, Parameters& p)
{
    double enable = 0.0, amount = 0.0;
    if (! attribute (state, "dbEnable", enable) || ! attribute (state, "dbMain", amount))
        return false;
    const std::string text (state.begin(), state.end());
    const std::string bypassName ("Bypass\0", 7);
    const auto at = text.rfind (bypassName);
    if (at == std::string::npos || at + bypassName.size() + 2 >= text.size())
        return false;
    const auto marker = (uint8_t) text[at + bypassName.size() + 2];
    if (marker != 2 && marker != 3)
        return false;
    p = { enable != 0.0, (float) amount, marker == 2 };
    return true;
}

struct Ids
{
    Vst::ParamID enable = 0, amount = 0, bypass = 0;
};

Ids parameterIds (Vst::IEditController& controller)
{
    Ids ids;
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) != kResultOk)
            continue;
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            ids.bypass = info.id;
        else if (info.stepCount == 1)
            ids.enable = info.id;
        else
            ids.amount = info.id;
    }
    return ids;
}

// A repeatable generator for the test signals.
struct Noise
{
    uint64_t s;
    float next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (float) ((double) (s >> 11) / (double) (1ull << 52) - 1.0);
    }
};

class Episode
{
public:
    Episode (BareVst3::Module& module, FuzzInput& in) : input (in), instance (module)
    {
        if (! instance.ok())
            fuzzFailure (target, "no instance");
        ids = parameterIds (*instance.controller);
        for (auto direction : { Vst::kInput, Vst::kOutput })
            if (instance.component->activateBus (Vst::kAudio, direction, 0, true) != kResultTrue)
                fuzzFailure (target, "a main bus cannot be switched on");
        for (auto& channel : inputs)
            channel.resize (maxFrames);
        for (auto& channel : outputs)
            channel.resize (maxFrames);
    }

    void run()
    {
        for (int call = 0; call < 200 && ! input.exhausted(); ++call)
        {
            switch (input.byte() % 9)
            {
                case 8: activateBus(); break;
                case 0: setupProcessing(); break;
                case 1: setBusArrangements(); break;
                case 2: setActive(); break;
                case 3: setProcessing(); break;
                case 4:
                case 5: process(); break;
                case 6: flush(); break;
                case 7: state(); break;
            }
        }
        if (active)
        {
            if (processing)
                instance.processor->setProcessing (false);
            instance.component->setActive (false);
        }
    }

private:
    void setupProcessing()
    {
        if (active)
            return;
        const uint8_t choice = input.byte();
        Vst::ProcessSetup setup {};
        setup.processMode = (choice & 1) ? Vst::kOffline : Vst::kRealtime;
        setup.symbolicSampleSize = (choice & 0x0e) == 0x0e ? Vst::kSample64 : Vst::kSample32;
        setup.sampleRate = rates[input.byte() % std::size (rates)];
        setup.maxSamplesPerBlock = blockSizes[input.byte() % std::size (blockSizes)];

        const auto result = instance.processor->setupProcessing (setup);
        if (setup.symbolicSampleSize == Vst::kSample64)
        {
            if (result == kResultTrue)
                fuzzFailure (target, "64-bit samples accepted");
            return;
        }
        if (result != kResultTrue)
            fuzzFailure (target, "setupProcessing refused");
        rate = setup.sampleRate;
        maxBlock = setup.maxSamplesPerBlock;
        setUp = true;
    }

    void setBusArrangements()
    {
        if (active)
            return;
        constexpr Vst::SpeakerArrangement kinds[] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono,
                                                      Vst::SpeakerArr::k51 };
        const uint8_t choice = input.byte();
        Vst::SpeakerArrangement in = kinds[(choice & 3) % 3];
        Vst::SpeakerArrangement out = kinds[((choice >> 2) & 3) % 3];
        const int32 buses = (choice & 0x10) ? 0 : 1;

        const auto result = instance.processor->setBusArrangements (&in, buses, &out, buses);
        const bool supported = buses == 1 && in == out && (in == Vst::SpeakerArr::kStereo || in == Vst::SpeakerArr::kMono);
        if ((result == kResultTrue) != supported)
            fuzzFailure (target, supported ? "a supported arrangement refused" : "an unsupported arrangement accepted");

        // Refused, the plug-in stays on, or moves to, an arrangement it supports (the host asks
        // which, and follows it); accepted, it takes the one asked for.
        Vst::SpeakerArrangement nowIn = 0, nowOut = 0;
        if (instance.processor->getBusArrangement (Vst::kInput, 0, nowIn) != kResultTrue
            || instance.processor->getBusArrangement (Vst::kOutput, 0, nowOut) != kResultTrue
            || nowIn != nowOut || (nowIn != Vst::SpeakerArr::kStereo && nowIn != Vst::SpeakerArr::kMono))
            fuzzFailure (target, "the plug-in is on an arrangement it does not support");
        if (supported && nowIn != in)
            fuzzFailure (target, "an accepted arrangement was not taken");
        channels = nowIn == Vst::SpeakerArr::kStereo ? 2 : 1;
    }

    void activateBus()
    {
        if (active)
            return;
        const uint8_t choice = input.byte();
        const bool on = (choice & 2) != 0;
        const auto direction = (choice & 1) ? Vst::kOutput : Vst::kInput;
        if (instance.component->activateBus (Vst::kAudio, direction, 0, on) != kResultTrue)
            fuzzFailure (target, "activateBus refused");
        (direction == Vst::kInput ? inputOn : outputOn) = on;
    }

    void setActive()
    {
        if (! setUp)
            return;
        if (active && processing)
        {
            instance.processor->setProcessing (false);
            processing = false;
        }
        active = ! active;
        instance.component->setActive (active);
        if (active)
            reference = std::make_unique<ReferenceWidener> (rate);
    }

    void setProcessing()
    {
        if (! active)
            return;
        processing = ! processing;
        instance.processor->setProcessing (processing);
    }

    // Up to four points for each of up to three parameters, values in and out of range.
    void queueChanges (int32 frames)
    {
        changes.clear();
        const uint8_t which = input.byte();
        const Vst::ParamID idList[] = { ids.enable, ids.amount, ids.bypass };
        for (int p = 0; p < 3; ++p)
        {
            if ((which & (1 << p)) == 0)
                continue;
            int32 index = 0;
            auto* queue = changes.addParameterData (idList[p], index);
            const int points = 1 + input.byte() % 4;
            double last = 0.0;
            for (int i = 0; i < points; ++i)
            {
                const int32 offset = frames > 0 ? (int32) (input.u16() % (uint32_t) frames) : 0;
                const uint8_t kind = input.byte();
                if (kind < 200)
                    last = kind / 199.0;
                else if (kind < 230)
                    last = (double) (int16_t) input.u16() / 8192.0;
                else if (kind < 250)
                    last = (double) input.u16() / 65535.0;
                else
                    last = kind & 1 ? 1.0 + 1e-9 : -1e-9;
                int32 pointIndex = 0;
                queue->addPoint (offset, last, pointIndex);
            }
            // The framework applies a queue's last point to the whole block.
            const auto value = (float) last;
            if (p == 0)
                expected.enable = value >= 0.5f;
            else if (p == 1)
                expected.amount = amountFor (value);
            else
                expected.bypass = value >= 0.5f;
        }
    }

    void fillInput (int32 frames)
    {
        Noise noise { input.u64() | 1 };
        const uint8_t kind = input.byte();
        const float gain = kind < 128 ? (float) std::ldexp (1.0, -(int) (input.byte() % 40)) : 4.0f;
        for (int c = 0; c < channels; ++c)
            for (int32 i = 0; i < frames; ++i)
                inputs[(size_t) c][(size_t) i] = (kind & 7) == 0 ? 0.0f : gain * noise.next();

        // A few special values where the input says.
        constexpr float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                                       1.0e-8f, -1.0e-8f, std::numeric_limits<float>::max(), -0.0f };
        for (int n = input.byte() % 4; n > 0 && frames > 0; --n)
        {
            const int c = input.byte() % channels;
            const auto at = (size_t) (input.u16() % (uint32_t) frames);
            inputs[(size_t) c][at] = specials[input.byte() % std::size (specials)];
        }
    }

    void process()
    {
        if (! active || ! processing)
            return;
        const int32 frames = (int32) (input.u16() % (uint32_t) (maxBlock + 1));
        const bool inPlace = (input.byte() & 1) != 0;
        queueChanges (frames);
        fillInput (frames);

        float* in[2] = { inputs[0].data(), inputs[1].data() };
        float* out[2] = { outputs[0].data(), outputs[1].data() };
        for (int c = 0; c < channels; ++c)
        {
            if (inPlace)
                out[c] = in[c];
            else
                std::fill (outputs[(size_t) c].begin(), outputs[(size_t) c].begin() + frames, 12345.0f);
        }
        // The input as the plug-in gets it, for the reference: in place, the plug-in writes
        // over it; an input bus switched off is silence.
        for (int c = 0; c < channels; ++c)
        {
            given[(size_t) c].assign (inputs[(size_t) c].begin(), inputs[(size_t) c].begin() + frames);
            if (! inputOn)
                std::fill (given[(size_t) c].begin(), given[(size_t) c].end(), 0.0f);
        }

        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = channels;
        inBus.channelBuffers32 = in;
        outBus.numChannels = channels;
        outBus.channelBuffers32 = out;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;

        long allocations = 0;
        tresult result;
        {
            AllocationCounter::Scope scope;
            result = instance.processor->process (data);
            allocations = scope.count();
        }
        if (result != kResultTrue)
            fuzzFailure (target, "process failed");
        if (AllocationCounter::isAvailable() && allocations != 0)
            fuzzFailure (target, "process allocated", allocations);

        check (frames, out);
    }

    void check (int32 frames, float* const* out)
    {
        const bool widening = channels == 2 && expected.enable && ! expected.bypass;
        for (int32 i = 0; i < frames; ++i)
        {
            float want[2] = { given[0][(size_t) i], channels == 2 ? given[1][(size_t) i] : 0.0f };
            if (widening)
            {
                double l = 0.0, r = 0.0;
                reference->frame (want[0], want[1], expected.amount, l, r);
                want[0] = (float) l;
                want[1] = (float) r;
            }
            for (int c = 0; c < channels && outputOn; ++c)
                if (! sameSample (out[c][i], want[c]))
                    fuzzFailure (target, widening ? "output differs from the reference" : "output is not the input", i);
        }
    }

    void flush()
    {
        if (! active)
            return;
        queueChanges (0);
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.inputParameterChanges = &changes;
        if (instance.processor->process (data) != kResultTrue)
            fuzzFailure (target, "a parameter flush failed");
    }

    void state()
    {
        auto saved = instance.state();
        Parameters inSaved;
        if (! parametersIn (saved, inSaved))
            fuzzFailure (target, "getState gave no parameters");
        if (inSaved.enable != expected.enable || inSaved.amount != expected.amount || inSaved.bypass != expected.bypass)
            fuzzFailure (target, "getState does not hold the parameters in effect");

        const uint8_t how = input.byte();
        const bool damaged = (how & 3) == 3;

        // Other values in effect, so that a recall shows.
        if ((how & 4) != 0)
            flush();

        if (damaged)
        {
            const uint8_t kind = input.byte() % 3;
            if (kind == 0)
                for (int n = 1 + input.byte() % 4; n > 0; --n)
                    saved[input.u16() % saved.size()] ^= (uint8_t) (1 + input.byte() % 255);
            else if (kind == 1)
                saved.resize (input.u16() % saved.size());
            else
                for (int n = input.byte() % 64; n > 0; --n)
                    saved.push_back (input.byte());
        }

        BareVst3::MemoryStream stream (saved);
        instance.component->setState (&stream);
        stream.position = 0;
        instance.controller->setComponentState (&stream);

        Parameters now;
        if (! parametersIn (instance.state(), now))
            fuzzFailure (target, "getState after setState gave no parameters");
        if (! damaged && (now.enable != inSaved.enable || now.amount != inSaved.amount || now.bypass != inSaved.bypass))
            fuzzFailure (target, "a saved state was not recalled exactly");
        if (! (now.amount == amountFor (now.amount)))
            fuzzFailure (target, "a state left an amount outside its steps");
        expected = now;
    }

    FuzzInput& input;
    BareVst3::Instance instance;
    Ids ids;
    BareVst3::ParameterChanges changes;
    Parameters expected;
    std::unique_ptr<ReferenceWidener> reference;
    std::array<std::vector<float>, 2> inputs, outputs, given;
    double rate = 44100.0;
    int32 maxBlock = 1;
    int channels = 2;
    bool setUp = false, active = false, processing = false, inputOn = true, outputOn = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Loaded once, as a host keeps a module while instances come and go.
    static BareVst3::Module module { TAVIMORE_PLUGIN_BINARY };
    FuzzInput input (data, size);
    Episode episode (module, input);
    episode.run();
    return 0;
}
