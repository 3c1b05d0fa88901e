// The standalone application: the framework's window and plug-in holder, set up as an analyser.
// Its input is live from the first run and its output silent until the options menu passes the
// audio through (with a warning where the one device both listens and plays); both are kept in
// the framework's settings file.

#include "processor/RiriduvazAudioProcessor.h"
#include "standalone/StandaloneSettings.h"
#include "standalone/WindowLook.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
    class OrvelWindow final : public juce::StandaloneFilterWindow
    {
    public:
        // The look outlives the window, and so any dialog still open when it closes.
        OrvelWindow (const juce::String& title, juce::Colour background, std::unique_ptr<juce::StandalonePluginHolder> holder,
                     WindowLook& look)
            : StandaloneFilterWindow (title, background, std::move (holder))
        {
            setLookAndFeel (&look);
            applyOutput();
        }

        ~OrvelWindow() override { setLookAndFeel (nullptr); }

    private:
        static constexpr int passThroughItem = 100;

        juce::PropertySet* settings() const { return pluginHolder->settings.get(); }

        void applyOutput()
        {
            if (auto* processor = dynamic_cast<RiriduvazAudioProcessor*> (getAudioProcessor()))
                processor->setOutputPassed (settings() != nullptr && StandaloneSettings::passesOutput (*settings()));
        }

        void setPassesOutput (bool passes)
        {
            if (settings() != nullptr)
                StandaloneSettings::setPassesOutput (*settings(), passes);
            applyOutput();
        }

        // The framework's menu, with the output's switch added.
        void buttonClicked (juce::Button*) override
        {
            const bool passes = settings() != nullptr && StandaloneSettings::passesOutput (*settings());
            juce::PopupMenu m;
            m.addItem (1, TRANS ("Audio/MIDI Settings..."));
            m.addItem (passThroughItem, "Pass the audio through to the output", true, passes);
            m.addSeparator();
            m.addItem (2, TRANS ("Save current state..."));
            m.addItem (3, TRANS ("Load a saved state..."));
            m.addSeparator();
            m.addItem (4, TRANS ("Reset to default state"));
            m.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<OrvelWindow> (this), passes] (int result)
            {
                if (safe == nullptr || result == 0)
                    return;
                if (result == passThroughItem)
                    safe->askToPass (! passes);
                else
                    safe->handleMenuResult (result);
                if (result == 4) // a new processor: it starts silent
                    safe->applyOutput();
            });
        }

        void askToPass (bool passes)
        {
            if (! passes || ! StandaloneSettings::mayFeedBack (getDeviceManager()))
            {
                setPassesOutput (passes);
                return;
            }
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Feedback", StandaloneSettings::feedbackWarning,
                                                "Pass it through", "Keep it silent", this,
                                                juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<OrvelWindow> (this)] (int ok)
                                                {
                                                    if (safe != nullptr && ok != 0)
                                                        safe->setPassesOutput (true);
                                                }));
        }
    };

    class OrvelApplication final : public juce::JUCEApplication
    {
    public:
        OrvelApplication()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = JucePlugin_Name;
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
           #if JUCE_LINUX || JUCE_BSD
            options.folderName = "~/.config";
           #endif
            appProperties.setStorageParameters (options);
        }

        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            auto* settings = appProperties.getUserSettings();
            StandaloneSettings::prepare (*settings);
            auto holder = std::make_unique<juce::StandalonePluginHolder> (settings, false);
            if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            {
                headless = std::move (holder); // no display: the audio runs without a window
                return;
            }
            window = std::make_unique<OrvelWindow> (getApplicationName(),
                                                    juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                    std::move (holder), windowLook);
            window->setVisible (true);
        }

        void shutdown() override
        {
            headless = nullptr;
            window = nullptr;
            appProperties.saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (headless != nullptr)
                headless->savePluginState();
            if (window != nullptr)
                window->pluginHolder->savePluginState();

            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
                juce::Timer::callAfterDelay (100, [] { if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit(); });
            else
                quit();
        }

    private:
        juce::ApplicationProperties appProperties;
        WindowLook windowLook;
        std::unique_ptr<OrvelWindow> window;
        std::unique_ptr<juce::StandalonePluginHolder> headless;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new OrvelApplication(); }
