#include "processor/HistoryBuffer.h"

void HistoryBuffer::clear() noexcept
{
    for (int i = 0; i < size; ++i)
    {
        historyLeft[(size_t) i].store (0.0f, std::memory_order_relaxed);
        historyRight[(size_t) i].store (0.0f, std::memory_order_relaxed);
        inputLeft[(size_t) i].store (0.0f, std::memory_order_relaxed);
        inputRight[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
}

void HistoryBuffer::restart (double sampleRate) noexcept
{
    currentSampleRate.store (sampleRate, std::memory_order_release);
    clear();
    writeIndex.store (0, std::memory_order_release);
    samplesRecorded.store (0, std::memory_order_release);
    grid.restart();
}
