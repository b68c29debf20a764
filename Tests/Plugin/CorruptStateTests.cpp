// Saved states the framework cannot take as they are, all found by the state fuzzer: a
// hexadecimal character reference that runs into the end of the text makes the XML parser step
// past the end of its buffer (a heap read out of bounds under AddressSanitizer); a number with
// an exponent of ten digits or more overflows an int in the framework's number reader
// (undefined behaviour under UndefinedBehaviorSanitizer); and entities defined in a document
// type declaration keep the parser expanding them, its memory growing, without end.
#include "PluginProcessor.h"
#include "StateBlock.h"
#include "SampleCompare.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// The block is refused before parsing, and a processor handed it keeps its values.
void expectRefusedAndNothingChanged (const std::string& text)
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
        expectRefusedAndNothingChanged (text);
}

TEST (CorruptState, DocumentTypeDeclarationsAreRefusedAndChangeNothing)
{
    // The fuzzer's input, which kept the parser busy past its ten seconds (and past two
    // minutes in an optimised build).
    const unsigned char found[] = "<!DOCTYPE \x01(MYPLUGINSETTE MYPLUGINSETTINGS [<!ENTITY e \"0&St5ctypeIcENTITY e \"0&4\""
                                  "\xF0\x9F\x98\x80INSETNG SdbEnable=\"1\" dbMa4n=\"0.2\"><A b=\x17" "A b=\x17&amp;&#x81;[CDAamp;"
                                  "&#x81;&&amp;&#x81;&lt;\"/><!-- >]><MYPLUGINSETTINGS dbMain=\"&e;\"/>";
    const std::string cases[] = {
        std::string (reinterpret_cast<const char*> (found)),
        "<!DOCTYPE MYPLUGINSETTINGS [<!ENTITY e \"&e;&e;\">]><MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"&e;\"/>",
        "<!DOCTYPE MYPLUGINSETTINGS [<!ENTITY e \"0.4\">]><MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"&e;\"/>",
        "<?xml version=\"1.0\"?> <!doctype MYPLUGINSETTINGS><MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.4\"/>",
    };

    for (const auto& text : cases)
        expectRefusedAndNothingChanged (text);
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

TEST (CorruptState, ExponentsLongerThanAnIntHoldsAreReadWithoutOverflow)
{
    struct Case { const char* text; bool enable; float amount; };
    const Case cases[] = {
        // The fuzzer's input.
        { "<?xml vecod\"?> <MYPLUGINSETTINGS dbMain=\"34567890123012e3093456783<!D[ACA[T9>/0\"", true, 1.0f },
        { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"1e2147483648\"/>", false, 1.0f },
        { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"0.5E+9999999999\"/>", false, 1.0f },
        { "<MYPLUGINSETTINGS dbEnable=\"0\" dbMain=\"7e-00000000000000000004294967296\"/>", false, 0.0f },
        { "<MYPLUGINSETTINGS dbEnable=\"1e-3000000000\" dbMain=\"0.9\"/>", false, 0.9f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto block = blockWithText (c.text);
        TavimoreAudioProcessor p;
        p.dbMain->setValueNotifyingHost (0.25f);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.dbEnable->get(), c.enable);
        EXPECT_FLOAT_EQ (p.dbMain->get(), c.amount);
    }
}

TEST (CorruptState, LongExponentsAreCutToNineNines)
{
    struct Case { const char* in; const char* out; };
    for (auto c : { Case { "1e2222222309", "1e999999999" },
                    Case { "5E-00000000000000000012345678901", "5E-999999999" },
                    Case { "0.5e+1234567890 and 2e12345678901", "0.5e+999999999 and 2e999999999" },
                    Case { "2e123456789", "2e123456789" },
                    Case { "1e000000000000001", "1e000000000000001" },
                    Case { "1e", "1e" },
                    Case { "1e+", "1e+" },
                    Case { "nan", "nan" },
                    Case { "", "" } })
        EXPECT_EQ (StateBlock::withBoundedExponent (c.in), c.out) << c.in;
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
