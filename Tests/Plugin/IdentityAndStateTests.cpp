/*
 * Checks the processor's fixed identity, its two parameters with their defaults and value texts,
 * the bus layouts it accepts, and how its saved state is written and read back. Most state tests
 * first set dbMain to 0.25, then pass a block from getStateInformation or blockWithText to
 * setStateInformation. An amount still at 0.25 afterwards shows that the value was refused or
 * ignored. Announcements attaches to one parameter and counts the value and gesture notifications
 * that a restore produces.
 */
#include "PluginProcessor.h"
#include "SampleCompare.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Builds a layout with exactly one input bus and one output bus of the given channel sets.
juce::AudioProcessor::BusesLayout layout (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

juce::MemoryBlock stateOf (TavimoreAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Wraps the attributes in an XML declaration, one space, and a self-closing root element. For
// example, settings ("dbMain=\"1\"") gives "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
// <MYPLUGINSETTINGS dbMain=\"1\"/>".
std::string settings (const std::string& attributes, const std::string& tag = "MYPLUGINSETTINGS")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + " " + attributes + "/>";
}

// Counts change announcements of one parameter.
struct Announcements : juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and unregisters in the destructor, so it must not outlive the
    // parameter. The counters are plain ints, read on the same thread after setStateInformation
    // returns.
    explicit Announcements (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~Announcements() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override { ++count; }
    void parameterGestureChanged (int, bool) override { ++gestures; }
    juce::AudioProcessorParameter& param;
    int count = 0, gestures = 0;
};

} // namespace

TEST (Identity, NameProgramsMidiAndEditorFlags)
{
    TavimoreAudioProcessor p;
    EXPECT_EQ (p.getName(), "Tavimore");
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), "Quorvane");
    EXPECT_EQ (juce::String (JucePlugin_VersionString), "1.0.0");
    EXPECT_EQ (JucePlugin_VersionCode, 0x10000);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Only program 0 exists, so asking for program 3 leaves the current program at 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Program names stay empty for every index tried, including the out-of-range -1 and 7, and
    // renaming program 0 does not change this.
    for (int i : { -1, 0, 1, 7 })
        EXPECT_TRUE (p.getProgramName (i).isEmpty());
    p.changeProgramName (0, "x");
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    // The flag is false at construction, when the default main buses are stereo.
    EXPECT_FALSE (p.isMonoTrack.load());
}

TEST (Identity, ParametersInOrderWithTheirDefaultsAndTexts)
{
    TavimoreAudioProcessor p;
    const auto& params = p.getParameters();
    // The order fixes the host-facing indices; the editor test relies on index 1 being dbMain.
    ASSERT_EQ (params.size(), 2);
    EXPECT_EQ (params[0], p.dbEnable);
    EXPECT_EQ (params[1], p.dbMain);
    EXPECT_EQ (p.dbEnable->getParameterID(), "dbEnable");
    EXPECT_EQ (p.dbMain->getParameterID(), "dbMain");
    EXPECT_EQ (p.dbEnable->getName (100), "Enable");
    EXPECT_EQ (p.dbMain->getName (100), "HPF");
    EXPECT_EQ (p.dbEnable->getVersionHint(), 0);
    EXPECT_EQ (p.dbMain->getVersionHint(), 0);
    EXPECT_TRUE (p.dbEnable->get());
    EXPECT_EQ (p.dbMain->get(), 0.0f);
    EXPECT_EQ (p.dbMain->getCurrentValueAsText(), "0.00");
    // The cast reaches the base-class getDefaultValue, which reports the normalised default.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.dbMain)->getDefaultValue(), 0.0f);
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.dbEnable)->getDefaultValue(), 1.0f);
    EXPECT_TRUE (p.dbMain->isAutomatable());
    EXPECT_TRUE (p.dbEnable->isAutomatable());
    EXPECT_TRUE (p.dbMain->getLabel().isEmpty());
    EXPECT_EQ (p.dbMain->range.interval, 0.001f);

    struct Case { float normalised; float value; const char* text; };
    // Values snap to the 0.001 interval, and the text shows two decimals. For example, 0.12345 is
    // stored as 0.123 and shown as "0.12". 0.0005 becomes 0.001 but still shows "0.00", and 0.9996
    // snaps to 1.0.
    for (auto c : { Case { 0.12345f, 0.123f, "0.12" }, Case { 0.5f, 0.5f, "0.50" }, Case { 1.0f, 1.0f, "1.00" },
                    Case { 0.0005f, 0.001f, "0.00" }, Case { 0.9996f, 1.0f, "1.00" } })
    {
        p.dbMain->setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (p.dbMain->get(), c.value) << c.normalised;
        EXPECT_EQ (p.dbMain->getCurrentValueAsText(), c.text) << c.normalised;
    }
}

