#include "editor/EditorClock.h"

EditorClock::EditorClock (RiriduvazAudioProcessor& processor, ClipperPanel& p, TitleBar& t)
    : history (processor), panel (p), title (t)
{
    panel.stopTimer();
    title.clipLed.stopTimer();
    title.onGlitchStart = [this] { wake(); };
    pace.start();
}

EditorClock::~EditorClock()
{
    stopTimer();
    title.onGlitchStart = nullptr;
}

bool EditorClock::tick()
{
    panel.timerCallback();
    title.clipLed.timerCallback();

    if (title.glitchAmount > 0.0f)
        title.timerCallback();

    const int position = history.writePosition();
    const bool audioArrived = position != lastWritePosition;
    lastWritePosition = position;

    return audioArrived || ! panel.isSettled() || title.clipLed.isLitOrHolding() || title.glitchAmount > 0.0f;
}
