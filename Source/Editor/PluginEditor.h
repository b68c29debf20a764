#pragma once

#include "EditorPictures.h"
#include "LookAndFeels.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class TavimoreAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Slider::Listener,
                                     public juce::Timer,
                                     public juce::Button::Listener
{
public:
    explicit TavimoreAudioProcessorEditor (TavimoreAudioProcessor&);
    ~TavimoreAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    // A host's scale. The editor starts at the desktop's scale and keeps it until a host sets one.
    void setScaleFactor (float newScale) override;

    const EditorPictures& getPictures() const noexcept { return pictures; }

private:
    void showAboutDialog();
    void openAboutBox (const juce::String& title, const juce::String& text);
    void openUpdateDialog (bool japanese, const juce::String& aboutTitle, const juce::String& aboutText);
    juce::AudioParameterFloat* getParameterForSlider (juce::Slider*);
    void chooseDefaultTypeface();
    void setUpNotificationButton();
    void createControlsForParameters();

    TavimoreAudioProcessor& audioProcessor;

    // Decoded on demand for the density each paint needs; outlives the look-and-feels.
    EditorPictures pictures;

    // Declared before the controls so that they outlive them; each is detached from its
    // control in the destructor before anything is released.
    std::unique_ptr<CustomLookAndFeel_MainSlider> mainSliderLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_BypassBtn> bypassButtonLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_NoticationBtn> notificationButtonLookAndFeel;

    std::unique_ptr<juce::Slider> mainSlider;
    std::unique_ptr<juce::ToggleButton> bypassButton;
    juce::ImageButton logoButton { juce::String() };
    juce::ImageButton notificationButton { juce::String() };

    // Written by the update check's worker, read here; shared so a late answer never
    // touches a destroyed editor.
    std::shared_ptr<std::atomic<bool>> newVersionAvailable = std::make_shared<std::atomic<bool>> (false);

    bool hostScaleSet = false;

    std::unique_ptr<juce::AlertWindow> updateDialog;
    std::unique_ptr<juce::AlertWindow> aboutDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavimoreAudioProcessorEditor)
};
