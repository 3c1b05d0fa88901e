/*
 * Ticks the clipper panel, clip lamp, title glitch and loudness strip by calling them directly.
 * Each tick reports whether anything happened, which the pace receives. A starting glitch wakes
 * it.
 */
#include "editor/EditorClock.h"

EditorClock::EditorClock (RiriduvazAudioProcessor& processor, ClipperPanel& p, TitleBar& t, LoudnessPanel& l)
    : history (processor.history), panel (p), title (t), loudness (l)
{
    panel.stopTimer();
    title.clipLed.stopTimer();
    title.onGlitchStart = [this] { wake(); };
    pace.start();
}

EditorClock::~EditorClock()
{
    pace.stop();
    // The callback captures this clock, so it must not outlive it in the title bar.
    title.onGlitchStart = nullptr;
}

bool EditorClock::tick()
{
    panel.timerCallback();
    title.clipLed.timerCallback();

    if (title.glitchAmount > 0.0f)
        title.timerCallback();

    // New readings come with new audio, which keeps the clock at its full rate.
    const bool readingsChanged = loudness.tick();

    if (onTick)
        onTick();

    const int position = history.writePosition();
    const bool audioArrived = position != lastWritePosition;
    lastWritePosition = position;

    // The loudness strip has already ticked above, so short-circuiting here cannot skip it.
    return audioArrived || readingsChanged || ! panel.isSettled() || title.clipLed.isLitOrHolding() || title.glitchAmount > 0.0f;
}
