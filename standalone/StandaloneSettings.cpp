#include "standalone/StandaloneSettings.h"

void StandaloneSettings::prepare (juce::PropertySet& settings)
{
    if (! settings.containsKey (muteInputKey))
        settings.setValue (muteInputKey, false);
}

bool StandaloneSettings::passesOutput (const juce::PropertySet& settings)
{
    return settings.getBoolValue (passOutputKey, false);
}

void StandaloneSettings::setPassesOutput (juce::PropertySet& settings, bool passes)
{
    settings.setValue (passOutputKey, passes);
}

bool StandaloneSettings::mayFeedBack (juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return false;
    const auto setup = devices.getAudioDeviceSetup();
    const bool both = ! device->getActiveInputChannels().isZero() && ! device->getActiveOutputChannels().isZero();
    return both && (setup.inputDeviceName.isEmpty() || setup.outputDeviceName.isEmpty()
                    || setup.inputDeviceName == setup.outputDeviceName);
}
