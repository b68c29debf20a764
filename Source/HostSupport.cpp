/*
 * Loads a VST3 plug-in from a bundle and photographs its editor. captureEditor opens the editor as
 * a top-level window and pumps the message loop so it can paint. It then grabs the whole X screen
 * and crops it to the editor's bounds.
 */
#include "HostSupport.h"

#include "ScreenCapture.h"

#include <cstdlib>

namespace HostSupport
{

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle,
                                                     double sampleRate, int blockSize,
                                                     juce::String& errorMessage)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        errorMessage = "no VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    // Only the first description found in the bundle is instantiated; errorMessage is passed
    // through for the format's own failure.
    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, errorMessage);
}

juce::Image captureEditor (juce::AudioPluginInstance& instance, int settleMilliseconds)
{
    // Without an X display there is nothing to show or capture, so a null image is returned.
    if (std::getenv ("DISPLAY") == nullptr)
        return {};

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return {};

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMilliseconds);

    const auto screen = ScreenCapture::captureScreen();
    const auto area = editor->getScreenBounds();
    // The editor is deleted before the crop, but only after its screen bounds are read.
    editor.reset();

    return screen.isValid() ? screen.getClippedImage (area) : juce::Image();
}

}
