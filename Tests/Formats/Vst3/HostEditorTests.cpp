// The built bundle's editor in a real top-level window, and the bundle's lifetime with update
// checks pending, as a host drives them.
#include "HostSupport.h"
#include "LocalHttpServer.h"
#include "ScreenCapture.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

juce::File bundle() { return juce::File (TAVIMORE_VST3_BUNDLE); }

std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto instance = HostSupport::loadVst3 (bundle(), 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// A bound against hangs only. Every wait below ends as soon as what it waits for has happened
// (the plug-in's window painted, a request arrived), so a loaded machine only makes it take
// longer; nothing is expected within a given time.
constexpr juce::uint32 hangGuardMs = 60000;

// Runs the message loop until the condition holds; false if it still does not after the
// hang guard.
template <typename Condition>
bool pumpUntil (Condition done)
{
    const auto end = juce::Time::getMillisecondCounter() + hangGuardMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (5);
    }
    return true;
}

// Takes screenshots, running the message loop in between (the plug-in's timer and its painting
// run there), until one shows what `shows` accepts. Returns that one, or the last one taken
// when none does before the hang guard, for the caller's checks to report.
template <typename Capture, typename Shows>
juce::Image captureWhenShowing (Capture capture, Shows shows)
{
    const auto end = juce::Time::getMillisecondCounter() + hangGuardMs;
    for (;;)
    {
        pump (20);
        auto shot = capture();
        if ((shot.isValid() && shows (shot)) || juce::Time::getMillisecondCounter() > end)
            return shot;
    }
}

juce::Image resource (const char* name)
{
    return juce::ImageFileFormat::loadFrom (juce::File (TAVIMORE_SOURCE_DIR).getChildFile ("Resources").getChildFile (name))
               .convertedToFormat (juce::Image::RGB);
}

int differingPixels (const juce::Image& screen, juce::Point<int> origin, const juce::Image& picture, juce::Rectangle<int> area,
                     juce::Rectangle<int> ignore = {})
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! ignore.contains (x, y)
                && screen.getPixelAt (origin.x + x, origin.y + y).getARGB() != picture.getPixelAt (x, y).getARGB())
                ++n;
    return n;
}

// Sum over an area of the absolute differences of every channel between two images.
double distance (const juce::Image& a, juce::Point<int> aOrigin, const juce::Image& b, juce::Rectangle<int> area,
                 juce::Rectangle<int> ignore)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! ignore.contains (x, y))
            {
                const auto p = a.getPixelAt (aOrigin.x + x, aOrigin.y + y), q = b.getPixelAt (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
            }
    return sum;
}

// A hosted editor in a real window, with the host's content scale applied to it.
struct ScaledWindow
{
    ScaledWindow (juce::AudioPluginInstance& instance, float scale)
        : editor (instance.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        editor->setTopLeftPosition (10, 10);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpUntil ([this] { return editor->isShowing(); });
        editor->setScaleFactor (scale);
        const auto width = juce::roundToInt (620.0f * scale), height = juce::roundToInt (410.0f * scale);
        pumpUntil ([&] { return editor->getWidth() == width && editor->getHeight() == height; });
    }

