#include "processor/RiriduvazAudioProcessor.h"

#include "editor/RiriduvazEditor.h"
#include "measure/LoudnessTargets.h"
#include "processor/Clipper.h"
#include "processor/ParameterText.h"
#include "processor/ScopeScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
    using TextFromValue = std::function<juce::String (float, int)>;
    using ValueFromText = std::function<float (const juce::String&)>;

    juce::AudioParameterFloat* makeFloat (const char* id, const char* name, float start, float end, float step,
                                          float skew, float defaultValue, TextFromValue toText, ValueFromText fromText)
    {
        return new juce::AudioParameterFloat (juce::ParameterID { id, 0 }, name,
                                              juce::NormalisableRange<float> (start, end, step, skew), defaultValue,
                                              juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (toText))
                                                                                  .withValueFromStringFunction (std::move (fromText)));
    }

    // A switch that reads "On" / "Off" and takes what users type for one.
    juce::AudioParameterBool* makeSwitch (const char* id, const char* name, bool defaultValue, bool automatable)
    {
        return new juce::AudioParameterBool (juce::ParameterID { id, 0 }, name, defaultValue,
                                             juce::AudioParameterBoolAttributes().withAutomatable (automatable)
                                                 .withStringFromValueFunction ([] (bool v, int) { return ParameterText::onOff (v); })
                                                 .withValueFromStringFunction ([] (const juce::String& t) { return ParameterText::parseOnOff (t); }));
    }

    // The curve index, presented to hosts as five named steps, so that automation steps
    // from curve to curve instead of ramping through in-between values.
    class ClipModeParameter final : public juce::AudioParameterInt
    {
    public:
        ClipModeParameter()
            : juce::AudioParameterInt (juce::ParameterID { "clipMode", 0 }, "Clip Mode", 0, numClipModes - 1, 0,
                                       juce::AudioParameterIntAttributes()
                                           .withStringFromValueFunction ([] (int v, int) { return ParameterText::clipMode (v); })
                                           .withValueFromStringFunction ([] (const juce::String& t) { return ParameterText::parseClipMode (t); }))
        {
        }

        bool isDiscrete() const override { return true; }
    };

    // The saved block's fields as they stand, in their order; a field past the end reads as 0.
    constexpr int spanAll = 4; // the loudness graph's span "All"

    struct StateFields
    {
        float clipThreshold = 0.0f, colour = 0.0f;
        int mode = 0, clipSwitch = 0;
        float levelThreshold = 0.0f, windowMs = 0.0f;
        int oversampling = 0;
        int loudnessResetOnPlay = 1; // on, for states saved before it was
        int sync = 0;                // free-running, as pages were before there was sync
        int syncLength = MusicalLength::oneBar;
        int truePeak = 0, delta = 0; // off, as the clipper was before either existed
        int loudnessGraph = 0, loudnessSpan = spanAll, loudnessTarget = 0; // the waveform, no target
        int scopeInput = 0, scopeLanes = 0, scopeHeadroom = 0; // the scope as it was before it had these
        float scopeZoom = 1.0f;

        static StateFields read (const void* data, size_t size)
        {
            juce::MemoryInputStream in (data, size, false);
            StateFields f;
            f.clipThreshold = in.readFloat();
            f.colour = in.readFloat();
            f.mode = in.readInt();
            f.clipSwitch = (juce::uint8) in.readByte();
            f.levelThreshold = in.readFloat();
            f.windowMs = in.readFloat();
            f.oversampling = (juce::uint8) in.readByte();
            if (! in.isExhausted())
                f.loudnessResetOnPlay = (juce::uint8) in.readByte();
            if (in.getNumBytesRemaining() >= 2)
            {
                f.sync = (juce::uint8) in.readByte();
                f.syncLength = (juce::uint8) in.readByte();
            }
            if (in.getNumBytesRemaining() >= 2)
            {
                f.truePeak = (juce::uint8) in.readByte();
                f.delta = (juce::uint8) in.readByte();
            }
            if (in.getNumBytesRemaining() >= 3)
            {
                f.loudnessGraph = (juce::uint8) in.readByte();
                f.loudnessSpan = (juce::uint8) in.readByte();
                f.loudnessTarget = (juce::uint8) in.readByte();
            }
            if (in.getNumBytesRemaining() >= 7)
            {
                f.scopeInput = (juce::uint8) in.readByte();
                f.scopeLanes = (juce::uint8) in.readByte();
                f.scopeZoom = in.readFloat();
                f.scopeHeadroom = (juce::uint8) in.readByte();
            }
            return f;
        }
    };
}