TEST (Identity, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using S = juce::AudioChannelSet;
    TavimoreAudioProcessor p;
    struct Case { juce::AudioProcessor::BusesLayout l; bool ok; const char* what; };
    const Case cases[] = {
        { layout (S::mono(), S::mono()), true, "mono/mono" },
        { layout (S::stereo(), S::stereo()), true, "stereo/stereo" },
        { layout (S::stereo(), S::mono()), false, "stereo/mono" },
        { layout (S::mono(), S::stereo()), false, "mono/stereo" },
        { layout (S::disabled(), S::stereo()), false, "disabled/stereo" },
        { layout (S::create5point1(), S::create5point1()), false, "5.1" },
        { layout (S::discreteChannels (2), S::discreteChannels (2)), false, "two discrete" },
        { juce::AudioProcessor::BusesLayout(), false, "no buses" },
    };
    // Only matching mono or matching stereo is accepted. Two discrete channels are refused even
    // though the count matches, and so are a disabled input and a layout with no buses.
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (c.l), c.ok) << c.what;
}

TEST (SavedState, ExactBlockForSwitchOnAndHalfAmount)
{
    TavimoreAudioProcessor p;
    p.dbMain->setValueNotifyingHost (0.5f);
    const auto block = stateOf (p);
    // The block is a four-byte magic, a little-endian 32-bit text length of 84, the 84 text bytes
    // and a terminating zero byte: 8 + 84 + 1 = 93 bytes.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbEnable=\"1\" dbMain=\"0.5\"/>";
    ASSERT_EQ (text.size(), 84u);
    ASSERT_EQ (block.getSize(), 93u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const unsigned char header[] = { 0x56, 0x43, 0x32, 0x21, 84, 0, 0, 0 };
    EXPECT_EQ (std::memcmp (bytes, header, 8), 0);
    EXPECT_EQ (std::string ((const char*) bytes + 8, 84), text);
    EXPECT_EQ (bytes[92], 0);
}

TEST (SavedState, RoundTripsEveryValueToTheLastBit)
{
    for (bool on : { true, false })
        for (float normalised : { 0.0f, 0.001f, 0.1f, 0.123f, 0.333f, 0.5f, 0.777f, 0.999f, 1.0f })
        {
            // b starts with the opposite switch and an amount of 0.42, so every restore has to
            // change both values. sameBits compares bit patterns, which is stricter than float
            // equality.
            TavimoreAudioProcessor a, b;
            a.dbEnable->setValueNotifyingHost (on ? 1.0f : 0.0f);
            a.dbMain->setValueNotifyingHost (normalised);
            b.dbEnable->setValueNotifyingHost (on ? 0.0f : 1.0f);
            b.dbMain->setValueNotifyingHost (0.42f);
            const auto block = stateOf (a);
            b.setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_EQ (b.dbEnable->get(), on);
            EXPECT_TRUE (sameBits (b.dbMain->get(), a.dbMain->get())) << normalised;
        }
}

TEST (SavedState, MalformedBlocksChangeNothing)
{
    const auto valid = settings ("dbEnable=\"0\" dbMain=\"0.9\"");
    // A valid block with only its first byte overwritten, so the magic check alone must reject it.
    const juce::MemoryBlock wrongMagic = [&] {
        auto b = blockWithText (valid);
        static_cast<char*> (b.getData())[0] = 'X';
        return b;
    }();

    struct Case { const char* what; juce::MemoryBlock block; };
    // The cases cover a header with no text, declared lengths of zero or negative (0x80000010
    // reads as a negative int), text that is not XML or has the wrong root, truncated XML, content
    // the XML reader refuses, invalid UTF-8, and an amount of NaN with no other attribute.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (blockWithText (valid).getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length zero", blockWithText (valid, 0) },
        { "length negative", blockWithText (valid, -5) },
        { "length negative (top bit)", blockWithText (valid, (int) 0x80000010u) },
        { "not XML", blockWithText ("hello, world") },
        { "another root tag", blockWithText (settings ("dbEnable=\"0\" dbMain=\"0.9\"", "OTHERSETTINGS")) },
        { "truncated XML", blockWithText (valid.substr (0, 50)) },
        { "processing instruction inside the element",
          blockWithText ("<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.9\"><?x?>b</MYPLUGINSETTINGS>") },
        { "second declaration", blockWithText (valid + "<?xml version=\"1.0\"?>") },
        { "malformed UTF-8", blockWithText ("<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.9\"/>\xF0<") },
        { "overlong UTF-8", blockWithText ("<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.9\" x=\"\xC0\xAF\"/>") },
        { "NaN amount only", blockWithText (settings ("dbMain=\"nan\"")) },
    };

    for (const auto& c : cases)
    {
        TavimoreAudioProcessor p;
        p.dbMain->setValueNotifyingHost (0.25f);
        const float before = p.dbMain->get();
        // The listeners attach after the 0.25 setup, so only notifications from the restore are
        // counted.
        Announcements enableNotes (*p.dbEnable), mainNotes (*p.dbMain);
        const auto start = std::chrono::steady_clock::now();
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The switch's default of on must survive, and no notification may be sent.
        EXPECT_TRUE (p.dbEnable->get()) << c.what;
        EXPECT_TRUE (sameBits (p.dbMain->get(), before)) << c.what;
        EXPECT_EQ (enableNotes.count + mainNotes.count, 0) << c.what;
        // Refused at once: the framework's parser would loop for ever on some of these blocks
        // (a call that never returns is ended by CTest's time-out). Refusing a few hundred
        // bytes takes microseconds, so this generous bound holds on any loaded or instrumented
        // machine.
        EXPECT_LT (std::chrono::duration<double> (elapsed).count(), 10.0) << c.what;
    }
}

