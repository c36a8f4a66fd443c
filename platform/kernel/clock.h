// The one clock of the platform, and the kernel lock every wait of the platform sleeps on.
// Platform areas only (not system code): timers, timed waits, sockets' time-outs.
//
// Time is milliseconds on a monotonic count: the host's steady clock in programs, or a
// virtual count that only a test moves forward (platform/test/clock_control.h). Every
// timed wait of the platform is written as
//
//     std::unique_lock lock(hxt::clock::KernelLock());
//     uint64_t deadline = hxt::clock::Deadline(timeoutMs);
//     bool ok = hxt::clock::WaitUntil(lock, deadline, [&] { return state_is_ready; });
//
// and whoever changes state that a wait may be looking at calls NotifyAll() with the
// kernel lock held (or just after releasing it). Advancing the virtual clock wakes every
// wait, so a time-out ends as soon as the test moves the clock past its deadline, with no
// real time passing.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

namespace hxt::clock {

constexpr uint64_t kForever = UINT64_MAX;

// Milliseconds on the clock.
uint64_t Now();
// Now() + ms; kForever for INFINITE (0xFFFFFFFF).
uint64_t Deadline(uint32_t ms);
// Local wall time on the clock: the host's, or the virtual wall time a test set, moved on
// with the virtual count. Seconds and milliseconds since 1970, in local time's sense via
// localtime_r on the seconds.
struct WallTime {
    time_t seconds;
    uint32_t millis;
};
WallTime Wall();
bool IsVirtual();

std::mutex& KernelLock();
// Wakes every wait (call after a state change, the kernel lock held or just released).
void NotifyAll();

// Sleeps on the kernel lock until ready() holds or the clock reaches deadline; returns
// ready() at the end. pollMs > 0 re-checks ready() at least that often in real time, for
// state that changes without a NotifyAll (another process's lock, a socket).
template <typename Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline, Ready ready, uint32_t pollMs = 0);

// --- implementation of WaitUntil
namespace detail {
// One bounded sleep on the kernel lock: until NotifyAll, the deadline on the clock, or
// pollMs of real time. Returns false once the deadline has passed.
bool SleepOnce(std::unique_lock<std::mutex>& lock, uint64_t deadline, uint32_t pollMs);
}  // namespace detail

template <typename Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline, Ready ready, uint32_t pollMs)
{
    while (!ready())
        if (!detail::SleepOnce(lock, deadline, pollMs))
            return ready();
    return true;
}

}  // namespace hxt::clock
