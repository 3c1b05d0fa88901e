#include "processor/RiriduvazAudioProcessor.h"

#include "processor/Clipper.h"
#include "processor/Parameters.h"

#include <memory>

namespace
{
    // The curve index, presented to hosts as five named steps, so that automation steps
    // from curve to curve instead of ramping through in-between values.
    class ClipModeParameter final : public juce::AudioParameterInt
    {
    public:
        using juce::AudioParameterInt::AudioParameterInt;
        bool isDiscrete() const override { return true; }
    };

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Parameters::Entry& e)
    {
        using Kind = Parameters::Kind;
        const juce::ParameterID id { e.id, 0 };
        const auto text = e.text;
        const auto parse = e.parse;

        switch (e.kind)
        {
            case Kind::number:
                return std::make_unique<juce::AudioParameterFloat> (
                    id, e.name, e.range(), e.defaultValue,
                    juce::AudioParameterFloatAttributes().withAutomatable (e.automatable)
                        .withStringFromValueFunction ([text] (float v, int) { return text (v); })
                        .withValueFromStringFunction ([parse] (const juce::String& t) { return parse (t); }));
            case Kind::toggle:
                return std::make_unique<juce::AudioParameterBool> (
                    id, e.name, e.defaultValue >= 0.5f,
                    juce::AudioParameterBoolAttributes().withAutomatable (e.automatable)
                        .withStringFromValueFunction ([text] (bool v, int) { return text (v ? 1.0f : 0.0f); })
                        .withValueFromStringFunction ([parse] (const juce::String& t) { return parse (t) >= 0.5f; }));
            case Kind::steps:
                return std::make_unique<ClipModeParameter> (
                    id, e.name, (int) e.start, (int) e.end, (int) e.defaultValue,
                    juce::AudioParameterIntAttributes().withAutomatable (e.automatable)
                        .withStringFromValueFunction ([text] (int v, int) { return text ((float) v); })
                        .withValueFromStringFunction ([parse] (const juce::String& t) { return (int) parse (t); }));
            case Kind::choice:
                break;
        }
        return std::make_unique<juce::AudioParameterChoice> (
            id, e.name, e.choices(), (int) e.defaultValue, juce::AudioParameterChoiceAttributes().withAutomatable (e.automatable));
    }
}

RiriduvazAudioProcessor::Made::Made()
{
    for (const auto& e : Parameters::table())
        list.push_back (makeParameter (e));
}

//==============================================================================
RiriduvazAudioProcessor::RiriduvazAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (size_t i = 0; i < made.list.size(); ++i)
    {
        parameterAt[i] = made.list[i].get();
        kindAt[i] = Parameters::table()[i].kind;
        addParameter (made.list[i].release());
    }

    // The standalone starts silent: its user passes the audio through when they want it.
    outputPassed.store (wrapperType != wrapperType_Standalone, std::memory_order_relaxed);

    oversampling->addListener (this);
    truePeak->addListener (this);
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (oversamplingPollMs);
}

RiriduvazAudioProcessor::~RiriduvazAudioProcessor()
{
    {
        const juce::ScopedLock lock (timerGuard);
        timerRetired = true;
    }
    stopTimer();
    oversampling->removeListener (this);
    truePeak->removeListener (this);
}

void RiriduvazAudioProcessor::parameterValueChanged (int, float)
{
    // On the message thread (the editor, a restored state, a host's controls) the change goes
    // to the audio thread and the host hears of the new latency at once. From any other thread
    // (a host's audio thread among them) nothing is done here: the timer passes it on.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        announceLatency();
}

void RiriduvazAudioProcessor::timerCallback()
{
    const juce::ScopedLock lock (timerGuard);
    if (timerRetired)
        return;

    announceLatency();
    if (liveLoudnessFollowed)
        loudness.catchUp();
}

float RiriduvazAudioProcessor::ceilingFor (float thresholdDb) noexcept
{
    return clipCeiling (makeClipSettings (true, 0.0f, thresholdDb, 0.0f));
}

void RiriduvazAudioProcessor::announceLatency()
{
    const int index = oversampling->getIndex();
    const bool ceiling = truePeak->get();
    requestedOversampling.store (index, std::memory_order_release);
    requestedTruePeak.store (ceiling, std::memory_order_release);

    const int latency = latencyFor (index, ceiling, history.currentSampleRate.load (std::memory_order_acquire));
    if (getLatencySamples() != latency)
        setLatencySamples (latency);
}

//==============================================================================
const juce::String RiriduvazAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void RiriduvazAudioProcessor::prepareToPlay (double sampleRate, int)
{
    history.restart (sampleRate);
    transportWasPlaying = false;
    loudnessPausing = false;
    clipReductionDb.store (0.0f, std::memory_order_release);
    clipReductionHold.reset();

    const int factorIndex = oversampling->getIndex();
    const bool ceiling = truePeak->get();
    requestedOversampling.store (factorIndex, std::memory_order_release);
    requestedTruePeak.store (ceiling, std::memory_order_release);
    engine.prepare (sampleRate, factorIndex, ceiling);
    setLatencySamples (engine.latency());
    // The clipper switch stays as the user set it: hosts prepare again around offline renders
    // (a bounce, an export, a new block size), which must sound like playback.

    loudness.restart (sampleRate);
}

