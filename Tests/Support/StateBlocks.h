#pragma once

// Saved-state blocks written by hand, in the framework's binary XML form: "VC2!", the declared
// text length, the text and a terminating zero.

#include <juce_core/juce_core.h>

#include <string>

// A declared length other than the text's makes the malformed blocks a host may hand over.
inline juce::MemoryBlock blockWithText (const std::string& text, int declaredLength)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (declaredLength);
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock blockWithText (const std::string& text)
{
    return blockWithText (text, (int) text.size());
}
