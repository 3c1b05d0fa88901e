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
    clearHistory();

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

    const int largestLatency = Oversampler::latencyFor (Oversampler::maxStages);
    for (auto& delay : bypassDelay)
        delay.assign ((size_t) (largestLatency + Oversampler::maxChunk), 0.0f);
    oversampledWork.assign ((size_t) (Oversampler::maxChunk * Oversampler::maxFactor), 0.0f);

    for (auto& delay : dryDelay)
        delay.assign ((size_t) dryDelayCapacity, 0.0f);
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

int RiriduvazAudioProcessor::latencyFor (int oversamplingIndex, bool truePeakCeiling, double sampleRate) noexcept
{
    return Oversampler::latencyFor (oversamplingIndex) + (truePeakCeiling ? TruePeakLimiter::latencyFor (sampleRate) : 0);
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

    const int latency = latencyFor (index, ceiling, currentSampleRate.load (std::memory_order_acquire));
    if (getLatencySamples() != latency)
        setLatencySamples (latency);
}

void RiriduvazAudioProcessor::useLatencySettings (int oversamplingIndex, bool truePeakCeiling) noexcept
{
    // Clears preallocated memory only: safe on the audio thread.
    oversampler.setFactorIndex (oversamplingIndex);
    for (auto& delay : bypassDelay)
        std::fill (delay.begin(), delay.end(), 0.0f);
    activeOversampling = oversampler.getFactorIndex();

    activeTruePeak = truePeakCeiling;
    limiter.reset();

    for (auto& delay : dryDelay)
        std::fill (delay.begin(), delay.end(), 0.0f);
    dryDelayPos = 0;
}

int RiriduvazAudioProcessor::currentLatency() const noexcept
{
    return oversampler.getLatencySamples() + (activeTruePeak ? limiter.getLatencySamples() : 0);
}

void RiriduvazAudioProcessor::clearHistory() noexcept
{
    for (int i = 0; i < historySize; ++i)
    {
        historyLeft[(size_t) i].store (0.0f, std::memory_order_relaxed);
        historyRight[(size_t) i].store (0.0f, std::memory_order_relaxed);
        inputLeft[(size_t) i].store (0.0f, std::memory_order_relaxed);
        inputRight[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
}

//==============================================================================
const juce::String RiriduvazAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void RiriduvazAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate.store (sampleRate, std::memory_order_release);
    clearHistory();
    clipStateLeft = 0.0f;
    clipStateRight = 0.0f;
    transportWasPlaying = false;
    writeIndex.store (0, std::memory_order_release);
    samplesRecorded.store (0, std::memory_order_release);
    clipReductionDb.store (0.0f, std::memory_order_release);

    const int factorIndex = oversampling->getIndex();
    const bool ceiling = truePeak->get();
    requestedOversampling.store (factorIndex, std::memory_order_release);
    requestedTruePeak.store (ceiling, std::memory_order_release);
    limiter.prepare (sampleRate);
    useLatencySettings (factorIndex, ceiling);
    setLatencySamples (latencyFor (factorIndex, ceiling, sampleRate));
    // The clipper switch stays as the user set it: hosts prepare again around offline renders
    // (a bounce, an export, a new block size), which must sound like playback.

    loudness.restart (sampleRate);
    grid.restart();
}

void RiriduvazAudioProcessor::releaseResources() {}

void RiriduvazAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    const bool enabled = clipEnabled->get();
    const bool deltaOut = delta->get();
    const auto settings = makeClipSettings (enabled, (float) clipMode->get(), clipThresh->get(), clipColor->get());
    int p = writeIndex.load (std::memory_order_relaxed); // only this thread writes it
    const auto recorded = samplesRecorded.load (std::memory_order_relaxed);
    float peakInSum = 0.0f;
    float peakOutSum = 0.0f;

    const int wantedOversampling = requestedOversampling.load (std::memory_order_acquire);
    const bool wantedCeiling = requestedTruePeak.load (std::memory_order_acquire);
    if (wantedOversampling != activeOversampling || wantedCeiling != activeTruePeak)
        useLatencySettings (wantedOversampling, wantedCeiling);

    followTransport (recorded, numSamples);

    // With nothing to do but record, the block passes untouched and is not copied.
    if (! enabled && activeOversampling == 0 && ! activeTruePeak && ! deltaOut && numChannels >= 2)
        p = recordHistory (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getReadPointer (0),
                           buffer.getReadPointer (1), numSamples, p);
    else
        p = processStages (buffer, settings, enabled, deltaOut, p, peakInSum, peakOutSum);

    writeIndex.store (p & historyMask, std::memory_order_release);
    samplesRecorded.store (recorded + numSamples, std::memory_order_release);
    clipReductionDb.store (clipReductionFromPeaks (enabled, peakInSum, peakOutSum), std::memory_order_release);
}