void RiriduvazAudioProcessor::releaseResources() {}

namespace
{
    // The engine's output and the input as late as it, into the rings from a slot on.
    struct Recording final : Engine::Sink
    {
        Recording (HistoryBuffer& h, int slot) noexcept : history (h), p (slot) {}

        void take (const float* left, const float* right, const float* inLeft, const float* inRight, int n) noexcept override
        {
            p = history.record (left, right, inLeft, inRight, n, p);
        }

        HistoryBuffer& history;
        int p;
    };
}

void RiriduvazAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    const auto settings = Engine::Settings::from ([this] (Parameters::Index i) { return currentValue (i); });

    const int wantedOversampling = requestedOversampling.load (std::memory_order_acquire);
    const bool wantedCeiling = requestedTruePeak.load (std::memory_order_acquire);
    if (wantedOversampling != engine.oversampling() || wantedCeiling != engine.truePeakCeiling())
        engine.configure (wantedOversampling, wantedCeiling);

    const auto recorded = history.samplesRecorded.load (std::memory_order_relaxed); // only this thread writes it
    followTransport (recorded, numSamples);

    Recording recording { history, history.writeIndex.load (std::memory_order_relaxed) };
    const float reduction = engine.process (buffer.getWritePointer (0), numChannels >= 2 ? buffer.getWritePointer (1) : nullptr,
                                            numSamples, settings, recording);

    history.publish (recording.p, recorded + numSamples);
    clipReductionDb.store (reduction, std::memory_order_release);
    clipReductionHold.publish (reduction);

    // Measured and recorded either way; heard only where passed through.
    if (! outputPassed.load (std::memory_order_relaxed))
        buffer.clear();
}

void RiriduvazAudioProcessor::followTransport (juce::int64 recorded, int numSamples) noexcept
{
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* host = getPlayHead())
        position = host->getPosition();

    // The loudness pauses while the host's transport is stopped (a host without one never
    // stops it), or while the user pauses it, and goes on from where it was. A position with
    // neither a tempo nor a song position is a clock, not a transport (the framework's player
    // gives the standalone one): it never reads as stopped.
    const bool playing = position.hasValue() && position->getIsPlaying();
    const bool transport = position.hasValue() && (playing || position->getBpm().hasValue() || position->getPpqPosition().hasValue());
    const bool stopped = transport && ! playing;
    const bool pause = loudnessPaused->get() || (stopped && loudnessPauseStopped->get());
    if (pause != loudnessPausing)
    {
        if (pause)
            loudness.pauseAt (recorded);
        else
            loudness.resumeAt (recorded);
        loudnessPausing = pause;
    }

    // The transport starting: the loudness is measured afresh from this block on.
    if (playing && ! transportWasPlaying && loudnessResetOnPlay->get())
        loudness.resetAt (recorded);
    transportWasPlaying = playing;

    // The host's position is that of the block's input; what is recorded comes out of the
    // oversampler's filters that much later.
    TransportGrid::Position musical;
    const bool rolling = position.hasValue() && TransportGrid::readPosition (*position, musical);
    const double tempo = position.hasValue() ? position->getBpm().orFallback (0.0) : 0.0;
    history.grid.follow (rolling ? &musical : nullptr, tempo, recorded + Oversampler::latencyFor (engine.oversampling()),
                         numSamples, history.currentSampleRate.load (std::memory_order_relaxed));
}

//==============================================================================
double RiriduvazAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool RiriduvazAudioProcessor::acceptsMidi() const { return false; }
bool RiriduvazAudioProcessor::producesMidi() const { return false; }
bool RiriduvazAudioProcessor::isMidiEffect() const { return false; }

bool RiriduvazAudioProcessor::hasEditor() const { return true; }

int RiriduvazAudioProcessor::getNumPrograms() { return 1; }
int RiriduvazAudioProcessor::getCurrentProgram() { return 0; }
void RiriduvazAudioProcessor::setCurrentProgram (int) {}
const juce::String RiriduvazAudioProcessor::getProgramName (int) { return {}; }
void RiriduvazAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
Parameters::Values RiriduvazAudioProcessor::currentValues() const
{
    Parameters::Values values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = currentValue ((Parameters::Index) i);
    return values;
}

void RiriduvazAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto block = Parameters::writeState (currentValues());
    destData.append (block.getData(), block.getSize());
}

void RiriduvazAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Set as the framework's typed parameters set themselves, so that a value already held
    // does not notify the host again.
    const auto values = Parameters::loadState (data, (size_t) sizeInBytes);
    const auto& all = getParameters();
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto* p = all[(int) i];
        const float v = values[i];
        switch (Parameters::table()[i].kind)
        {
            case Parameters::Kind::number: *static_cast<juce::AudioParameterFloat*> (p) = v; break;
            case Parameters::Kind::toggle: *static_cast<juce::AudioParameterBool*> (p) = v >= 0.5f; break;
            case Parameters::Kind::steps:  *static_cast<juce::AudioParameterInt*> (p) = (int) v; break;
            case Parameters::Kind::choice: *static_cast<juce::AudioParameterChoice*> (p) = (int) v; break;
        }
    }
}

bool RiriduvazAudioProcessor::isSavedState (const void* data, size_t sizeInBytes)
{
    return Parameters::isSavedState (data, sizeInBytes);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RiriduvazAudioProcessor();
}
