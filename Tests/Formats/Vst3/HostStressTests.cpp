// The built bundle loaded and unloaded a hundred times, as a host does when a project is
// reopened again and again: each time audio runs on its own thread while the editor opens and
// closes and an update check is left pending.
#include "HostSupport.h"
#include "LocalHttpServer.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{

std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::String error;
    auto instance = HostSupport::loadVst3 (juce::File (TAVIMORE_VST3_BUNDLE), 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// A bound against hangs only: a wait ends as soon as what it waits for has happened, so a
// loaded machine only makes it take longer.
constexpr juce::uint32 hangGuardMs = 60000;

struct ScopedVariable
{
    ScopedVariable (const char* n, const std::string& value) : name (n) { setenv (name, value.c_str(), 1); }
    ~ScopedVariable() { unsetenv (name); }
    const char* name;
};

} // namespace

TEST (Vst3Stress, HundredLoadsEachWithAudioAnEditorAndAPendingCheck)
{
    constexpr int rounds = 100;
    LocalHttpServer server (LocalHttpServer::Mode::stallUntilReleased);
    ScopedVariable aim ("TAVIMORE_TEST_UPDATE_SERVER", server.address());

    for (int round = 0; round < rounds; ++round)
    {
        auto instance = loadBundle();
        ASSERT_NE (instance, nullptr);
        instance->getParameters()[1]->setValueNotifyingHost (0.7f);
        instance->prepareToPlay (48000.0, 512);

        std::atomic<bool> stop { false };
        std::atomic<int> nonFinite { 0 };
        std::thread audio ([&]
        {
            std::mt19937 rng ((unsigned) round);
            std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int block = 0; block < 20 || ! stop.load(); ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (c, i, dist (rng));
                instance->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        if (! std::isfinite (buffer.getSample (c, i)))
                            ++nonFinite;
            }
        });

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Until the check's request arrives; the bound is against hangs only (see hangGuardMs).
        const auto deadline = juce::Time::getMillisecondCounter() + hangGuardMs;
        while (server.requestsSeen() < round + 1 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (server.requestsSeen(), round + 1) << round;
        // The check waits for the server, which never answers. (It would also end by itself
        // after 3 s without an answer, the plug-in's time-out; the count is taken as soon as the
        // request has arrived.)
        EXPECT_EQ (threadsNamed ("tavimore-update"), 1) << round;
        editor.reset();

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        instance->setStateInformation (state.getData(), (int) state.getSize());

        stop = true;
        audio.join();
        instance->releaseResources();
        EXPECT_EQ (nonFinite.load(), 0) << round;

        instance.reset();
        EXPECT_EQ (threadsNamed ("tavimore-update"), 0) << round;
    }
    EXPECT_EQ (server.answersSent(), 0);
}
