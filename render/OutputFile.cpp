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

    juce::String writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const ssize_t n = ::write (fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return systemError (n < 0 ? errno : ENOSPC);
            data += n;
            size -= (size_t) n;
        }
        return {};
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

juce::String writeOutputText (const juce::File& target, const juce::String& text)
{
    OutputFile out (target);
    if (out.problem().isNotEmpty())
        return out.problem();

    const int fd = ::open (out.path().toRawUTF8(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return "cannot write: " + systemError (errno);

    const auto utf8 = text.toStdString();
    auto problem = writeAll (fd, utf8.data(), utf8.size());
    if (::close (fd) != 0 && problem.isEmpty())
        problem = systemError (errno);
    if (problem.isNotEmpty())
        return "cannot write: " + problem;

    return out.commit();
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
