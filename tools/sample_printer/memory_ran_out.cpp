/*
 * Keeps one process-wide count of failed allocations, bumped and read atomically with relaxed
 * ordering.
 */
#include "memory_ran_out.h"

#include <atomic>

namespace {

std::atomic<unsigned long> g_ranOut{0};

}  // namespace

void NoteMemoryRanOut() { g_ranOut.fetch_add(1, std::memory_order_relaxed); }

unsigned long MemoryRanOutCount() { return g_ranOut.load(std::memory_order_relaxed); }
