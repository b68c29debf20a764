/*
 * Draws the plug-in's window and links its controls to the processor's parameters. It creates a
 * rotary slider for the float parameter with ID "dbMain" and a toggle button for the bool with ID
 * "dbEnable", plus a logo button and a hidden notification button, both of which open the about
 * dialog. A 50 ms timer copies the parameter values back into the controls, shows the notification
 * button once the flag shared with the update check turns true, and repaints. User edits reach the
 * host through the listener callbacks, which find the parameter again by matching the control's
 * name and wrap each change in a gesture. The editor owns the look-and-feels and the dialogs, and
 * each dialog callback reaches them only through SafePointers.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "DesktopScale.h"
#include "DialogTexts.h"
#include "Language.h"
#include "UpdateCheck.h"

TavimoreAudioProcessorEditor::TavimoreAudioProcessorEditor (TavimoreAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    chooseDefaultTypeface();
    setUpNotificationButton();
    createControlsForParameters();

    logoButton.setName ("logo");
    addAndMakeVisible (logoButton);
    logoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    logoButton.addListener (this);

    // setSize triggers resized, which positions the slider and button made above, so it must run
    // after createControlsForParameters.
    setSize (620, 410);
    // The base class is called directly so that hostScaleSet stays false and the override below
    // can still ignore the VST3 wrapper's first 1.
    AudioProcessorEditor::setScaleFactor ((float) DesktopScale::current());
    startTimer (50);
    // The checker gets a copy of the shared flag, so it can store into it after this editor is
    // gone.
    UpdateCheck::start (newVersionAvailable);
}

TavimoreAudioProcessorEditor::~TavimoreAudioProcessorEditor()
{
    // A control is made only when its parameter is found, so either pointer may still be null
    // here.
    if (bypassButton != nullptr)
        bypassButton->setLookAndFeel (nullptr);

    if (mainSlider != nullptr)
        mainSlider->setLookAndFeel (nullptr);

    notificationButton.setLookAndFeel (nullptr);
}

void TavimoreAudioProcessorEditor::chooseDefaultTypeface()
{
    // Listing the installed families opens every font file on the system; only the languages
    // with a face of their own need the list.
    const auto language = Language::firstPreferredLanguage();
    if (! Language::hasOwnTypeface (language))
        return;

    // When typefaceFor returns an empty name, the default look-and-feel keeps its face. Otherwise
    // the change applies to the process-wide default, not only to this window.
    const auto face = Language::typefaceFor (language, juce::Font::findAllTypefaceNames());

    if (face.isNotEmpty())
        juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (face);
}

void TavimoreAudioProcessorEditor::setUpNotificationButton()
{
    addAndMakeVisible (notificationButton);
    notificationButtonLookAndFeel = std::make_unique<CustomLookAndFeel_NoticationBtn>();
    notificationButton.setLookAndFeel (notificationButtonLookAndFeel.get());
    notificationButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    notificationButton.setToggleState (true, juce::dontSendNotification);
    notificationButton.addListener (this);
    // Added hidden; timerCallback shows it once newVersionAvailable is true.
    notificationButton.setVisible (false);

    // The image is never shown; the framework's image button paints only while it holds one.
    const auto lamp = juce::ImageCache::getFromMemory (BinaryData::lamp_png, BinaryData::lamp_pngSize);
    const auto none = juce::Colour (0x00000000);
    // The same image is used for the normal, over and down states, each with a transparent
    // overlay, so hovering and pressing change nothing. A hit-test alpha threshold of 0 makes the
    // whole bounds clickable.
    notificationButton.setImages (false, false, false,
                                  lamp, 1.0f, none,
                                  lamp, 1.0f, none,
                                  lamp, 1.0f, none,
                                  0.0f);
}

void TavimoreAudioProcessorEditor::createControlsForParameters()
{
    const auto parameters = audioProcessor.getParameters();

    // Only a float with ID "dbMain" and a bool with ID "dbEnable" get controls. Each control takes
    // the parameter's name, cut at 100 characters, which is the key getParameterForSlider and
    // buttonClicked match on later.
    for (auto* parameter : parameters)
    {
        if (auto* amount = dynamic_cast<juce::AudioParameterFloat*> (parameter);
            amount != nullptr && amount->getParameterID() == "dbMain")
        {
            mainSlider = std::make_unique<juce::Slider>();
            mainSlider->setName (amount->getName (100));
            addAndMakeVisible (*mainSlider);
            mainSlider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            mainSlider->addListener (this);
            // The slider holds the parameter's plain value: the timer copies dbMain->get() in, and
            // sliderValueChanged normalises it on the way out. That gives 1001 positions from 0 to
            // 1.
            mainSlider->setRange (0.0, 1.0, 0.001);
            // A drag of 300 pixels covers the whole range.
            mainSlider->setMouseDragSensitivity (300);
            mainSlider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            mainSlider->setDoubleClickReturnValue (true, 0.0);
            // A click does not jump to the pointer; only dragging moves the value, relative to
            // where it started.
            mainSlider->setSliderSnapsToMousePosition (false);
            mainSliderLookAndFeel = std::make_unique<CustomLookAndFeel_MainSlider> (pictures);
            mainSlider->setLookAndFeel (mainSliderLookAndFeel.get());
        }
        else if (auto* enable = dynamic_cast<juce::AudioParameterBool*> (parameter);
                 enable != nullptr && enable->getParameterID() == "dbEnable")
        {
            bypassButton = std::make_unique<juce::ToggleButton>();
            bypassButton->setName (enable->getName (100));
            addAndMakeVisible (*bypassButton);
            // Starts on; the first timer tick replaces this with the parameter's value.
            bypassButton->setToggleState (true, juce::dontSendNotification);
            bypassButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            bypassButton->addListener (this);
            bypassButtonLookAndFeel = std::make_unique<CustomLookAndFeel_BypassBtn>();
            bypassButton->setLookAndFeel (bypassButtonLookAndFeel.get());
        }
    }
}

void TavimoreAudioProcessorEditor::setScaleFactor (float newScale)
{
    // The framework's VST3 wrapper passes 1 as it creates the view, before the host has said
    // anything, and afterwards only a host's content scale that differs from the last one it
    // passed. So a 1 that comes before any other value is no host's: the desktop's scale stays.
    if (! hostScaleSet && audioProcessor.wrapperType == juce::AudioProcessor::wrapperType_VST3
        && juce::approximatelyEqual (newScale, 1.0f))
        return;

    // After the first value is accepted, every later value is taken, including 1.
    hostScaleSet = true;
    AudioProcessorEditor::setScaleFactor (newScale);
}

void TavimoreAudioProcessorEditor::resized()
{
    // These are fixed positions in the 620 by 410 logical area; the scale factor handles any
    // resizing.
    bypassButton->setBounds (41, 20, 50, 50);
    logoButton.setBounds (337, 22, 258, 44);
    mainSlider->setBounds (191, 117, 238, 238);
    notificationButton.setBounds (590, 6, 24, 24);
}

void TavimoreAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.fillAll (juce::Colours::darkgrey);
    g.setOpacity (1.0f);

    // The 2x pictures wherever a window unit covers more than one physical pixel.
    const auto density = EditorPictures::densityFor (g);
    pictures.drawBackground (g, {});

    // The lamp is drawn at the same origin as the bypass button and only while that button is on.
    if (bypassButton->getToggleState())
        EditorPictures::draw (g, pictures.litLamp (density), density, { 41.0f, 20.0f });

    // A relaxed load is enough because only the flag's own value is read; nothing else is
    // published with it.
    if (audioProcessor.isMonoTrack.load (std::memory_order_relaxed))
    {
        const auto font = g.getCurrentFont();
        g.setFont (40.0f);
        g.drawText ("Please use in stereo track.", juce::Rectangle<float> (50.0f, 30.0f, 500.0f, 100.0f),
                    juce::Justification::centredRight, true);
        g.setFont (font);
    }
}

void TavimoreAudioProcessorEditor::timerCallback()
{
    // dontSendNotification keeps these updates from calling sliderValueChanged or buttonClicked,
    // so host values are not sent back to the host.
    bypassButton->setToggleState (audioProcessor.dbEnable->get(), juce::dontSendNotification);
    mainSlider->setValue ((double) audioProcessor.dbMain->get(), juce::dontSendNotification);

    // Repainting on every tick is what refreshes the lamp and the mono warning, since paint reads
    // them directly.
    if (isShowing())
    {
        notificationButton.setVisible (newVersionAvailable->load());
        repaint();
    }
}

juce::AudioParameterFloat* TavimoreAudioProcessorEditor::getParameterForSlider (juce::Slider* slider)
{
    const auto parameters = audioProcessor.getParameters();

    // The first parameter whose name matches wins. If that one is not a float, the result is null
    // even when a later parameter would match.
    for (auto* parameter : parameters)
        if (parameter->getName (100) == slider->getName())
            return dynamic_cast<juce::AudioParameterFloat*> (parameter);

    return nullptr;
}

void TavimoreAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    // Beginning and ending a gesture around the drag lets the host treat the whole drag as one
    // edit.
    if (auto* parameter = getParameterForSlider (slider))
        parameter->beginChangeGesture();
}

void TavimoreAudioProcessorEditor::sliderDragEnded (juce::Slider* slider)
{
    if (auto* parameter = getParameterForSlider (slider))
        parameter->endChangeGesture();
}

void TavimoreAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* parameter = getParameterForSlider (slider);

    // Only the main slider drives a parameter.
    if (parameter == nullptr || slider != mainSlider.get())
        return;

    const auto value = (float) slider->getValue();

    // No host notification is sent when the value is unchanged, for example a double-click back to
    // 0 while the value is already 0.
    if (juce::approximatelyEqual (parameter->get(), value))
        return;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void TavimoreAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // Both buttons lead to the same dialog; which one opens depends on the update flag.
    if (button == &logoButton || button == &notificationButton)
    {
        showAboutDialog();
        return;
    }

    juce::AudioParameterBool* parameter = nullptr;
    const auto parameters = audioProcessor.getParameters();

    for (auto* candidate : parameters)
    {
        if (candidate->getName (100) == button->getName())
        {
            parameter = dynamic_cast<juce::AudioParameterBool*> (candidate);
            break;
        }
    }

    if (parameter == nullptr || button != bypassButton.get())
        return;

    // A ToggleButton flips its state before buttonClicked is called, so this is already the new
    // value.
    const bool on = button->getToggleState();
    parameter->beginChangeGesture();

    // The gesture always brackets the click, but a value is sent only when it differs from the
    // parameter's.
    if (on != parameter->get())
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);

    parameter->endChangeGesture();
}

void TavimoreAudioProcessorEditor::showAboutDialog()
{
    const bool japanese = Language::isJapanese (Language::firstPreferredLanguage());
    const auto title = DialogTexts::aboutTitle (japanese);
    const auto text = DialogTexts::aboutMessage (japanese);

    // The about texts are passed along so that declining the update can fall through to the about
    // box.
    if (newVersionAvailable->load())
        openUpdateDialog (japanese, title, text);
    else
        openAboutBox (title, text);
}

void TavimoreAudioProcessorEditor::openAboutBox (const juce::String& title, const juce::String& text)
{
    // Reassigning the pointer destroys any about window still held from an earlier click.
    aboutDialog = std::make_unique<juce::AlertWindow> (title, text, juce::MessageBoxIconType::NoIcon, nullptr);
    aboutDialog->addButton (DialogTexts::aboutButton, 1, juce::KeyPress(), juce::KeyPress());

    // The framework may deliver the result after this editor or this window is gone.
    juce::Component::SafePointer<juce::AlertWindow> window (aboutDialog.get());
    // The final false leaves deletion to aboutDialog, since the window must not delete itself
    // while the unique_ptr owns it.
    aboutDialog->enterModalState (true, juce::ModalCallbackFunction::create ([window] (int result)
    {
        if (auto* w = window.getComponent())
        {
            w->exitModalState (result);
            w->setVisible (false);
        }
    }), false);
    aboutDialog->grabKeyboardFocus();
}

void TavimoreAudioProcessorEditor::openUpdateDialog (bool japanese, const juce::String& aboutTitle,
                                                     const juce::String& aboutText)
{
    updateDialog = std::make_unique<juce::AlertWindow> (DialogTexts::updateTitle (japanese),
                                                        DialogTexts::updateMessage (japanese),
                                                        juce::MessageBoxIconType::WarningIcon, nullptr);
    updateDialog->addButton (DialogTexts::updateAcceptButton (japanese), 1, juce::KeyPress(), juce::KeyPress());
    updateDialog->addButton (DialogTexts::updateDeclineButton (japanese), 2, juce::KeyPress(), juce::KeyPress());

    juce::Component::SafePointer<TavimoreAudioProcessorEditor> editor (this);
    juce::Component::SafePointer<juce::AlertWindow> window (updateDialog.get());
    // Strings are captured by copy because the lambda may run after this call and after the editor
    // is gone.
    updateDialog->enterModalState (true, juce::ModalCallbackFunction::create ([editor, window, aboutTitle, aboutText] (int result)
    {
        auto* w = window.getComponent();

        if (w == nullptr)
            return;

        w->exitModalState (result);
        w->setVisible (false);

        // Button 1 opens the web site. Any other result, including 2, opens the about box, but
        // only while the editor still exists.
        if (result == 1)
            Website::open();
        else if (auto* e = editor.getComponent())
            e->openAboutBox (aboutTitle, aboutText);
    }), false);
    updateDialog->grabKeyboardFocus();
}
