#pragma once

#include "render/SoundFile.h"

/** A built-in programme for trying the renderer without a file: drum-like bursts, a bass
    line and a pad, with a few overs past full scale. Stereo, 48 kHz. */
SoundFile makeDemoSignal (double seconds);
