#pragma once

#include <juce_core/juce_core.h>

namespace Language
{
    // The first entry of the user's preferred-language list, e.g. "ja_JP" or "en-GB"; empty
    // when the platform names none. On Linux this is the locale environment (LANGUAGE, then
    // LC_ALL, LC_MESSAGES, LANG), without any encoding suffix.
    juce::String firstPreferredLanguage();

    bool isJapanese (const juce::String& language);  // begins with "ja"
    bool isChinese (const juce::String& language);   // begins with "zh"

    // The sans-serif typeface the dialogs use for this language, or empty to leave the
    // framework's default alone. Prefers the maker's chosen face and falls back to an installed
    // face that covers the script, so the texts never render as empty boxes.
    juce::String typefaceFor (const juce::String& language, const juce::StringArray& installedFamilies);

    // Whether typefaceFor() picks a face for this language at all (Chinese and Japanese);
    // for any other it returns empty without looking at the installed families.
    bool hasOwnTypeface (const juce::String& language);
}
