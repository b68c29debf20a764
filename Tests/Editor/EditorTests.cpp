/*
 * Each fixture test builds a TavimoreAudioProcessor with its editor and finds the editor's four
 * child controls. The tests change a parameter with setValueNotifyingHost, then call the editor's
 * timerCallback directly so the controls take the new value, and only then take a snapshot;
 * without that call the picture would still show the old value. Snapshots are compared pixel for
 * pixel with the committed pictures, at 1x, 2x and scales in between. HostView listeners record
 * what a host would receive, so a test can tell gestures and value changes the editor sends apart
 * from those the test made itself.
 */
#include "BinaryData.h"
#include "EditorTestSupport.h"
#include "Language.h"
#include "LookAndFeels.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

// Renders the component and its children at the given scale. Scale 2 gives a 1240 by 820 image for
// the 620 by 410 editor. The result is converted to ARGB so that getPixelAt values can be compared
// with the pictures, which are converted the same way.
juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale).convertedToFormat (juce::Image::ARGB);
}

// Decodes a picture from the bytes embedded in the plug-in and converts it to ARGB, like snapshot.
juce::Image picture (const void* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size).convertedToFormat (juce::Image::ARGB);
}

// A committed picture that the plug-in does not embed as it is (the backgrounds, the knob strips).
juce::Image resource (const char* name)
{
    // Loads the file from the Resources folder under the source directory that TAVIMORE_SOURCE_DIR
    // names, so the tests read the committed files directly.
    return juce::ImageFileFormat::loadFrom (juce::File (TAVIMORE_SOURCE_DIR).getChildFile ("Resources").getChildFile (name))
               .convertedToFormat (juce::Image::ARGB);
}

// Counts pixels in the rectangle where a and b (at the given offsets) differ.
int differingPixels (const juce::Image& a, juce::Rectangle<int> area, const juce::Image& b, juce::Point<int> bOrigin,
                     juce::Rectangle<int> ignore = {})
{
    // a is read at absolute coordinates inside area, and b at the same offset from bOrigin. With
    // area at (191, 117) and bOrigin (0, 238 * 16), pixel (191, 117) of a is compared with pixel
    // (0, 3808) of b. ignore is in a's coordinates; the default empty rectangle contains no point.
    // ARGB values must match exactly.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! ignore.contains (x, y)
                && a.getPixelAt (x, y).getARGB() != b.getPixelAt (x - area.getX() + bOrigin.x, y - area.getY() + bOrigin.y).getARGB())
                ++n;
    return n;
}

// Members are built in order: the processor, then its editor, then the control lookup. They are
// destroyed in reverse, so the editor is gone before the processor.
struct Editor : ::testing::Test
{
    TavimoreAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditorIfNeeded() };
    Controls controls = controlsOf (*editor);
};

} // namespace

