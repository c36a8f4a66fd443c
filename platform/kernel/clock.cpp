// The one clock: the host's steady clock, or a virtual count a test moves.
#include "clock.h"

#include <sys/time.h>

#include <chrono>
#include <set>
#include <condition_variable>
#include <thread>

#include "clock_control.h"

namespace hxt::clock {
namespace {

// Every field is read and written only under `lock`, which KernelLock hands out as the kernel
// lock, so sleepers and the test functions see one consistent time and sleeper count. `deadlines`
// holds one entry per thread inside SleepOnce, with duplicates allowed.
struct State {
    std::mutex lock;  // the kernel lock
    std::condition_variable wake;
    std::condition_variable sleepersChanged;  // for tests waiting for sleepers
    bool isVirtual = false;
    uint64_t virtualNow = 0;
    time_t virtualWall = 0;   // wall seconds at virtualStart
    uint64_t virtualStart = 0;
    size_t sleepers = 0;
    std::multiset<uint64_t> deadlines;  // of the sleepers
};

State& S()
{
    // Allocated once and never deleted, so the lock and condition variables outlive static
    // destructors.
    static State* s = new State;
    return *s;
}

uint64_t RealNow()
{
    using namespace std::chrono;
    // SleepOnce turns this count back into a steady_clock time point for wait_until, so both must
    // use steady_clock's epoch.
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Now() with the kernel lock held.
uint64_t NowLocked(const State& s) { return s.isVirtual ? s.virtualNow : RealNow(); }

}  // namespace

std::mutex& KernelLock() { return S().lock; }

void NotifyAll() { S().wake.notify_all(); }

uint64_t Now()
{
    State& s = S();
    std::lock_guard g(s.lock);
    return NowLocked(s);
}

bool IsVirtual()
{
    State& s = S();
    std::lock_guard g(s.lock);
    return s.isVirtual;
}

uint64_t Deadline(uint32_t ms)
{
    // INFINITE maps to kForever; otherwise e.g. Now() 5000 and ms 250 give 5250.
    if (ms == 0xFFFFFFFFu)
        return kForever;
    return Now() + ms;
}

WallTime Wall()
{
    State& s = S();
    std::lock_guard g(s.lock);
    if (s.isVirtual) {
        // Virtual wall time is the anchor plus the virtual ms elapsed since UseVirtualClock: start
        // 1000 and now 3500 give wall + 2 s and 500 ms.
        uint64_t elapsed = s.virtualNow - s.virtualStart;
        return {time_t(s.virtualWall + time_t(elapsed / 1000)), uint32_t(elapsed % 1000)};
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return {tv.tv_sec, uint32_t(tv.tv_usec / 1000)};
}

namespace detail {

bool SleepOnce(std::unique_lock<std::mutex>& lock, uint64_t deadline, uint32_t pollMs)
{
    State& s = S();
    uint64_t now = NowLocked(s);
    // A finite deadline already reached means no sleep; the false return makes WaitUntil return
    // ready() as it stands.
    if (deadline != kForever && now >= deadline)
        return false;
    // The sleeper is counted and its deadline recorded before the wait releases the lock, so a
    // test that sees it can then advance the clock.
    ++s.sleepers;
    auto mine = s.deadlines.insert(deadline);
    s.sleepersChanged.notify_all();
    using namespace std::chrono;
    // On the virtual clock the deadline is never waited for in real time; only NotifyAll
    // (AdvanceClock, for one) or the poll interval ends the sleep.
    if (s.isVirtual) {
        if (pollMs)
            s.wake.wait_for(lock, milliseconds(pollMs));
        else
            s.wake.wait(lock);
    } else {
        uint64_t until = deadline;
        // Real clock with polling: now 1000, deadline 5000 and pollMs 100 wake at 1100 at the
        // latest.
        if (pollMs && (deadline == kForever || deadline - now > pollMs))
            until = now + pollMs;
        if (until == kForever)
            s.wake.wait(lock);
        else
            s.wake.wait_until(lock, steady_clock::time_point(milliseconds(until)));
    }
    --s.sleepers;
    s.deadlines.erase(mine);
    // A wake with time left returns true, and WaitUntil checks ready() and sleeps again.
    return deadline == kForever || NowLocked(s) < deadline;
}

}  // namespace detail
}  // namespace hxt::clock

namespace hxt::test {

void UseVirtualClock(uint64_t startMs, time_t wallSeconds)
{
    auto& s = hxt::clock::S();
    std::lock_guard g(s.lock);
    s.isVirtual = true;
    s.virtualNow = s.virtualStart = startMs;
    s.virtualWall = wallSeconds;
    s.wake.notify_all();
}

void UseRealClock()
{
    auto& s = hxt::clock::S();
    std::lock_guard g(s.lock);
    // virtualNow is kept; only the source NowLocked reads changes.
    s.isVirtual = false;
    s.wake.notify_all();
}

void AdvanceClock(uint64_t ms)
{
    auto& s = hxt::clock::S();
    std::lock_guard g(s.lock);
    s.virtualNow += ms;
    s.wake.notify_all();
}

size_t SleepingThreads()
{
    auto& s = hxt::clock::S();
    std::lock_guard g(s.lock);
    return s.sleepers;
}

bool WaitForSleepingThreads(size_t n, uint32_t timeoutMs)
{
    auto& s = hxt::clock::S();
    std::unique_lock g(s.lock);
    // Rechecked each time a thread enters SleepOnce; false if n sleepers are not reached within
    // the real time-out.
    return s.sleepersChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return s.sleepers >= n; });
}

bool WaitForPendingSleep(uint64_t* msLeft, uint32_t timeoutMs)
{
    auto& s = hxt::clock::S();
    std::unique_lock g(s.lock);
    // The nearest deadline strictly after now; kForever sorts last, so a result of kForever means
    // no finite deadline is still ahead.
    auto pending = [&] { return s.deadlines.upper_bound(hxt::clock::NowLocked(s)); };
    if (!s.sleepersChanged.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                    [&] { return pending() != s.deadlines.end() && *pending() != hxt::clock::kForever; }))
        return false;
    *msLeft = *pending() - hxt::clock::NowLocked(s);
    // How far AdvanceClock must move: now 200 and deadline 450 give 250.
    return true;
}

}  // namespace hxt::test
