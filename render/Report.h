#pragma once

#include "render/Analysis.h"

/** The report as a readable table. */
juce::String reportTable (const juce::String& fileName, const Analysis& analysis);

/** The same as JSON, with the keys the README documents. */
juce::String reportJson (const juce::String& fileName, const Analysis& analysis);
juce::var reportObject (const juce::String& fileName, const Analysis& analysis);
juce::String jsonText (const juce::var& value);
