/*
 * Builds the texts of the about box and the update dialog, each function picking Japanese or
 * English from its flag. productName is made once from the build's plugin name and shared by every
 * text.
 */
#include "DialogTexts.h"

namespace DialogTexts
{
namespace
{
    const juce::String productName (JucePlugin_Name);

    // Literals with non-ASCII characters go through fromUTF8, so their UTF-8 bytes are read as
    // UTF-8 and not as plain char text.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

juce::String aboutTitle (bool japanese)
{
    return japanese ? productName + utf8 ("について") : "About " + productName;
}

juce::String aboutMessage (bool japanese)
{
    const juce::String credits = japanese
        ? utf8 ("サウンドデザイン：Quorvane\n"
                "ユーザーインターフェースデザイン：Quorvane\n"
                "開発：Quorvane\n"
                "販売：Quorvane\n")
        : juce::String ("Sound design: Quorvane\n"
                        "User interface design: Quorvane\n"
                        "Development: Quorvane\n"
                        "Distribution: Quorvane\n");

    return "Version:" + juce::String (JucePlugin_VersionString) + "\n"
         + "\n"
         + credits
         + "\n"
         + utf8 ("Copyright © 2026 Quorvane. All rights reserved.");
}

juce::String updateTitle (bool japanese)
{
    // The Japanese title puts the product name between two fragments; the English one reads "New
    // <name> is released".
    return japanese ? utf8 ("新しいバージョンの") + productName + utf8 ("がリリースされています")
                    : "New " + productName + " is released";
}

juce::String updateMessage (bool japanese)
{
    return japanese ? utf8 ("Webサイトから新しいバージョンを入手しますか？ ")
                    : juce::String ("Do you want to get the new version ? ");
}

juce::String updateAcceptButton (bool japanese)  { return japanese ? utf8 ("はい") : juce::String ("Yes, open the webpage"); }
juce::String updateDeclineButton (bool japanese) { return japanese ? utf8 ("いいえ") : juce::String ("No, check later"); }
}