    juce::Image capture() const
    {
        const auto screen = ScreenCapture::captureScreen();
        return screen.isValid() ? screen.getClippedImage (editor->getScreenBounds()).createCopy() : juce::Image();
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The knob's label, in the knob square's 1x coordinates; glyphs overhang a little.
const juce::Rectangle<int> knobLabel (60, 195, 100, 40);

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
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    instance->getParameters()[1]->setValueNotifyingHost (0.5f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 620);
    EXPECT_EQ (editor->getHeight(), 410);

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The faceplate above the knob is the background picture, the lamp is lit, and the knob
    // shows frame 31 (value 0.5) outside its label, once the plug-in has painted (its timer
    // moves the knob).
    const auto background = resource ("background.png");
    const auto lamp = resource ("lamp.png");
    const auto strip = resource ("knob.png");
    const auto origin = editor->getScreenPosition();
    auto lampDiffers = [&] (const juce::Image& screen) { return differingPixels (screen, origin.translated (41, 20), lamp, { 0, 0, 50, 50 }); };
    auto backgroundDiffers = [&] (const juce::Image& screen) { return differingPixels (screen, origin, background, { 100, 0, 520, 117 }); };
    auto knobDiffers = [&] (const juce::Image& screen)
    {
        return differingPixels (screen, origin.translated (191, 117 - 238 * 31), strip, { 0, 238 * 31, 238, 180 });
    };
    const auto screen = captureWhenShowing ([] { return ScreenCapture::captureScreen(); }, [&] (const juce::Image& shot)
    {
        return lampDiffers (shot) == 0 && backgroundDiffers (shot) == 0 && knobDiffers (shot) == 0;
    });
    ASSERT_TRUE (screen.isValid()) << "xwd failed";
    EXPECT_EQ (lampDiffers (screen), 0);
    EXPECT_EQ (backgroundDiffers (screen), 0);
    EXPECT_EQ (knobDiffers (screen), 0);

    const auto shot = screen.getClippedImage ({ origin.x, origin.y, 620, 410 });
    const auto out = juce::File (TAVIMORE_BINARY_DIR).getChildFile ("screenshots/editor.png");
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (shot, stream);

    editor.reset();
    instance.reset();
}

TEST (Vst3Editor, TheHostsContentScaleShowsThePicturesOfThatDensity)
{
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));

    for (int scale : { 1, 2 })
    {
        const juce::String suffix = scale == 1 ? "" : "_2x";
        const auto strip = resource ((juce::String ("knob") + suffix + ".png").toRawUTF8());
        const auto lamp = resource ((juce::String ("lamp") + suffix + ".png").toRawUTF8());
        const auto background = resource ((juce::String ("background") + suffix + ".png").toRawUTF8());
        const int size = 238 * scale;

        auto instance = load();
        ASSERT_NE (instance, nullptr);
        ScaledWindow window (*instance, (float) scale);
        ASSERT_NE (window.editor, nullptr);
        EXPECT_EQ (window.editor->getWidth(), 620 * scale) << scale;
        EXPECT_EQ (window.editor->getHeight(), 410 * scale) << scale;

        // The knob square against one frame of the strip, outside the label.
        auto frameDiffers = [&] (const juce::Image& shot, int frame)
        {
            return differingPixels (shot, { 191 * scale, 117 * scale - size * frame }, strip,
                                    { 0, size * frame, size, size }, (knobLabel * scale).translated (0, size * frame));
        };
        auto lampDiffers = [&] (const juce::Image& shot) { return differingPixels (shot, { 41 * scale, 20 * scale }, lamp, { 0, 0, 50 * scale, 50 * scale }); };
        auto backgroundDiffers = [&] (const juce::Image& shot) { return differingPixels (shot, {}, background, { 100 * scale, 0, 520 * scale, 117 * scale }); };
        auto fullSize = [&] (const juce::Image& shot) { return shot.getWidth() == 620 * scale && shot.getHeight() == 410 * scale; };

        for (auto c : { std::pair<float, int> { 0.0f, 0 }, { 0.257f, 16 }, { 0.5f, 31 }, { 1.0f, 63 } })
        {
            // The plug-in's timer moves the knob; the window shows it once painted.
            instance->getParameters()[1]->setValueNotifyingHost (c.first);
            const auto shot = captureWhenShowing ([&] { return window.capture(); },
                                                  [&] (const juce::Image& s) { return fullSize (s) && frameDiffers (s, c.second) == 0; });
            ASSERT_TRUE (shot.isValid()) << "xwd failed";
            ASSERT_EQ (shot.getWidth(), 620 * scale);
            ASSERT_EQ (shot.getHeight(), 410 * scale);

            ASSERT_EQ (frameDiffers (shot, c.second), 0) << "scale " << scale << " value " << c.first;
            if (c.second > 0)
                EXPECT_GT (frameDiffers (shot, c.second - 1), 0) << "scale " << scale << " value " << c.first;
        }

        const auto shot = captureWhenShowing ([&] { return window.capture(); },
                                              [&] (const juce::Image& s) { return fullSize (s) && lampDiffers (s) == 0 && backgroundDiffers (s) == 0; });
        ASSERT_TRUE (shot.isValid()) << "xwd failed";
        ASSERT_TRUE (fullSize (shot)) << shot.getWidth() << " x " << shot.getHeight();
        EXPECT_EQ (lampDiffers (shot), 0) << scale;
        EXPECT_EQ (backgroundDiffers (shot), 0) << scale;

        const auto out = juce::File (TAVIMORE_BINARY_DIR).getChildFile ("screenshots/editor-at-" + juce::String (scale) + "x.png");
        out.getParentDirectory().createDirectory();
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat().writeImageToStream (shot, stream);
    }
}

