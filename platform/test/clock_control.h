// Test controls of the platform's one clock: a virtual clock that moves only when the
// test advances it. GetTickCount, Sleep, GetLocalTime, every timed wait and the window
// timers run on it. System code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace hxt::test {

// The clock stands still at startMs (what GetTickCount reports) until AdvanceClock.
// The local time starts at wallSeconds (seconds since 1970, read as local time).
void UseVirtualClock(uint64_t startMs = 1000000, time_t wallSeconds = 1767225600);  // 2026-01-01 00:00 UTC
void UseRealClock();
// Moves the virtual clock on; every wait whose deadline is reached ends.
void AdvanceClock(uint64_t ms);
// Threads of this process sleeping in a platform wait or Sleep at this moment.
size_t SleepingThreads();
// Waits in real time (at most timeoutMs) until at least n threads sleep; false when not.
bool WaitForSleepingThreads(size_t n, uint32_t timeoutMs = 10000);
// Waits in real time (at most timeoutMs) until a thread sleeps toward a deadline the clock has
// not reached (one whose wait an AdvanceClock already ended does not count); msLeft: the time
// to the earliest such deadline. False when none came.
bool WaitForPendingSleep(uint64_t* msLeft, uint32_t timeoutMs = 10000);

struct ScopedVirtualClock {
    explicit ScopedVirtualClock(uint64_t startMs = 1000000) { UseVirtualClock(startMs); }
    ~ScopedVirtualClock() { UseRealClock(); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
};

}  // namespace hxt::test