//==============================================================================
RiriduvazAudioProcessor::RiriduvazAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Values read as the editor shows them, with their units, and typed text reads back.
    const auto decibels = [] (float v, int) { return ParameterText::decibels (v); };
    const auto parseDecibels = [] (const juce::String& t) { return ParameterText::parseDecibels (t); };

    addParameter (threshold = makeFloat ("threshold", "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -24.0f, decibels, parseDecibels));
    addParameter (window = makeFloat ("window", "Window", 100.0f, 30000.0f, 10.0f, 0.35f, 30000.0f,
                                      [] (float v, int) { return ParameterText::milliseconds (v); },
                                      [] (const juce::String& t) { return ParameterText::parseMilliseconds (t); }));
    addParameter (clipEnabled = makeSwitch ("clipEnabled", "Clip ON", false, true));
    addParameter (clipMode = new ClipModeParameter());
    addParameter (clipThresh = makeFloat ("clipThresh", "Clip Threshold", -18.0f, 0.0f, 0.1f, 0.5f, -3.0f, decibels, parseDecibels));
    addParameter (clipColor = makeFloat ("clipColor", "Color", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f,
                                         [] (float v, int) { return ParameterText::percent (v); },
                                         [] (const juce::String& t) { return ParameterText::parsePercent (t); }));

    // Not automatable: a change of latency in mid-song helps nobody.
    addParameter (oversampling = new juce::AudioParameterChoice (
                      juce::ParameterID { "oversampling", 0 }, "Oversampling", ParameterText::oversamplingChoices(), 0,
                      juce::AudioParameterChoiceAttributes().withAutomatable (false)));
    // Preferences, not to be automated.
    addParameter (loudnessResetOnPlay = makeSwitch ("loudnessResetOnPlay", "Loudness Reset On Play", true, false));
    addParameter (sync = makeSwitch ("sync", "Sync", true, false));
    addParameter (syncLength = new juce::AudioParameterChoice (
                      juce::ParameterID { "syncLength", 0 }, "Sync Length", ParameterText::musicalLengthChoices(),
                      MusicalLength::oneBar));
    // Changes the latency, as the oversampling does: not automatable.
    addParameter (truePeak = makeSwitch ("truePeak", "True Peak", false, false));
    addParameter (delta = makeSwitch ("delta", "Delta", false, true));
    addParameter (loudnessGraph = makeSwitch ("loudnessGraph", "Loudness Graph", false, false));
    addParameter (loudnessSpan = new juce::AudioParameterChoice (
                      juce::ParameterID { "loudnessSpan", 0 }, "Loudness Span", ParameterText::loudnessSpanChoices(), spanAll,
                      juce::AudioParameterChoiceAttributes().withAutomatable (false)));
    addParameter (loudnessTarget = new juce::AudioParameterChoice (
                      juce::ParameterID { "loudnessTarget", 0 }, "Loudness Target", ParameterText::loudnessTargetChoices(), 0,
                      juce::AudioParameterChoiceAttributes().withAutomatable (false)));
    addParameter (scopeInput = makeSwitch ("scopeInput", "Input Behind", false, false));
    addParameter (scopeLanes = new juce::AudioParameterChoice (
                      juce::ParameterID { "scopeLanes", 0 }, "Lanes", ParameterText::scopeLanesChoices(), 0,
                      juce::AudioParameterChoiceAttributes().withAutomatable (false)));
    addParameter (scopeZoom = new juce::AudioParameterFloat (
                      juce::ParameterID { "scopeZoom", 0 }, "Vertical Zoom",
                      juce::NormalisableRange<float> (ScopeScale::minZoom, ScopeScale::maxZoom, 0.0f, 0.25f), 1.0f,
                      juce::AudioParameterFloatAttributes().withAutomatable (false)
                          .withStringFromValueFunction ([] (float v, int) { return ParameterText::zoom (v); })
                          .withValueFromStringFunction ([] (const juce::String& t) { return ParameterText::parseZoom (t); })));
    addParameter (scopeHeadroom = makeSwitch ("scopeHeadroom", "Headroom", false, false));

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
    clipReductionDb.store (0.0f, std::memory_order_release);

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

    Engine::Settings settings;
    settings.clipperOn = clipEnabled->get();
    settings.delta = delta->get();
    settings.clip = makeClipSettings (settings.clipperOn, (float) clipMode->get(), clipThresh->get(), clipColor->get());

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
}

void RiriduvazAudioProcessor::followTransport (juce::int64 recorded, int numSamples) noexcept
{
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* host = getPlayHead())
        position = host->getPosition();

    // The transport starting: the loudness is measured afresh from this block on.
    const bool playing = position.hasValue() && position->getIsPlaying();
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

juce::AudioProcessorEditor* RiriduvazAudioProcessor::createEditor()
{
    return new RiriduvazEditor (*this);
}

bool RiriduvazAudioProcessor::hasEditor() const { return true; }

int RiriduvazAudioProcessor::getNumPrograms() { return 1; }
int RiriduvazAudioProcessor::getCurrentProgram() { return 0; }
void RiriduvazAudioProcessor::setCurrentProgram (int) {}
const juce::String RiriduvazAudioProcessor::getProgramName (int) { return {}; }
void RiriduvazAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void RiriduvazAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out (destData, true);
    out.writeFloat (clipThresh->get());
    out.writeFloat (clipColor->get());
    out.writeInt (clipMode->get());
    out.writeByte (0); // the clip switch is never carried over
    out.writeFloat (threshold->get());
    out.writeFloat (window->get());
    out.writeByte ((char) oversampling->getIndex());
    out.writeByte (loudnessResetOnPlay->get() ? 1 : 0);
    out.writeByte (sync->get() ? 1 : 0);
    out.writeByte ((char) syncLength->getIndex());
    out.writeByte (truePeak->get() ? 1 : 0);
    out.writeByte (delta->get() ? 1 : 0);
    out.writeByte (loudnessGraph->get() ? 1 : 0);
    out.writeByte ((char) loudnessSpan->getIndex());
    out.writeByte ((char) loudnessTarget->getIndex());
    out.writeByte (scopeInput->get() ? 1 : 0);
    out.writeByte ((char) scopeLanes->getIndex());
    out.writeFloat (scopeZoom->get());
    out.writeByte (scopeHeadroom->get() ? 1 : 0);
}

void RiriduvazAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Fields are read in a fixed order; any field past the end reads as 0 and is applied. A
    // corrupt block must not put NaN or infinity into a parameter: such a field reads as 0 too.
    const auto fields = StateFields::read (data, (size_t) sizeInBytes);
    auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    *clipThresh = finite (fields.clipThreshold);
    *clipColor = finite (fields.colour);
    *clipMode = fields.mode;
    *clipEnabled = false;
    *threshold = finite (fields.levelThreshold);
    *window = finite (fields.windowMs);
    // A state of the first version (21 bytes) has no such byte: it reads as 0, which is 1x.
    *oversampling = std::clamp (fields.oversampling, 0, Oversampler::maxStages);
    *loudnessResetOnPlay = fields.loudnessResetOnPlay != 0;
    *sync = fields.sync != 0;
    *syncLength = std::clamp (fields.syncLength, 0, MusicalLength::count - 1);
    *truePeak = fields.truePeak != 0;
    *delta = fields.delta != 0;
    *loudnessGraph = fields.loudnessGraph != 0;
    *loudnessSpan = std::clamp (fields.loudnessSpan, 0, spanAll);
    *loudnessTarget = std::clamp (fields.loudnessTarget, 0, (int) loudnessTargets.size());
    *scopeInput = fields.scopeInput != 0;
    *scopeLanes = std::clamp (fields.scopeLanes, 0, ScopeScale::numLanes - 1);
    *scopeZoom = std::isfinite (fields.scopeZoom) ? fields.scopeZoom : 1.0f;
    *scopeHeadroom = fields.scopeHeadroom != 0;
}

bool RiriduvazAudioProcessor::isSavedState (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || (sizeInBytes != (size_t) firstStateSize && sizeInBytes != (size_t) secondStateSize
                            && sizeInBytes != (size_t) thirdStateSize && sizeInBytes != (size_t) fourthStateSize
                            && sizeInBytes != (size_t) fifthStateSize && sizeInBytes != (size_t) sixthStateSize
                            && sizeInBytes != (size_t) stateSize))
        return false;

    const auto f = StateFields::read (data, sizeInBytes);
    auto within = [] (float v, float lo, float hi) { return std::isfinite (v) && v >= lo && v <= hi; };
    return within (f.clipThreshold, -18.0f, 0.0f) && within (f.colour, 0.0f, 1.0f) && f.mode >= 0 && f.mode < numClipModes
        && f.clipSwitch <= 1 && within (f.levelThreshold, -60.0f, 0.0f) && within (f.windowMs, 100.0f, 30000.0f)
        && f.oversampling >= 0 && f.oversampling <= Oversampler::maxStages && f.loudnessResetOnPlay <= 1
        && f.sync <= 1 && f.syncLength < MusicalLength::count && f.truePeak <= 1 && f.delta <= 1 && f.loudnessGraph <= 1
        && f.loudnessSpan <= spanAll && f.loudnessTarget <= (int) loudnessTargets.size() && f.scopeInput <= 1
        && f.scopeLanes < ScopeScale::numLanes && within (f.scopeZoom, ScopeScale::minZoom, ScopeScale::maxZoom)
        && f.scopeHeadroom <= 1;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RiriduvazAudioProcessor();
}