TEST (SavedState, DocumentedReadings)
{
    struct Case { std::string text; bool enable; float amount; };
    // The amount is preset to 0.25, so an expected 0.25 means that attribute was ignored. The root
    // tag matches regardless of case, but attribute names must match exactly. Amounts are clamped:
    // 1.5 and inf read as 1, while -3 and -inf read as 0. 0.12345 snaps to 0.123, and 0.05 with
    // exponent 00000000000000001 reads as 0.5. A NaN amount is skipped while dbEnable in the same
    // block is still applied.
    const Case cases[] = {
        { settings ("dbEnable=\"true\" dbMain=\"0.5\""), false, 0.5f },
        { settings ("dbEnable=\"0.3\" dbMain=\"0.5\""), true, 0.5f },
        { settings ("dbEnable=\"2\""), true, 0.25f },
        { settings ("dbEnable=\"nan\""), true, 0.25f },
        { settings ("dbEnable=\"0\" dbMain=\"0.5\"", "myPluginSettings"), false, 0.5f },
        { settings ("dbEnable=\"0\" DBMAIN=\"0.5\""), false, 0.25f },
        { settings ("DBENABLE=\"0\" dbMain=\"0.5\""), true, 0.5f },
        { settings ("dbMain=\"1.5\""), true, 1.0f },
        { settings ("dbMain=\"-3\""), true, 0.0f },
        { settings ("dbMain=\"inf\""), true, 1.0f },
        { settings ("dbMain=\"-inf\""), true, 0.0f },
        { settings ("dbMain=\"0.12345\""), true, 0.123f },
        { settings ("dbEnable=\"0\" dbMain=\"nan\""), false, 0.25f },
        { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.75\"/>", false, 0.75f },
        // Exponents longer than an int holds.
        { settings ("dbMain=\"1e2222222309\""), true, 1.0f },
        { settings ("dbMain=\"5e-2222222309\""), true, 0.0f },
        { settings ("dbMain=\"0.05e00000000000000001\""), true, 0.5f },
        { settings ("dbEnable=\"1e-99999999999999\""), false, 0.25f },
        { settings ("dbEnable=\"0e99999999999999\""), true, 0.25f },
    };

    for (const auto& c : cases)
    {
        TavimoreAudioProcessor p;
        p.dbMain->setValueNotifyingHost (0.25f);
        const auto block = blockWithText (c.text);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.dbEnable->get(), c.enable) << c.text;
        EXPECT_FLOAT_EQ (p.dbMain->get(), c.amount) << c.text;
        // Whatever the text, a NaN is never stored as the amount.
        EXPECT_FALSE (std::isnan (p.dbMain->get()));
    }
}

TEST (SavedState, LengthBeyondTheBlockReadsWhatIsThere)
{
    TavimoreAudioProcessor p;
    // The declared length of 5000 runs past the block, and the text that is present is still read
    // in full.
    const auto block = blockWithText (settings ("dbEnable=\"0\" dbMain=\"0.6\""), 5000);
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FALSE (p.dbEnable->get());
    EXPECT_FLOAT_EQ (p.dbMain->get(), 0.6f);
}

TEST (SavedState, RestoringTheCurrentValuesAnnouncesNothing)
{
    TavimoreAudioProcessor p;
    p.dbMain->setValueNotifyingHost (0.3f);
    const auto block = stateOf (p);
    Announcements enableNotes (*p.dbEnable), mainNotes (*p.dbMain);
    // Restoring the values the processor already holds sends no notification at all.
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (enableNotes.count, 0);
    EXPECT_EQ (mainNotes.count, 0);

    const auto change = blockWithText (settings ("dbEnable=\"0\" dbMain=\"0.9\""));
    // Changing both values sends exactly one value notification per parameter and no gesture begin
    // or end.
    p.setStateInformation (change.getData(), (int) change.getSize());
    EXPECT_EQ (enableNotes.count, 1);
    EXPECT_EQ (mainNotes.count, 1);
    EXPECT_EQ (enableNotes.gestures + mainNotes.gestures, 0);
}