// The knob's 238 by 238 bounds equal one frame of the knob strip, which the rendering tests below
// depend on.
TEST_F (Editor, ControlsAfterConstruction)
{
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (editor->getWidth(), 620);
    EXPECT_EQ (editor->getHeight(), 410);
    EXPECT_FALSE (editor->isResizable());
    ASSERT_NE (controls.knob, nullptr);
    ASSERT_NE (controls.enable, nullptr);
    ASSERT_NE (controls.logo, nullptr);
    ASSERT_NE (controls.badge, nullptr);

    // The expected name, bounds and visibility of one control; the badge starts hidden.
    struct Row { juce::Component* c; juce::String name; juce::Rectangle<int> bounds; bool visible; };
    for (const auto& r : { Row { controls.enable, "Enable", { 41, 20, 50, 50 }, true },
                           Row { controls.logo, "logo", { 337, 22, 258, 44 }, true },
                           Row { controls.knob, "HPF", { 191, 117, 238, 238 }, true },
                           Row { controls.badge, "", { 590, 6, 24, 24 }, false } })
    {
        EXPECT_EQ (r.c->getName(), r.name);
        EXPECT_EQ (r.c->getBounds(), r.bounds) << r.name;
        EXPECT_EQ (r.c->isVisible(), r.visible) << r.name;
    }

    // The switch starts on, matching the parameter's default, and carries no text of its own.
    EXPECT_TRUE (controls.enable->getToggleState());
    EXPECT_TRUE (controls.badge->getToggleState());
    EXPECT_TRUE (controls.enable->getButtonText().isEmpty());
    EXPECT_NE (dynamic_cast<CustomLookAndFeel_BypassBtn*> (&controls.enable->getLookAndFeel()), nullptr);
    EXPECT_NE (dynamic_cast<CustomLookAndFeel_MainSlider*> (&controls.knob->getLookAndFeel()), nullptr);
    EXPECT_NE (dynamic_cast<CustomLookAndFeel_NoticationBtn*> (&controls.badge->getLookAndFeel()), nullptr);
    EXPECT_TRUE (controls.badge->getNormalImage().isValid());

    // Range 0 to 1 in steps of 0.001, double-click back to 0; the drag tests below rely on these.
    const auto& k = *controls.knob;
    EXPECT_EQ (k.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (k.getMinimum(), 0.0);
    EXPECT_EQ (k.getMaximum(), 1.0);
    EXPECT_EQ (k.getInterval(), 0.001);
    EXPECT_EQ (k.getSkewFactor(), 1.0);
    EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (k.isDoubleClickReturnEnabled());
    EXPECT_EQ (k.getDoubleClickReturnValue(), 0.0);
    EXPECT_FALSE (k.getSliderSnapsToMousePosition());
    EXPECT_EQ (k.getValue(), 0.0);
    for (auto* c : { (juce::Component*) controls.enable, (juce::Component*) controls.logo, (juce::Component*) controls.badge })
        EXPECT_EQ (c->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// The listeners are attached after the two changes, so any event they record can only come from
// the timer's copy into the controls.
TEST_F (Editor, TimerCopiesParameterValuesWithoutSendingThemBack)
{
    processor.dbMain->setValueNotifyingHost (0.25f);
    processor.dbEnable->setValueNotifyingHost (0.0f);
    HostView amount (*processor.dbMain), enable (*processor.dbEnable);

    // dynamic_cast to a reference throws std::bad_cast if the editor is not a juce::Timer.
    dynamic_cast<juce::Timer&> (*editor).timerCallback();

    EXPECT_DOUBLE_EQ (controls.knob->getValue(), (double) processor.dbMain->get());
    EXPECT_FALSE (controls.enable->getToggleState());
    EXPECT_TRUE (amount.events.empty());
    EXPECT_TRUE (enable.events.empty());
    EXPECT_FLOAT_EQ (processor.dbMain->get(), 0.25f);
    EXPECT_FALSE (processor.dbEnable->get());
}

// A 300 pixel upward drag passes the top of the range, so the value ends clamped at 1.0. Every
// event between the first and the last must be a value.
TEST_F (Editor, KnobDragIsOneGestureWithItsValues)
{
    HostView host (*processor.dbMain);
    dragVertically (*controls.knob, -300.0f);
    EXPECT_FLOAT_EQ (processor.dbMain->get(), 1.0f);
    ASSERT_GE (host.events.size(), 3u);
    EXPECT_EQ (host.events.front(), "begin");
    EXPECT_EQ (host.events.back(), "end");
    for (size_t i = 1; i + 1 < host.events.size(); ++i)
        EXPECT_TRUE (host.events[i].startsWith ("value")) << host.events[i];

    // A double-click returns to zero, inside a gesture too.
    host.events.clear();
    // clicks is 2, which triggers the double-click return to 0.0 set up on the knob.
    controls.knob->mouseDoubleClick (mouseAt (*controls.knob, { 119, 119 }, { 119, 119 }, 2));
    EXPECT_EQ (processor.dbMain->get(), 0.0f);
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin", "value 0.000", "end" }));
}

TEST_F (Editor, KnobReachingTheParametersValueSendsNothing)
{
    // The host has already moved the parameter to where the drag takes the knob.
    processor.dbMain->setValueNotifyingHost (0.5f);
    // The knob takes 0.5 here. The next line moves the parameter to 0.501 without another timer
    // call, so the knob still shows 0.5 when the drag starts.
    dynamic_cast<juce::Timer&> (*editor).timerCallback();
    processor.dbMain->setValueNotifyingHost (processor.dbMain->convertTo0to1 (0.501f));
    HostView host (*processor.dbMain);
    // The drag lands the knob on the value the parameter already holds. Only the gesture reaches
    // the host, with no value between begin and end.
    dragVertically (*controls.knob, -0.3f);  // one step of 0.001
    EXPECT_EQ (controls.knob->getValue(), 0.501);
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin", "end" }));
}

// The switch starts on, so the first click turns the parameter off inside a gesture.
TEST_F (Editor, SwitchClickSetsTheParameterInsideAGesture)
{
    HostView host (*processor.dbEnable);
    click (*controls.enable);
    EXPECT_FALSE (processor.dbEnable->get());
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin", "value 0.000", "end" }));

    // The host flipped the parameter already: the click has nothing to change.
    host.events.clear();
    // The switch still shows off. No timer call follows, so the next click turns the button on to
    // match a parameter that is already on.
    processor.dbEnable->setValueNotifyingHost (1.0f);
    // Drops the value event that the line above sent to the listener, so that only the click's
    // events remain.
    host.events.clear();
    click (*controls.enable);
    EXPECT_TRUE (processor.dbEnable->get());
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin", "end" }));
}

// Frame and label truncate: the frame is value × 63 and the label value × 100, each rounded down.
// 0.5 × 63 = 31.5 gives frame 31. In double arithmetic 0.29 × 100 is just under 29, so the label
// reads 28 %, and 0.58 gives 57 %.
TEST (KnobLookAndFeel, FrameAndLabelByTruncation)
{
    struct Case { double value; int frame; const char* label; };
    for (auto c : { Case { 0.0, 0, "0 %" }, Case { 0.015, 0, "1 %" }, Case { 0.016, 1, "1 %" },
                    Case { 0.257, 16, "25 %" }, Case { 0.29, 18, "28 %" }, Case { 0.5, 31, "50 %" },
                    Case { 0.58, 36, "57 %" }, Case { 0.999, 62, "99 %" }, Case { 1.0, 63, "100 %" } })
    {
        EXPECT_EQ (CustomLookAndFeel_MainSlider::frameIndexFor ((float) c.value), c.frame) << c.value;
        EXPECT_EQ (CustomLookAndFeel_MainSlider::labelFor (c.value), c.label) << c.value;
    }
}

TEST_F (Editor, RendersTheKnobFrameForItsValue)
{
    const auto strip = resource ("knob.png");
    // 64 frames of 238 pixels stacked vertically: 64 × 238 = 15232, so frame n starts at y = 238 ×
    // n.
    ASSERT_EQ (strip.getHeight(), 15232);
    // The label sits around 100..150 x 203..223; leave room for the glyphs' overhang.
    const juce::Rectangle<int> label (191 + 60, 117 + 195, 100, 40);

    for (auto c : { std::pair<float, int> { 0.0f, 0 }, { 0.015f, 0 }, { 0.016f, 1 }, { 0.257f, 16 }, { 0.29f, 18 },
                    { 0.5f, 31 }, { 0.58f, 36 }, { 0.999f, 62 }, { 1.0f, 63 } })
    {
        processor.dbMain->setValueNotifyingHost (c.first);
        dynamic_cast<juce::Timer&> (*editor).timerCallback();
        const auto shot = snapshot (*editor);
        EXPECT_EQ (differingPixels (shot, { 191, 117, 238, 238 }, strip, { 0, 238 * c.second }, label), 0) << c.first;
        // Also requires that the frame before differs, so a match cannot come from two identical
        // neighbouring frames.
        if (c.second > 0)
            EXPECT_GT (differingPixels (shot, { 191, 117, 238, 238 }, strip, { 0, 238 * (c.second - 1) }, label), 0) << c.first;
        // The label is drawn.
        EXPECT_GT (differingPixels (shot, label, strip, { label.getX() - 191, 238 * c.second + label.getY() - 117 }), 0);
    }
}

// At scale 2 every layout rectangle doubles. The knob's (191, 117, 238, 238) becomes (382, 234,
// 476, 476), frames are 476 pixels tall, and the lamp's (41, 20, 50, 50) becomes (82, 40, 100,
// 100).
TEST_F (Editor, DrawsTheTwoXPicturesWhereAUnitIsTwoPixels)
{
    const auto strip = resource ("knob_2x.png");
    const auto lamp = picture (BinaryData::lamp_2x_png, BinaryData::lamp_2x_pngSize);
    const auto background = resource ("background_2x.png");
    const juce::Rectangle<int> label (2 * (191 + 60), 2 * (117 + 195), 200, 80);

    for (auto c : { std::pair<float, int> { 0.0f, 0 }, { 0.016f, 1 }, { 0.5f, 31 }, { 0.999f, 62 }, { 1.0f, 63 } })
    {
        processor.dbMain->setValueNotifyingHost (c.first);
        dynamic_cast<juce::Timer&> (*editor).timerCallback();
        const auto shot = snapshot (*editor, 2.0f);
        ASSERT_EQ (shot.getWidth(), 1240);
        ASSERT_EQ (shot.getHeight(), 820);
        EXPECT_EQ (differingPixels (shot, { 382, 234, 476, 476 }, strip, { 0, 476 * c.second }, label), 0) << c.first;
        EXPECT_EQ (differingPixels (shot, { 82, 40, 100, 100 }, lamp, { 0, 0 }), 0);
        // Compares the band above the knob, 234 = 2 × 117 rows, from x 200 onward, which leaves
        // out the lamp at x 82 to 182.
        EXPECT_EQ (differingPixels (shot, { 200, 0, 1040, 234 }, background, { 200, 0 }), 0);
    }

    // Switched off, the socket is the background's.
    processor.dbEnable->setValueNotifyingHost (0.0f);
    dynamic_cast<juce::Timer&> (*editor).timerCallback();
    // Needs the timer call above before the snapshot shows the switch off.
    EXPECT_EQ (differingPixels (snapshot (*editor, 2.0f), { 82, 40, 100, 100 }, background, { 82, 40 }), 0);
}

TEST_F (Editor, BetweenOneAndTwoResamplesTheTwoXBackground)
{
    // The background, resampled once per scale and kept, looks as the 2x picture drawn
    // straight at that scale with the better filter, and a change of scale is followed. At
    // 1.5 the snapshot's scale is exactly uniform and the pixels are the same; at 1.25 and
    // 1.75 the snapshot's height is rounded, so its vertical scale is a little off and only
    // near enough.
    const auto background = resource ("background_2x.png");
    // A 1x rendering, used below to show that the scaled shots are not just this image stretched.
    const auto oneX = snapshot (*editor, 1.0f);

    // 1.5 comes again after 1.25 to check that returning to an earlier scale gives the same exact
    // pixels. At 1.25 the height would be 410 × 1.25 = 512.5, which cannot be whole.
    for (float scale : { 1.5f, 1.25f, 1.5f, 1.75f })
    {
        const auto shot = snapshot (*editor, scale);
        // Starts fully transparent, then receives the reference drawing.
        juce::Image expected (juce::Image::ARGB, shot.getWidth(), shot.getHeight(), true);
        {
            juce::Graphics g (expected);
            // Maps editor units to shot pixels, and the half scale below maps the 2x picture's
            // pixels to units; together the background fills the shot exactly.
            g.addTransform (juce::AffineTransform::scale ((float) shot.getWidth() / 620.0f, (float) shot.getHeight() / 410.0f));
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (background, juce::AffineTransform::scale (0.5f));
        }

        // Above the knob, right of the lamp.
        const auto area = (juce::Rectangle<float> (100.0f, 0.0f, 519.0f, 116.0f) * scale).toNearestInt();
        // If the editor only stretched its 1x picture, most of the shot would match this image.
        // The check below requires more than half the pixels to differ.
        const auto stretched = oneX.rescaled (shot.getWidth(), shot.getHeight(), juce::Graphics::lowResamplingQuality);
        double difference = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto a = shot.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                difference += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
            }
        // The mean absolute difference per colour channel must stay below 1.5 of 255 levels.
        EXPECT_LT (difference / (3.0 * area.getWidth() * area.getHeight()), 1.5) << scale;
        if (scale == 1.5f)
            EXPECT_EQ (differingPixels (shot, area, expected, area.getPosition()), 0);
        EXPECT_GT (differingPixels (shot, area, stretched, area.getPosition()), area.getWidth() * area.getHeight() / 2) << scale;
    }
}

// value = frame / 63 lands each step on exactly that frame under the truncation tested above.
TEST_F (Editor, KeepsOnlyAFewKnobPatchesDecoded)
{
    // Turning the knob through every frame decodes each in turn, but the editor holds only
    // the background, the lamp and the last few patches, all at 1x.
    for (int frame = 0; frame < 64; ++frame)
    {
        processor.dbMain->setValueNotifyingHost ((float) frame / 63.0f);
        dynamic_cast<juce::Timer&> (*editor).timerCallback();
        // The snapshot makes the editor paint, so each frame is actually decoded.
        snapshot (*editor);
    }

    const auto held = dynamic_cast<TavimoreAudioProcessorEditor&> (*editor).getPictures().bytesHeld();
    // More than one 1x background of 620 × 410 ARGB pixels, 1,016,800 bytes. At most that, plus a
    // 50 by 50 lamp, plus patchesKept knob patches of 238 by 238, at 4 bytes each.
    EXPECT_GT (held, (size_t) 620 * 410 * 4);
    EXPECT_LE (held, (size_t) (620 * 410 + 50 * 50 + EditorPictures::patchesKept * 238 * 238) * 4);
}

TEST_F (Editor, LampFollowsTheSwitch)
{
    const auto lamp = picture (BinaryData::lamp_png, BinaryData::lamp_pngSize);
    const auto background = resource ("background.png");

    auto shot = snapshot (*editor);
    // Switched on, the lamp area is the lamp picture exactly.
    EXPECT_EQ (differingPixels (shot, { 41, 20, 50, 50 }, lamp, { 0, 0 }), 0);

    processor.dbEnable->setValueNotifyingHost (0.0f);
    dynamic_cast<juce::Timer&> (*editor).timerCallback();
    shot = snapshot (*editor);
    EXPECT_EQ (differingPixels (shot, { 41, 20, 50, 50 }, background, { 41, 20 }), 0);
    // Everything above the knob is the background itself.
    EXPECT_EQ (differingPixels (shot, { 0, 0, 620, 117 }, background, { 0, 0 }), 0);
}

// The band where the warning is drawn starts as plain background.
TEST_F (Editor, WarnsOnlyOnAMonoTrack)
{
    const auto background = resource ("background.png");
    const juce::Rectangle<int> textBand (100, 55, 450, 50);

    EXPECT_EQ (differingPixels (snapshot (*editor), textBand, background, textBand.getPosition()), 0);

    // Set directly, with no timer call; the next snapshot is expected to show the warning already.
    processor.isMonoTrack = true;
    const auto shot = snapshot (*editor);
    EXPECT_GT (differingPixels (shot, textBand, background, textBand.getPosition()), 500);

    // The text ends near x 550 and is black.
    int rightmostDark = 0;
    // Only pixels the text darkened count, meaning dark in the shot but light in the background,
    // so dark parts of the background itself do not move the result.
    for (int y = 55; y < 105; ++y)
        for (int x = 100; x < 620; ++x)
            if (shot.getPixelAt (x, y).getBrightness() < 0.15f && background.getPixelAt (x, y).getBrightness() > 0.3f)
                rightmostDark = std::max (rightmostDark, x);
    EXPECT_GE (rightmostDark, 535);
    EXPECT_LE (rightmostDark, 550);
}

// The points are given relative to the badge's top-left corner at (590, 6).
TEST_F (Editor, BadgeDrawsARedDiscWithAWhiteMark)
{
    controls.badge->setVisible (true);
    const auto shot = snapshot (*editor);
    EXPECT_EQ (shot.getPixelAt (590 + 3, 6 + 12), juce::Colours::red);    // disc, left of the mark
    EXPECT_EQ (shot.getPixelAt (590 + 12, 6 + 8), juce::Colours::white);  // stroke
    EXPECT_EQ (shot.getPixelAt (590 + 12, 6 + 19), juce::Colours::white); // dot
    EXPECT_EQ (shot.getPixelAt (590 + 12, 6 + 15), juce::Colours::red);   // gap
}

// "ZH" gives no face, so the language codes are matched case-sensitively. hasOwnTypeface must
// agree with whether a face was named.
TEST (EditorLanguage, TypefaceFollowsTheFirstPreferredLanguage)
{
    const juce::StringArray none;
    struct Case { const char* language; const char* face; };
    for (auto c : { Case { "zh-Hant-TW", "PingFang SC" }, Case { "ja-JP", "Arial Unicode MS" },
                    Case { "en-GB", "" }, Case { "fr", "" }, Case { "ZH", "" }, Case { "", "" } })
    {
        EXPECT_EQ (Language::typefaceFor (c.language, none), c.face) << c.language;
        // The editor lists the installed families only for these.
        EXPECT_EQ (Language::hasOwnTypeface (c.language), juce::String (c.face).isNotEmpty()) << c.language;
    }

    // Where the maker's face is missing, an installed face for the script stands in.
    EXPECT_EQ (Language::typefaceFor ("ja_JP", { "DejaVu Sans", "IPAPGothic" }), "IPAPGothic");
    // The maker's face wins when it is installed, even if it is listed before another face for the
    // script.
    EXPECT_EQ (Language::typefaceFor ("ja_JP", { "Arial Unicode MS", "IPAPGothic" }), "Arial Unicode MS");

    struct Env { const char* value; const char* first; };
    // The first entry before ':' is taken, and an encoding suffix such as ".UTF-8" is dropped.
    for (auto e : { Env { "ja_JP.UTF-8:en_US", "ja_JP" }, Env { "en_GB:ja", "en_GB" }, Env { "zh_CN", "zh_CN" } })
    {
        // Restores LANGUAGE and resets the default sans-serif face name when each iteration ends.
        ScopedLanguage language (e.value);
        EXPECT_EQ (Language::firstPreferredLanguage(), e.first);
    }
}

TEST (EditorLanguage, JapaneseEditorChoosesAJapaneseFace)
{
    // Declared first, so it is destroyed last: LANGUAGE and the default face are restored only
    // after the editor and processor are gone.
    ScopedLanguage language ("ja_JP");
    TavimoreAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // Read after the editor is built, because building the editor sets the default face.
    const auto chosen = juce::Desktop::getInstance().getDefaultLookAndFeel().getTypefaceForFont (juce::FontOptions());
    // The default look and feel must use the face that typefaceFor picks from the families
    // installed on this machine.
    EXPECT_EQ (Language::typefaceFor ("ja", juce::Font::findAllTypefaceNames()),
               juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::FontOptions())->getName());
    EXPECT_NE (chosen, nullptr);
}