TEST (Vst3Editor, BetweenOneAndTwoTheTwoXPicturesAreResampled)
{
    ScopedEnvironment server ("TAVIMORE_TEST_UPDATE_SERVER", "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->getParameters()[1]->setValueNotifyingHost (0.5f);
    ScaledWindow window (*instance, 1.5f);
    ASSERT_NE (window.editor, nullptr);
    EXPECT_EQ (window.editor->getWidth(), 930);
    EXPECT_EQ (window.editor->getHeight(), 615);

    // What frame 31 looks like at 1.5 from the 2x strip, resampled, and from the 1x strip,
    // each pixel stretched.
    const auto frameOf = [] (const char* file, int size)
    {
        return resource (file).getClippedImage ({ 0, size * 31, size, size }).createCopy();
    };
    const auto drawn = [] (const juce::Image& frame, float frameScale, juce::Graphics::ResamplingQuality quality)
    {
        juce::Image window (juce::Image::RGB, 930, 615, true);
        juce::Graphics g (window);
        g.addTransform (juce::AffineTransform::scale (1.5f));
        g.setImageResamplingQuality (quality);
        g.drawImageTransformed (frame, juce::AffineTransform::scale (1.0f / frameScale).translated (191.0f, 117.0f));
        return window;
    };
    const auto resampled = drawn (frameOf ("knob_2x.png", 476), 2.0f, juce::Graphics::highResamplingQuality);
    const auto stretched = drawn (frameOf ("knob.png", 238), 1.0f, juce::Graphics::lowResamplingQuality);

    // Inside the knob square, away from its edges and the label, once the plug-in has painted.
    const juce::Rectangle<int> square (290, 180, 350, 350), label (370, 460, 165, 75);
    auto closerToResampled = [&] (const juce::Image& s)
    {
        return s.getWidth() == 930 && s.getHeight() == 615
               && distance (s, {}, resampled, square, label) < distance (s, {}, stretched, square, label) * 0.5;
    };
    const auto shot = captureWhenShowing ([&] { return window.capture(); }, closerToResampled);
    ASSERT_TRUE (shot.isValid()) << "xwd failed";
    ASSERT_EQ (shot.getWidth(), 930);
    ASSERT_EQ (shot.getHeight(), 615);
    const auto toResampled = distance (shot, {}, resampled, square, label);
    const auto toStretched = distance (shot, {}, stretched, square, label);
    EXPECT_LT (toResampled, toStretched * 0.5) << toResampled << " vs " << toStretched;
}

TEST (Vst3Editor, UnloadingWithChecksPendingLeavesNoThreadBehind)
{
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
        EXPECT_TRUE (pumpUntil ([&] { return server.requestsSeen() >= 2 * (round + 1); })) << round;
        // Both checks wait for the server, which never answers them. (A check also ends by
        // itself after 3 s without an answer, the plug-in's time-out; the count is taken as
        // soon as the requests have arrived.)
        EXPECT_EQ (threadsNamed ("tavimore-update"), 2) << round;

        instance.reset();
        EXPECT_EQ (threadsNamed ("tavimore-update"), 0) << round;
    }
    EXPECT_EQ (server.answersSent(), 0);
}
