// Processors under load from several threads at once, every common rate and block size, and
// instances coming and going while their editors' update checks are pending. CI also runs
// these under ThreadSanitizer; the numbers of rounds are fixed, never time based.
#include "AmountSwitch.h"
#include "LocalHttpServer.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ReferenceWidener.h"
#include "UpdateCheck.h"
#include "ThreadCount.h"
#include "SampleCompare.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

using Buffer = juce::AudioBuffer<float>;

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

void fillNoise (Buffer& b, std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, dist (rng));
}

bool allFinite (const Buffer& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// The parameters' own invariants: the amount on its range and step, the switch on or off.
bool parametersValid (TavimoreAudioProcessor& p)
{
    const float amount = p.dbMain->get();
    const float enable = static_cast<juce::AudioProcessorParameter*> (p.dbEnable)->getValue();
    return ! std::isnan (amount) && amount >= 0.0f && amount <= 1.0f
           && sameBits (p.dbMain->range.snapToLegalValue (amount), amount)
           && (enable == 0.0f || enable == 1.0f);
}

juce::MemoryBlock stateOf (TavimoreAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

struct ScopedServerAddress
{
    explicit ScopedServerAddress (const std::string& address) { EXPECT_TRUE (UpdateCheck::setServerAddress (address)); }
    ~ScopedServerAddress() { UpdateCheck::setServerAddress ({}); }
};

template <typename Type>
Type* childOf (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
    return nullptr;
}

} // namespace

TEST (Stress, ProcessorsOnTheirOwnThreadsWhileStateParametersAndEditorsChange)
{
    constexpr int numProcessors = 3;
    constexpr int minBlocksPerProcessor = 4000;
    constexpr int stateRounds = 3000;
    constexpr int editorRounds = 25;
    constexpr int announcedBlock = 128;

    LocalHttpServer server (LocalHttpServer::Mode::answer, 202);
    ScopedServerAddress aim (server.address());

    std::vector<std::unique_ptr<TavimoreAudioProcessor>> processors;
    for (int i = 0; i < numProcessors; ++i)
    {
        processors.push_back (std::make_unique<TavimoreAudioProcessor>());
        const double rate = i == 0 ? 44100.0 : (i == 1 ? 48000.0 : 96000.0);
        processors.back()->setRateAndBufferSizeDetails (rate, announcedBlock);
        processors.back()->prepareToPlay (rate, announcedBlock);
    }

    std::atomic<bool> othersDone { false };
    std::atomic<int> nonFiniteBlocks { 0 };
    std::atomic<long> blocksDone { 0 };

    // Audio: each processor on its own thread, blocks of varying size, some larger than announced.
    std::vector<std::thread> audio;
    for (int i = 0; i < numProcessors; ++i)
        audio.emplace_back ([&, i]
        {
            auto& p = *processors[(size_t) i];
            std::mt19937 rng ((unsigned) (100 + i));
            const int sizes[] = { announcedBlock, 1, 37, announcedBlock, 2 * announcedBlock + 5, 64 };
            juce::MidiBuffer midi;
            for (int block = 0; block < minBlocksPerProcessor || ! othersDone.load(); ++block)
            {
                Buffer buffer (2, sizes[block % 6]);
                fillNoise (buffer, rng);
                p.processBlock (buffer, midi);
                if (! allFinite (buffer))
                    ++nonFiniteBlocks;
                ++blocksDone;
            }
        });

    // Host: saves and restores states across the processors, sets parameters inside gestures,
    // and hands over states that are odd or broken.
    std::atomic<int> invalidParameters { 0 };
    std::thread host ([&]
    {
        std::mt19937 rng (7);
        const char* amounts[] = { "0.5", "nan", "inf", "-inf", "1e309", "-0", "2", "0.0005", "x", "" };
        for (int round = 0; round < stateRounds; ++round)
        {
            auto& a = *processors[(size_t) (rng() % numProcessors)];
            auto& b = *processors[(size_t) (rng() % numProcessors)];
            switch (rng() % 6)
            {
                case 0: { const auto s = stateOf (a); b.setStateInformation (s.getData(), (int) s.getSize()); break; }
                case 1:
                    a.dbMain->beginChangeGesture();
                    a.dbMain->setValueNotifyingHost ((float) (rng() % 1001) / 1000.0f);
                    a.dbMain->endChangeGesture();
                    break;
                case 2: a.dbEnable->setValueNotifyingHost ((rng() & 1) != 0 ? 1.0f : 0.0f); break;
                case 3:
                {
                    const auto s = blockWithText ("<MYPLUGINSETTINGS dbEnable=\"" + std::to_string (rng() % 3)
                                                  + "\" dbMain=\"" + amounts[rng() % 10] + "\"/>");
                    a.setStateInformation (s.getData(), (int) s.getSize());
                    break;
                }
                case 4:
                {
                    std::vector<char> junk (rng() % 200);
                    for (auto& c : junk)
                        c = (char) rng();
                    a.setStateInformation (junk.data(), (int) junk.size());
                    break;
                }
                default: (void) a.getTailLengthSeconds(); break;
            }
            if (! parametersValid (a) || ! parametersValid (b))
                ++invalidParameters;
        }
    });

    // Message thread: editors open and close on every processor; the user moves the knob and
    // flips the switch while the host and the audio threads carry on.
    for (int round = 0; round < editorRounds; ++round)
    {
        for (auto& p : processors)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            pump (2);
            dynamic_cast<juce::Timer&> (*editor).timerCallback();
            if (auto* knob = childOf<juce::Slider> (*editor))
                knob->setValue ((double) ((round * 37) % 1000) / 1000.0, juce::sendNotificationSync);
            if (auto* button = childOf<juce::ToggleButton> (*editor))
                button->setToggleState (round % 3 != 0, juce::sendNotificationSync);
            pump (1);
            editor.reset();
        }
    }

    host.join();
    othersDone = true;
    for (auto& t : audio)
        t.join();

    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (invalidParameters.load(), 0);
    EXPECT_GE (blocksDone.load(), (long) numProcessors * minBlocksPerProcessor);

    // Whatever the traffic left behind saves and restores exactly.
    for (auto& p : processors)
    {
        EXPECT_TRUE (parametersValid (*p));
        const auto saved = stateOf (*p);
        TavimoreAudioProcessor fresh;
        fresh.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (fresh.dbEnable->get(), p->dbEnable->get());
        EXPECT_TRUE (sameBits (fresh.dbMain->get(), p->dbMain->get()));
        EXPECT_EQ (stateOf (fresh), saved);
    }

    processors.clear();
    EXPECT_EQ (UpdateCheck::pendingCount(), 0);
    EXPECT_EQ (updateThreads(), 0);
}

