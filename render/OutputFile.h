#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <functional>

/** Where an output is written: a temporary file beside the target, moved into place only once
    everything reached the disk, and removed otherwise, also when the run is interrupted (SIGINT,
    SIGTERM). A target that exists and is not a regular file (a device such as /dev/stdout or
    /dev/full, a pipe) is written in place: nothing may be moved over it. */
class OutputFile
{
public:
    explicit OutputFile (const juce::File& target);
    ~OutputFile();

    /** Empty when there is somewhere to write; else the cause. */
    juce::String problem() const { return error; }

    /** The path to write to now. */
    juce::String path() const { return writePath; }

    /** Puts the written and closed file on the disk (commit does it too). Returns an error
        message, or empty. */
    juce::String sync();

    /** Moves the written and closed file into place. Returns an error message, or empty. */
    juce::String commit();

private:
    juce::File target;
    juce::String writePath, error;
    bool direct = false, committed = false, synced = false;
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

/** Writes a file as above through `write` (false where it could not write all), then flushes,
    closes and moves it into place, checked to the last byte; an error names it by `what` ("the
    picture"). Returns an error message, or empty. */
juce::String writeOutputWith (const juce::File& target, const char* what, const std::function<bool (std::FILE*)>& write);

/** Writes an image to a file as above, PNG. Returns an error message, or empty. */
juce::String writeOutputPicture (const juce::File& target, const juce::Image& picture);

/** Writes text to a file as above. Returns an error message, or empty. */
juce::String writeOutputText (const juce::File& target, const juce::String& text);

/** Writes text to standard output and flushes it. Returns an error message, or empty. */
juce::String writeStandardOutput (const juce::String& text);

/** Whether a target that exists can be written in place (a device or a pipe). */
bool isWrittenInPlace (const juce::File& target);

/** From now on SIGINT and SIGTERM remove every unfinished output and end the run with 130 and
    143; a file-size limit makes writes fail instead of ending the run (SIGXFSZ ignored). */
void removeUnfinishedOutputsOnInterrupt();

/** Runs work with SIGINT and SIGTERM held off: one that arrives meanwhile removes the
    unfinished outputs and ends the run as soon as work returns. For moves into place that must
    happen all together or not at all. */
void withInterruptsHeld (const std::function<void()>& work);

/** The system's words for an errno value: "No space left on device". */
juce::String systemError (int errorNumber);
