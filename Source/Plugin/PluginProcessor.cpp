#include "PluginProcessor.h"

#include "EditorHooks.h"
#include "StateBlock.h"

#include <cmath>

namespace
{
    const char* const stateTag = "MYPLUGINSETTINGS";

    // The editors' update checks outlive them; the last instance to go stops them, so no
    // thread of the plug-in is left when the host unloads the module.
    std::atomic<int> liveInstances { 0 };

    // The framework's reading of a number, safe for exponents of any length.
    double readNumber (const juce::String& text)
    {
        return juce::String (StateBlock::withBoundedExponent (text.toStdString())).getDoubleValue();
    }

    // Runs the signal core over a stereo block in place. The amount is read once per frame, in
    // frame order, a short run of frames ahead of the signal loop; a change from another thread
    // still takes effect from one frame on.
    template <typename Sample>
    void widen (CDSP& dsp, const juce::AudioParameterFloat& amountParameter,
                const Sample* inLeft, const Sample* inRight, Sample* outLeft, Sample* outRight,
                int numSamples, double fs)
    {
        constexpr int run = 64;
        float amounts[run];

        for (int start = 0; start < numSamples; start += run)
        {
            const int n = juce::jmin (run, numSamples - start);

            for (int i = 0; i < n; ++i)
                amounts[i] = amountParameter.get();

            dsp.ProcessBlock (inLeft + start, inRight + start, outLeft + start, outRight + start, amounts, n, fs);
        }
    }
}

TavimoreAudioProcessor::TavimoreAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      tailSeconds (tailSecondsFor (44100.0))
{
    ++liveInstances;
    isMonoTrack.store (false, std::memory_order_relaxed);
    dsp = std::make_unique<CDSP>();

    dbEnable = new juce::AudioParameterBool (juce::ParameterID { "dbEnable", 0 }, "Enable", true);
    addParameter (dbEnable);

    // Built with the framework's default step of 0.01, which fixes the text at two decimals;
    // the finer step replaces it before registration.
    dbMain = new juce::AudioParameterFloat (juce::ParameterID { "dbMain", 0 }, "HPF", 0.0f, 1.0f, 0.0f);
    dbMain->range = juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.0f, false);
    addParameter (dbMain);
}

TavimoreAudioProcessor::~TavimoreAudioProcessor()
{
    if (--liveInstances == 0)
        EditorHooks::lastProcessorGone();
}

const juce::String TavimoreAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

double TavimoreAudioProcessor::tailSecondsFor (double sampleRate)
{
    constexpr double cutoffHz = 128.0;
    constexpr double q = 0.8;
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    // The high-pass envelope falls by a factor e every q / (pi f0) seconds; full scale to 1e-8.
    const double ringDown = std::log (1.0 / CDSP::flushThreshold) * q / (juce::MathConstants<double>::pi * cutoffHz);
    return (double) CDSP::delayLengthFor (rate) / rate + ringDown;
}

void TavimoreAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    dsp->Prepare (sampleRate);

    const int channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    doubleBuffer.setSize (channels, juce::jmax (1, maximumExpectedSamplesPerBlock));
    tailSeconds.store (tailSecondsFor (sampleRate));
}

void TavimoreAudioProcessor::releaseResources() {}

void TavimoreAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A stereo block with the effect on skips the double copy: the signal core widens each
    // sample to double and rounds the result back to float, exactly as the copies would.
    if (buffer.getNumChannels() == 2 && getTotalNumInputChannels() == 2 && getTotalNumOutputChannels() == 2
        && getBusCount (true) > 0 && getChannelCountOfBus (true, 0) == 2 && dbEnable->get())
    {
        const bool cleared = buffer.hasBeenCleared();
        float* const left = buffer.getWritePointer (0);
        float* const right = buffer.getWritePointer (1);
        const int numSamples = buffer.getNumSamples();

        // The copy reads a block marked as cleared as zeros, whatever its memory holds.
        if (cleared)
        {
            juce::FloatVectorOperations::clear (left, numSamples);
            juce::FloatVectorOperations::clear (right, numSamples);
        }

        isMonoTrack.store (false, std::memory_order_relaxed);
        const double fs = getSampleRate();
        dsp->CalcCoefficients (fs);
        widen (*dsp, *dbMain, left, right, left, right, numSamples, fs);
        return;
    }

    // Grows only when a host sends a larger block than it announced.
    doubleBuffer.makeCopyOf (buffer, true);
    processBlock (doubleBuffer, midi);
    buffer.makeCopyOf (doubleBuffer, true);
}

void TavimoreAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const int numInputChannels = getTotalNumInputChannels();
    const int numOutputChannels = getTotalNumOutputChannels();
    const int numSamples = buffer.getNumSamples();

    auto channel = [&buffer] (int index) -> double*
    {
        return index < buffer.getNumChannels() ? buffer.getWritePointer (index) : nullptr;
    };

    const int mainInputChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    double* const inLeftChannel = mainInputChannels > 0 ? channel (0) : nullptr;
    double* const inRightCandidate = mainInputChannels > 1 ? channel (1) : nullptr;

    const double fs = getSampleRate();

    for (int i = numInputChannels; i < numOutputChannels; ++i)
        if (i < buffer.getNumChannels())
            buffer.clear (i, 0, numSamples);

    bool mono = false;
    double* const inLeft = inLeftChannel;
    double* const outLeft = inLeftChannel;
    double* const inRight = numInputChannels >= 2 ? inRightCandidate : inLeftChannel;
    double* outRight = inLeftChannel;

    if (numOutputChannels >= 2)
        outRight = inRightCandidate;
    else
        mono = true;

    isMonoTrack.store (mono, std::memory_order_relaxed);

    dsp->CalcCoefficients (fs);

    if (! dbEnable->get())
        return;

    if (inLeft == nullptr || inRight == nullptr || outRight == nullptr || numSamples == 0)
        return;

    if (mono)
        return;

    widen (*dsp, *dbMain, inLeft, inRight, outLeft, outRight, numSamples, fs);
}

double TavimoreAudioProcessor::getTailLengthSeconds() const
{
    return tailSeconds.load();
}

bool TavimoreAudioProcessor::acceptsMidi() const  { return false; }
bool TavimoreAudioProcessor::producesMidi() const { return false; }
bool TavimoreAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TavimoreAudioProcessor::createEditor()
{
    return EditorHooks::create (*this);
}

bool TavimoreAudioProcessor::hasEditor() const
{
    return EditorHooks::exists();
}

int TavimoreAudioProcessor::getNumPrograms()                               { return 1; }
int TavimoreAudioProcessor::getCurrentProgram()                            { return 0; }
void TavimoreAudioProcessor::setCurrentProgram (int)                       {}
const juce::String TavimoreAudioProcessor::getProgramName (int)            { return {}; }
void TavimoreAudioProcessor::changeProgramName (int, const juce::String&)  {}

void TavimoreAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);
    xml.setAttribute ("dbEnable", dbEnable->get() ? "1" : "0");
    xml.setAttribute ("dbMain", (double) dbMain->get());
    copyXmlToBinary (xml, destData);
}

void TavimoreAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! StateBlock::isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return;

    if (xml->hasAttribute ("dbEnable"))
    {
        const double enable = readNumber (xml->getStringAttribute ("dbEnable"));
        *dbEnable = ! juce::exactlyEqual (enable, 0.0);
    }

    if (xml->hasAttribute ("dbMain"))
    {
        const auto amount = (float) readNumber (xml->getStringAttribute ("dbMain"));

        // A NaN would pass the range unclamped and reach the audio.
        if (! std::isnan (amount))
            *dbMain = amount;
    }
}

bool TavimoreAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();

    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == mainOutput;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TavimoreAudioProcessor();
}
