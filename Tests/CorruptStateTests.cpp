// Saved states the framework's XML parser cannot take safely. Found by the state fuzzer: a
// hexadecimal character reference that runs into the end of the text makes the parser step
// past the end of its buffer (a heap read out of bounds under AddressSanitizer).
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

juce::MemoryBlock blockWithText (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

} // namespace

TEST (CorruptState, UnclosedHexReferencesAreRefusedAndChangeNothing)
{
    const char* const cases[] = {
        // The fuzzer's input: text content of a child element ends inside the reference.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTI dbEnable=\"0\" dbMain=\"0.2\"><A>BA b=\"&amp;VC2!O&#x41",
        "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.9\">&#x",
        "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.9\">&#X4142434",
        "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.9\">&#x41424344",
        "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"&#x30",
        "<!DOCTYPE MYPLUGINSETTINGS [<!ENTITY e \"&#x41\">]><MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"&e;\"/>",
        "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.9\" x=\"&#x41 \"/>",
    };

    for (const char* text : cases)
    {
        SCOPED_TRACE (text);
        const auto block = blockWithText (text);
        EXPECT_FALSE (StateBlock::isSafeToParse (block.getData(), (int) block.getSize()));

        TavimoreAudioProcessor p;
        p.dbMain->setValueNotifyingHost (0.25f);
        const float before = p.dbMain->get();
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (p.dbEnable->get());
        EXPECT_TRUE (sameBits (p.dbMain->get(), before));
    }
}

TEST (CorruptState, ClosedReferencesStillRead)
{
    for (const char* text : { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"&#x30;.5\"/>",
                              "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"&#X30;.5\" x=\"&#48;&#x3B;&amp;\"/>" })
    {
        SCOPED_TRACE (text);
        const auto block = blockWithText (text);
        EXPECT_TRUE (StateBlock::isSafeToParse (block.getData(), (int) block.getSize()));

        TavimoreAudioProcessor p;
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FALSE (p.dbEnable->get());
        EXPECT_FLOAT_EQ (p.dbMain->get(), 0.5f);
    }
}