TEST (Stress, EveryCommonRateAndBlockSizeIncludingBlocksLargerThanAnnounced)
{
    const double rates[] = { 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 64000.0, 88200.0,
                             96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
    const int blockSizes[] = { 1, 2, 3, 16, 32, 64, 100, 128, 256, 441, 480, 512, 1000, 1024, 2048, 4096, 8192 };
    juce::MidiBuffer midi;
    std::mt19937 rng (3);
    long frames = 0;

    for (double rate : rates)
    {
        // One instance per rate, prepared again for every block size as hosts do.
        TavimoreAudioProcessor p;
        for (int announced : blockSizes)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (announced) + " frames");
            p.setRateAndBufferSizeDetails (rate, announced);
            p.prepareToPlay (rate, announced);
            p.dbMain->setValueNotifyingHost ((float) (rng() % 1001) / 1000.0f);
            const double amount = (double) p.dbMain->get();
            ReferenceWidener reference (rate);

            // The announced size, smaller ones, and larger ones the host did not announce.
            for (int n : { announced, 1, announced / 2 + 1, 2 * announced, 4 * announced + 3, announced })
            {
                Buffer buffer (2, n);
                fillNoise (buffer, rng);
                const Buffer input (buffer);
                p.processBlock (buffer, midi);
                frames += n;

                for (int i = 0; i < n; ++i)
                {
                    double l, r;
                    reference.frame (input.getSample (0, i), input.getSample (1, i), amount, l, r);
                    ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i))) << i;
                    ASSERT_TRUE (sameBits (buffer.getSample (0, i), (float) l)) << i;
                    ASSERT_TRUE (sameBits (buffer.getSample (1, i), (float) r)) << i;
                }
            }
            p.releaseResources();
        }
    }
    EXPECT_GT (frames, 0);
}

TEST (Stress, BlocksBeforeAnyPrepareAndAfterReleasePassFiniteAudio)
{
    // A host that processes without preparing first: no rate is known, so no coefficients can
    // be computed and the effect must not make anything worse than the dry signal.
    juce::MidiBuffer midi;
    std::mt19937 rng (5);
    TavimoreAudioProcessor p;
    p.dbMain->setValueNotifyingHost (1.0f);
    for (int n : { 1, 512, 8192, 3, 20000 })
    {
        Buffer buffer (2, n);
        fillNoise (buffer, rng);
        const Buffer input (buffer);
        p.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << n;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameBits (buffer.getSample (c, i), input.getSample (c, i))) << n << " " << c << " " << i;
    }

    p.setRateAndBufferSizeDetails (48000.0, 64);
    p.prepareToPlay (48000.0, 64);
    p.releaseResources();
    for (int n : { 64, 8192, 1 })
    {
        Buffer buffer (2, n);
        fillNoise (buffer, rng);
        p.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << n;
    }
}