int RiriduvazAudioProcessor::processStages (juce::AudioBuffer<float>& buffer, const ClipSettings& settings, bool enabled,
                                            bool deltaOut, int p, float& peakInSum, float& peakOutSum) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const bool hasRight = buffer.getNumChannels() >= 2;
    float* left = buffer.getWritePointer (0);
    float* right = hasRight ? buffer.getWritePointer (1) : nullptr;
    const int latency = currentLatency();

    // In chunks on the stack: the stages read the raw inputs while the block is written in
    // place, and a one-channel block's second stream has nowhere else to go.
    const int chunkSize = activeOversampling == 0 ? hostRateChunk : Oversampler::maxChunk;
    float inL[hostRateChunk], inR[hostRateChunk], secondPass[hostRateChunk];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - start);
        float* const outs[2] { left + start, hasRight ? right + start : secondPass };

        std::copy (outs[0], outs[0] + length, inL);
        if (hasRight)
            std::copy (outs[1], outs[1] + length, inR);

        // A one-channel block clips its channel-0 input a second time for the second stream.
        const float* const ins[2] { inL, hasRight ? inR : inL };

        if (activeOversampling == 0)
            clipAtHostRate (settings, enabled, ins, outs, length);
        else
            clipOversampled (settings, enabled, ins, outs, length);

        if (activeTruePeak)
            limiter.process (outs[0], outs[1], length, clipCeiling (settings), enabled);

        if (enabled)
        {
            peakInSum = maxMagnitudeSum (ins[0], ins[1], length, peakInSum);
            peakOutSum = maxMagnitudeSum (outs[0], outs[1], length, peakOutSum);
        }

        // What was taken: the input as late as the output, less the output. The input is kept
        // while the delta is off too, so that switching it on takes nothing stale.
        if (latency > 0 || deltaOut)
            for (int ch = 0; ch < 2; ++ch)
            {
                float* line = dryDelay[(size_t) ch].data();
                const int first = std::min (length, dryDelayCapacity - dryDelayPos);
                std::copy (ins[ch], ins[ch] + first, line + dryDelayPos);
                std::copy (ins[ch] + first, ins[ch] + length, line);

                if (deltaOut)
                    for (int i = 0; i < length; ++i)
                        outs[ch][i] = line[(dryDelayPos + i - latency) & dryDelayMask] - outs[ch][i];
            }

        // The input is recorded as late as the output, so that the two line up in the rings:
        // straight from the delay line, in two runs where the chunk's late input wraps in it.
        if (latency > 0)
        {
            const int from = (dryDelayPos - latency) & dryDelayMask;
            const int first = std::min (length, dryDelayCapacity - from);
            const float* lineL = dryDelay[0].data();
            const float* lineR = dryDelay[1].data();
            recordHistory (outs[0], outs[1], lineL + from, lineR + from, first, p);
            recordHistory (outs[0] + first, outs[1] + first, lineL, lineR, length - first, p + first);
        }
        else
        {
            recordHistory (outs[0], outs[1], ins[0], ins[1], length, p);
        }
        dryDelayPos = (dryDelayPos + length) & dryDelayMask;
        p += length;
    }

    return p;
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
    grid.follow (rolling ? &musical : nullptr, tempo, recorded + Oversampler::latencyFor (activeOversampling),
                 numSamples, currentSampleRate.load (std::memory_order_relaxed));
}

void RiriduvazAudioProcessor::clipAtHostRate (const ClipSettings& settings, bool enabled, const float* const* ins,
                                               float* const* outs, int length) noexcept
{
    if (! enabled)
    {
        for (int ch = 0; ch < 2; ++ch)
            if (outs[ch] != ins[ch])
                std::copy (ins[ch], ins[ch] + length, outs[ch]);
        return;
    }

    clipBlock (settings, ins[0], outs[0], length, clipStateLeft);
    clipBlock (settings, ins[1], outs[1], length, clipStateRight);
}

void RiriduvazAudioProcessor::clipOversampled (const ClipSettings& settings, bool enabled, const float* const* ins,
                                                float* const* outs, int length) noexcept
{
    const int factor = oversampler.getFactor();
    const int latency = oversampler.getLatencySamples();
    float* states[2] { &clipStateLeft, &clipStateRight };

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* up = oversampler.upsample (ch, ins[ch], length);
        auto& delay = bypassDelay[(size_t) ch];
        std::copy (ins[ch], ins[ch] + length, delay.data() + latency);

        if (enabled)
        {
            float* clipped = oversampledWork.data();
            clipBlockAveraged (settings, up, clipped, length * factor, *states[ch]);
            oversampler.downsample (ch, clipped, outs[ch], length);
        }
        else
        {
            float discarded[Oversampler::maxChunk];
            oversampler.downsample (ch, up, discarded, length);
            std::copy (delay.data(), delay.data() + length, outs[ch]);
        }

        std::memmove (delay.data(), delay.data() + length, (size_t) latency * sizeof (float));
    }
}

int RiriduvazAudioProcessor::recordHistory (const float* left, const float* right, const float* inLeft,
                                            const float* inRight, int numSamples, int p) noexcept
{
    for (int i = 0; i < numSamples; ++i, ++p)
    {
        const auto slot = (size_t) (p & historyMask);
        historyLeft[slot].store (left[i], std::memory_order_relaxed);
        historyRight[slot].store (right[i], std::memory_order_relaxed);
        inputLeft[slot].store (inLeft[i], std::memory_order_relaxed);
        inputRight[slot].store (inRight[i], std::memory_order_relaxed);
    }

    return p;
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
