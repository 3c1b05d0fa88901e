#include "render/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // The temporary files being written, for the interrupt handler to remove. A path, once
    // registered, is never freed: the handler may be reading it on another thread.
    constexpr int maxPending = 1024;
    std::atomic<const char*> pending[maxPending] {};
    std::atomic<mode_t> creationMask { 022 };

    int registerPending (const juce::String& path)
    {
        const char* copy = strdup (path.toRawUTF8());
        for (int i = 0; copy != nullptr && i < maxPending; ++i)
        {
            const char* expected = nullptr;
            if (pending[i].compare_exchange_strong (expected, copy))
                return i;
        }
        return -1;
    }

    void unregisterPending (int slot)
    {
        if (slot >= 0)
            pending[slot].store (nullptr);
    }

    std::atomic<bool> holdingInterrupts { false };
    std::atomic<int> heldInterrupt { 0 };

    extern "C" void removePendingAndExit (int signal)
    {
        if (holdingInterrupts.load())
        {
            heldInterrupt.store (signal);
            return;
        }
        for (auto& p : pending)
            if (const char* path = p.load())
                ::unlink (path);
        ::_exit (128 + signal);
    }
}

juce::String systemError (int errorNumber)
{
    return juce::String (std::strerror (errorNumber));
}

bool isWrittenInPlace (const juce::File& target)
{
    struct stat st {};
    return ::stat (target.getFullPathName().toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode) && ! S_ISDIR (st.st_mode);
}

OutputFile::OutputFile (const juce::File& t) : target (t)
{
    if (isWrittenInPlace (target))
    {
        direct = true;
        writePath = target.getFullPathName();
        return;
    }

    // A hidden name beside the target, unique, made by the system; readable as the user's
    // other files once in place.
    auto pattern = target.getParentDirectory().getChildFile ("." + target.getFileName() + ".orvel-XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp (pattern.data());
    if (fd < 0)
    {
        error = "cannot write: " + systemError (errno);
        return;
    }

    writePath = juce::String (pattern);
    slot = registerPending (writePath);
    ::fchmod (fd, 0666 & ~creationMask.load());
    ::close (fd);
}

OutputFile::~OutputFile()
{
    if (! direct && ! committed && writePath.isNotEmpty())
        ::unlink (writePath.toRawUTF8());
    unregisterPending (slot);
}

juce::String OutputFile::sync()
{
    if (error.isNotEmpty())
        return error;
    if (direct || synced)
        return {};

    // On the disk before it takes the target's name, so that a crash cannot leave a short file there.
    const int fd = ::open (writePath.toRawUTF8(), O_RDONLY);
    synced = fd >= 0 && ::fsync (fd) == 0;
    const int syncError = errno;
    if (fd >= 0)
        ::close (fd);
    if (! synced)
        return "cannot write: " + systemError (syncError);
    return {};
}

juce::String OutputFile::commit()
{
    if (auto problem = sync(); problem.isNotEmpty())
        return problem;
    if (direct)
        return {};

    if (::rename (writePath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return "cannot move the finished file into place: " + systemError (errno);

    committed = true;
    return {};
}

juce::String writeOutputWith (const juce::File& target, const char* what, const std::function<bool (std::FILE*)>& write)
{
    OutputFile output (target);
    if (output.problem().isNotEmpty())
        return output.problem();

    // The system's own error where it fails: a full disk shows at the write or at the flush.
    std::FILE* out = std::fopen (output.path().toRawUTF8(), "wb");
    if (out == nullptr)
        return "cannot write: " + systemError (errno);
    errno = 0;
    bool ok = write (out);
    ok = std::fflush (out) == 0 && ok;
    const int writeError = errno;
    ok = std::fclose (out) == 0 && ok;
    if (! ok)
    {
        const int cause = writeError != 0 ? writeError : errno;
        return "cannot write" + (*what != 0 ? " all of " + juce::String (what) : juce::String())
               + (cause != 0 ? ": " + systemError (cause) : juce::String());
    }

    return output.commit();
}

juce::String writeOutputPicture (const juce::File& target, const juce::Image& picture)
{
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (picture, png))
        return "cannot encode the picture";
    return writeOutputWith (target, "the picture",
                            [&png] (std::FILE* out) { return std::fwrite (png.getData(), 1, png.getDataSize(), out) == png.getDataSize(); });
}

juce::String writeOutputText (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return writeOutputWith (target, "", [&utf8] (std::FILE* out) { return std::fwrite (utf8.data(), 1, utf8.size(), out) == utf8.size(); });
}

juce::String writeStandardOutput (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    if (std::fwrite (utf8.data(), 1, utf8.size(), stdout) != utf8.size() || std::fflush (stdout) != 0)
        return "cannot write to standard output: " + systemError (errno);
    return {};
}

void removeUnfinishedOutputsOnInterrupt()
{
    const mode_t mask = ::umask (022);
    ::umask (mask);
    creationMask = mask;

    std::signal (SIGINT, removePendingAndExit);
    std::signal (SIGTERM, removePendingAndExit);
    std::signal (SIGXFSZ, SIG_IGN);
}

void withInterruptsHeld (const std::function<void()>& work)
{
    holdingInterrupts.store (true);
    work();
    holdingInterrupts.store (false);
    if (const int signal = heldInterrupt.exchange (0); signal != 0)
        removePendingAndExit (signal);
}
