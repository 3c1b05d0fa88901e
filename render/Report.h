#pragma once

#include "render/Analysis.h"

/** The report as a readable table. */
juce::String reportTable (const juce::String& fileName, const Analysis& analysis);

/** The same as a JSON object, with the keys the README documents, and its text. */
juce::var reportObject (const juce::String& fileName, const Analysis& analysis);
juce::String jsonText (const juce::var& value);
