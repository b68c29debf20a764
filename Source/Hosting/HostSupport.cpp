#include "HostSupport.h"

#include "ScreenCapture.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace HostSupport
{

namespace
{
    std::unique_ptr<juce::AudioPluginInstance> loadWith (juce::AudioPluginFormat& format, const juce::File& bundle,
                                                         double sampleRate, int blockSize, juce::String& errorMessage)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.isEmpty())
        {
            errorMessage = "no " + format.getName() + " plug-in found in " + bundle.getFullPathName();
            return {};
        }

        return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, errorMessage);
    }

    juce::String realPath (const juce::File& f)
    {
        char resolved[PATH_MAX];
        return ::realpath (f.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String (resolved) : f.getFullPathName();
    }

    // Another bundle, in a folder the framework's LV2 hosting always loads, that declares the plug-in
    // URI of the given bundle's manifest; none when there is no such bundle.
    juce::File bundleShadowing (const juce::File& bundle)
    {
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        const auto uri = manifest.fromFirstOccurrenceOf ("\n<", true, false).fromFirstOccurrenceOf ("<", false, false)
                             .upToFirstOccurrenceOf (">", false, false);
        if (uri.isEmpty())
            return {};

        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        for (const auto& folder : { home.getChildFile (".lv2"), juce::File ("/usr/lib/lv2"), juce::File ("/usr/local/lib/lv2"),
                                    juce::File ("/usr/lib64/lv2"), juce::File ("/usr/local/lib64/lv2") })
            for (const auto& other : folder.findChildFiles (juce::File::findDirectories, false, "*.lv2"))
                if (realPath (other) != realPath (bundle)
                    && other.getChildFile ("manifest.ttl").loadFileAsString().contains ("<" + uri + ">"))
                    return other;

        return {};
    }
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle,
                                                     double sampleRate, int blockSize,
                                                     juce::String& errorMessage)
{
    juce::VST3PluginFormat format;
    return loadWith (format, bundle, sampleRate, blockSize, errorMessage);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle,
                                                    double sampleRate, int blockSize,
                                                    juce::String& errorMessage)
{
    // The framework's LV2 hosting first loads every bundle in its own folders, and of two bundles
    // with the same plug-in URI it keeps the first; the one asked for would be silently replaced.
    if (const auto other = bundleShadowing (bundle); other != juce::File())
    {
        errorMessage = other.getFullPathName() + " holds the same LV2 plug-in and would be loaded in its place; "
                       "remove that copy or name it";
        return {};
    }

    juce::LV2PluginFormat format;

    // Given a path, the framework's LV2 hosting loads the bundle and also tries the path as a
    // plug-in URI, which its RDF library reports on stderr as an error. A failure is reported
    // here instead, so that message is kept from the terminal.
    const int savedStderr = ::dup (STDERR_FILENO);
    const int nowhere = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && nowhere >= 0)
        ::dup2 (nowhere, STDERR_FILENO);

    auto instance = loadWith (format, bundle, sampleRate, blockSize, errorMessage);

    if (savedStderr >= 0 && nowhere >= 0)
        ::dup2 (savedStderr, STDERR_FILENO);
    for (int fd : { savedStderr, nowhere })
        if (fd >= 0)
            ::close (fd);

    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                       double sampleRate, int blockSize,
                                                       juce::String& errorMessage)
{
    return bundle.hasFileExtension ("lv2") ? loadLv2 (bundle, sampleRate, blockSize, errorMessage)
                                           : loadVst3 (bundle, sampleRate, blockSize, errorMessage);
}

juce::Image captureEditor (juce::AudioPluginInstance& instance, int settleMilliseconds)
{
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
    editor.reset();

    return screen.isValid() ? screen.getClippedImage (area) : juce::Image();
}

}
