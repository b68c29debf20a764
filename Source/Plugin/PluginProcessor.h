#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "CDSP.h"

#include <atomic>
#include <memory>

class TavimoreAudioProcessor : public juce::AudioProcessor
{
public:
    TavimoreAudioProcessor();
    ~TavimoreAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // How long the effect keeps sounding after its input stops: the delay plus the time the
    // high-pass needs to ring down from full scale to the flush level.
    static double tailSecondsFor (double sampleRate);

    juce::AudioParameterBool* dbEnable = nullptr;
    juce::AudioParameterFloat* dbMain = nullptr;
    std::unique_ptr<CDSP> dsp;
    std::atomic<bool> isMonoTrack { false };

private:
    // Double-precision working copy of the host's block, sized in prepareToPlay so that the
    // audio thread does not allocate.
    juce::AudioBuffer<double> doubleBuffer;
    std::atomic<double> tailSeconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavimoreAudioProcessor)
};
