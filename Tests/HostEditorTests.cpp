// The built bundle's editor in a real top-level window, and the bundle's lifetime with update
// checks pending, as a host drives them.
#include "HostSupport.h"
#include "LocalHttpServer.h"
#include "ScreenCapture.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// The bundle path comes from a build-time macro, and each call builds a fresh juce::File for it.
juce::File bundle() { return juce::File (TAVIMORE_VST3_BUNDLE); }

// Loads the VST3 at 48 kHz with 512-sample blocks. On failure the non-fatal EXPECT records the
// loader's error text and a null pointer is still returned, so each caller must ASSERT on the
// result itself to stop the test.
std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto instance = HostSupport::loadVst3 (bundle(), 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Runs the message loop on this thread for the given milliseconds, so timers, async callbacks and
// window painting can happen while the test waits.
void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Reads a picture from the source tree's Resources folder and converts it to RGB before it is
// compared pixel by pixel with the screen.
juce::Image resource (const char* name)
{
    return juce::ImageFileFormat::loadFrom (juce::File (TAVIMORE_SOURCE_DIR).getChildFile ("Resources").getChildFile (name))
               .convertedToFormat (juce::Image::RGB);
}

// The area is given in the picture's own coordinates, and screen pixels are taken at the same spot
// shifted by origin. For example, area {100, 0, 520, 117} with origin (40, 40) compares screen x
// 140..659, y 40..156. Any difference in the ARGB value counts, with no tolerance.
int differingPixels (const juce::Image& screen, juce::Point<int> origin, const juce::Image& picture, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (screen.getPixelAt (origin.x + x, origin.y + y).getARGB() != picture.getPixelAt (x, y).getARGB())
                ++n;
    return n;
}

// Sets the variable for the object's lifetime, overwriting any value already there. The destructor
// unsets it rather than restoring an earlier value, and name must outlive the object, which holds
// for the string literals used here.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const std::string& value) : name (n) { setenv (name, value.c_str(), 1); }
    ~ScopedEnvironment() { unsetenv (name); }
    const char* name;
};

} // namespace

TEST (Vst3Editor, OpensInARealWindowAndShowsTheArtwork)
{
    // No update server here: the check fails at once and the badge stays hidden.
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    // The variable is set before the bundle loads, so it is already in place whenever the plug-in
    // reads it.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    // Parameter index 1 is the amount parameter (see the parameter-order test), and 0.5 selects
    // the knob frame checked below.
    instance->getParameters()[1]->setValueNotifyingHost (0.5f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 620);
    EXPECT_EQ (editor->getHeight(), 410);

    editor->setTopLeftPosition (40, 40);
    // Flag value 0 asks for a plain top-level window with no extra style bits.
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (1500);  // the plug-in's timer runs meanwhile

    const auto screen = ScreenCapture::captureScreen();
    ASSERT_TRUE (screen.isValid()) << "xwd failed";
    const auto origin = editor->getScreenPosition();
    // Only the saved screenshot is clipped to the editor's 620x410 area; the pixel checks below
    // read the whole captured screen.
    const auto shot = screen.getClippedImage ({ origin.x, origin.y, 620, 410 });

    const auto out = juce::File (TAVIMORE_BINARY_DIR).getChildFile ("screenshots/editor.png");
    out.getParentDirectory().createDirectory();
    // The old file is deleted first because JUCE's FileOutputStream appends to an existing file
    // rather than replacing it.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (shot, stream);

    // The faceplate above the knob is the background picture, the lamp is lit, and the knob
    // shows frame 31 (value 0.5) outside its label.
    const auto background = resource ("background.png");
    const auto lamp = resource ("lamp.png");
    const auto strip = resource ("knob.png");
    EXPECT_EQ (differingPixels (screen, origin.translated (41, 20), lamp, { 0, 0, 50, 50 }), 0);
    EXPECT_EQ (differingPixels (screen, origin, background, { 100, 0, 520, 117 }), 0);
    // The strip stacks 238-pixel frames vertically, so frame 31 starts at strip row 238 * 31 =
    // 7378. Shifting origin by 117 - 7378 puts that row at editor y 117, x 191, and only its top
    // 180 rows are compared.
    EXPECT_EQ (differingPixels (screen, origin.translated (191, 117 - 238 * 31), strip, { 0, 238 * 31, 238, 180 }), 0);

    // The editor is destroyed before the instance that created it.
    editor.reset();
    instance.reset();
}

TEST (Vst3Editor, UnloadingWithChecksPendingLeavesNoThreadBehind)
{
    // The server holds each request open without answering, so every update check stays pending
    // until the plug-in gives it up.
    LocalHttpServer server (LocalHttpServer::Mode::stallUntilReleased);
    ScopedEnvironment aim ("TAVIMORE_TEST_UPDATE_SERVER", server.address());

    for (int round = 0; round < 20; ++round)
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        for (int i = 0; i < 2; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            pump (5);
            editor.reset();
        }
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // requestsSeen is cumulative over rounds, so by round r the server should have seen 2 * (r
        // + 1) requests, two for each editor opened in that round. The loop waits at most five
        // seconds.
        while (server.requestsSeen() < 2 * (round + 1) && juce::Time::getMillisecondCounter() < deadline)
            pump (5);
        // With both checks stalled, two threads of this name must be alive.
        EXPECT_EQ (threadsNamed ("tavimore-update"), 2) << round;

        instance.reset();
        // Unloading must end the stalled checks' threads before reset returns, so none are left
        // counted afterwards.
        EXPECT_EQ (threadsNamed ("tavimore-update"), 0) << round;
    }
    // No request is ever answered, so every check ended without a reply.
    EXPECT_EQ (server.answersSent(), 0);
}