TEST (Stress, AmountMovedDuringALongBlockSwitchesAtASingleFrame)
{
    // Processor.AmountChangeInsideABlockTakesEffectFromThatFrame at several points of a long
    // block whose length is no multiple of anything the processor uses, in single and double
    // precision. The audio thread is held where it first touches the gate frame (FrameGate), so
    // the change is made inside the block at any speed and load, instrumented or not; the audio
    // thread reads the amount while this thread writes it.
    constexpr int frames = (1 << 18) + 37;
    std::mt19937 rng (9);
    Buffer input (2, frames);
    fillNoise (input, rng);

    TavimoreAudioProcessor scratch;
    scratch.dbMain->setValueNotifyingHost (scratch.dbMain->convertTo0to1 (0.25f));
    const float amountA = scratch.dbMain->get();
    scratch.dbMain->setValueNotifyingHost (scratch.dbMain->convertTo0to1 (0.75f));
    const float amountB = scratch.dbMain->get();

    auto check = [&] (auto sample)
    {
        using Sample = decltype (sample);
        using Block = juce::AudioBuffer<Sample>;
        Block in (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                in.setSample (c, i, (Sample) input.getSample (c, i));

        auto reference = [&] (float amount)
        {
            ReferenceWidener ref (48000.0);
            Block out (in);
            for (int i = 0; i < frames; ++i)
            {
                double l, r;
                ref.frame ((double) in.getSample (0, i), (double) in.getSample (1, i), (double) amount, l, r);
                out.setSample (0, i, (Sample) l);
                out.setSample (1, i, (Sample) r);
            }
            return out;
        };
        const auto withA = reference (amountA);
        const auto withB = reference (amountB);

        // Just after the first 1392 frames (where the wet signal is still silent, so both amounts
        // agree), the middle, and a page before the end.
        const int page = FrameGate<Sample>::framesPerPage();
        for (int gateFrame : { FrameGate<Sample>::gateFrameAtOrAfter (1393), FrameGate<Sample>::gateFrameAtOrAfter (frames / 2),
                               ((frames - 1) / page - 1) * page })
        {
            SCOPED_TRACE (juce::String (sizeof (Sample) == 4 ? "float" : "double") + ", gate at frame " + juce::String (gateFrame));
            expectAmountSwitchesAtOrAfterGate (in, gateFrame, amountA, amountB, withA, withB);
        }
    };
    check (0.0f);
    check (0.0);
}

TEST (Stress, InstancesComeAndGoOnSeveralThreadsWhileChecksArePending)
{
    // The server never answers: every check stays pending until the last instance cancels it.
    LocalHttpServer server (LocalHttpServer::Mode::stallUntilReleased);
    ScopedServerAddress aim (server.address());
    constexpr int workerRounds = 150;
    constexpr int editorRounds = 30;

    std::atomic<int> failures { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back ([&, w]
        {
            std::mt19937 rng ((unsigned) (40 + w));
            juce::MidiBuffer midi;
            for (int round = 0; round < workerRounds; ++round)
            {
                auto p = std::make_unique<TavimoreAudioProcessor>();
                p->setRateAndBufferSizeDetails (48000.0, 256);
                p->prepareToPlay (48000.0, 256);
                p->dbMain->setValueNotifyingHost (0.75f);
                Buffer buffer (2, 256);
                for (int block = 0; block < 4; ++block)
                {
                    fillNoise (buffer, rng);
                    p->processBlock (buffer, midi);
                    if (! allFinite (buffer))
                        ++failures;
                }
                const auto s = stateOf (*p);
                p->setStateInformation (s.getData(), (int) s.getSize());
                p.reset();
            }
        });

    for (int round = 0; round < editorRounds; ++round)
    {
        auto p = std::make_unique<TavimoreAudioProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (3);
        editor.reset();
        p.reset();
    }

    for (auto& t : workers)
        t.join();

    // Every instance is gone, so are the checks and their threads.
    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (UpdateCheck::pendingCount(), 0);
    EXPECT_EQ (updateThreads(), 0);
    EXPECT_EQ (server.answersSent(), 0);
}
