// Saved states the framework's XML parser cannot take safely, both found by the state fuzzer:
// a hexadecimal character reference that runs into the end of the text makes the parser step
// past the end of its buffer (a heap read out of bounds under AddressSanitizer), and a number
// with an exponent of ten digits or more overflows an int in the framework's number reader
// (undefined behaviour under UndefinedBehaviorSanitizer).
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

TEST (CorruptState, ExponentsTooLongForTheNumberReaderAreRefusedAndChangeNothing)
{
    const char* const cases[] = {
        // The fuzzer's input.
        "<?xml vecod\"?> <MYPLUGINSETTINGS dbMain=\"34567890123012e3093456783<!D[ACA[T9>/0\"",
        "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"1e2147483648\"/>",
        "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.5E+9999999999\"/>",
        "<MYPLUGINSETTINGS dbEnable=\"1e-3000000000\" dbMain=\"0.9\"/>",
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

TEST (CorruptState, ExponentsOfUpToNineDigitsStillRead)
{
    struct Case { const char* text; float amount; };
    for (auto c : { Case { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"5e-1\"/>", 0.5f },
                    Case { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"1e309\"/>", 1.0f },
                    Case { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"1e999999999\"/>", 1.0f },
                    Case { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"1E-999999999\"/>", 0.0f } })
    {
        SCOPED_TRACE (c.text);
        const auto block = blockWithText (c.text);
        EXPECT_TRUE (StateBlock::isSafeToParse (block.getData(), (int) block.getSize()));

        TavimoreAudioProcessor p;
        p.dbMain->setValueNotifyingHost (0.25f);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FALSE (p.dbEnable->get());
        EXPECT_FLOAT_EQ (p.dbMain->get(), c.amount);
    }
}
