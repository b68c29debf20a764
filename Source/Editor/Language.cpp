/*
 * Reads the user's preferred language from the locale environment and picks a sans-serif family
 * for Chinese or Japanese text. firstPreferredLanguage tries LANGUAGE, LC_ALL, LC_MESSAGES and
 * LANG in that order. isChinese and isJapanese test its result, and typefaceFor and hasOwnTypeface
 * use them to choose a candidate list, from which the first installed family wins.
 */
#include "Language.h"

#include <cstdlib>

namespace Language
{

juce::String firstPreferredLanguage()
{
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv (name);

        if (value == nullptr || *value == 0)
            continue;

        // Only the first colon-separated entry is kept, and the encoding and modifier are cut off,
        // so "ja_JP.UTF-8:en" gives "ja_JP".
        auto first = juce::String::fromUTF8 (value).upToFirstOccurrenceOf (":", false, false)
                                                   .upToFirstOccurrenceOf (".", false, false)
                                                   .upToFirstOccurrenceOf ("@", false, false)
                                                   .trim();

        // "C" and "POSIX" name no language.
        if (first.isNotEmpty() && first != "C" && first != "POSIX")
            return first;
    }

    // Empty when every variable is unset, empty or names only C or POSIX.
    return {};
}

// The prefix tests are case-sensitive, so "JA_JP" matches neither.
bool isJapanese (const juce::String& language) { return language.startsWith ("ja"); }
bool isChinese (const juce::String& language)  { return language.startsWith ("zh"); }

bool hasOwnTypeface (const juce::String& language) { return isChinese (language) || isJapanese (language); }

juce::String typefaceFor (const juce::String& language, const juce::StringArray& installedFamilies)
{
    juce::StringArray candidates;

    if (isChinese (language))
        candidates = { "PingFang SC", "Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei",
                       "WenQuanYi Zen Hei", "Droid Sans Fallback" };
    else if (isJapanese (language))
        candidates = { "Arial Unicode MS", "Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic", "IPAGothic",
                       "TakaoPGothic", "VL PGothic", "Droid Sans Fallback" };
    else
        return {};

    // Candidates are tried in list order, and family names are compared ignoring case.
    for (const auto& name : candidates)
        if (installedFamilies.contains (name, true))
            return name;

    // Nothing suitable installed: keep the maker's choice, as on the platforms it was made for.
    return candidates[0];
}

}
