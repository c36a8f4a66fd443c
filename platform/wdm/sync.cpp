// IRQL per thread, spin locks and dispatcher events.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "wdm_internal.h"

namespace hxt::wdm {
namespace {

// Each thread starts at PASSIVE_LEVEL. KeRaiseIrql, KeLowerIrql and the spin lock calls below move
// it, and KeGetCurrentIrql and RequireIrql read it.
thread_local KIRQL t_irql = PASSIVE_LEVEL;
thread_local char t_token;  // its address names the thread as a lock owner

// Records which thread holds each spin lock so that HeldLocksIn and HeldLockCount can answer
// without reading lock words. It has its own mutex because the lock word itself only holds the
// owner.
struct LockTable {
    std::mutex m;
    std::unordered_map<const void*, ULONG_PTR> held;  // lock -> owner
};
LockTable& Locks()
{
    // The table is allocated and never deleted, so it is not destroyed at exit and stays usable by
    // code that runs during static destruction.
    static LockTable* t = new LockTable;
    return *t;
}

// One dispatcher lock for every event, as the kernel keeps one for its dispatcher objects.
struct Dispatcher {
    std::mutex m;
    std::condition_variable cv;
};
Dispatcher& D()
{
    // Like the lock table, this is heap-allocated and never destroyed.
    static Dispatcher* d = new Dispatcher;
    return *d;
}

// Backs IoAcquireCancelSpinLock and IoReleaseCancelSpinLock; 0 is the free state.
KSPIN_LOCK g_cancelLock = 0;

// The address of the thread_local token is nonzero and distinct for each live thread, so a lock
// word of 0 means free and any other value names the holder.
ULONG_PTR Me() { return reinterpret_cast<ULONG_PTR>(&t_token); }

}  // namespace

// Only reports a violation when the current IRQL exceeds max; the caller carries on, as
// KeAcquireSpinLock relies on.
void RequireIrql(KIRQL max, const char* call)
{
    if (t_irql > max)
        Violation(std::string(call) + " called at IRQL " + std::to_string(t_irql));
}

// Counts held locks whose address lies in the half-open range. For example, with begin 0x1000 and
// bytes 0x40, a lock at 0x1038 counts and one at 0x1040 does not.
size_t HeldLocksIn(const void* begin, size_t bytes)
{
    auto& t = Locks();
    std::lock_guard g(t.m);
    size_t n = 0;
    auto* b = static_cast<const char*>(begin);
    for (auto& [lock, owner] : t.held) {
        auto* p = static_cast<const char*>(lock);
        if (p >= b && p < b + bytes)
            ++n;
    }
    return n;
}

// Counts the locks held by all threads, not only the calling one.
size_t HeldLockCount()
{
    auto& t = Locks();
    std::lock_guard g(t.m);
    return t.held.size();
}

}  // namespace hxt::wdm

using namespace hxt::wdm;

extern "C" {

KIRQL KeGetCurrentIrql() { return t_irql; }

// Raising to the same level is allowed and only a strictly lower target is reported. The level
// still becomes newIrql after a report.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    if (newIrql < t_irql)
        Violation("KeRaiseIrql to a lower IRQL " + std::to_string(newIrql));
    *oldIrql = t_irql;
    t_irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql)
{
    if (newIrql > t_irql)
        Violation("KeLowerIrql to a higher IRQL " + std::to_string(newIrql));
    t_irql = newIrql;
}

// 0 marks the lock free; Me() never returns 0.
void KeInitializeSpinLock(PKSPIN_LOCK lock) { *lock = 0; }

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql)
{
    // oldIrql keeps the caller's level for the matching KeReleaseSpinLock.
    RequireIrql(DISPATCH_LEVEL, "KeAcquireSpinLock");
    *oldIrql = t_irql;
    std::atomic_ref<ULONG_PTR> word(*lock);
    // The owner check comes before the spin loop because a recursive acquire would wait on itself
    // forever.
    if (word.load() == Me()) {
        // Spinning here would never end: report it and go on as if acquired.
        Violation("KeAcquireSpinLock of a lock this thread already holds");
        t_irql = DISPATCH_LEVEL;
        return;
    }
    // IRQL rises before spinning, so the thread waits at the level it will hold the lock at.
    t_irql = DISPATCH_LEVEL;
    ULONG_PTR expected = 0;
    // On failure compare_exchange_weak writes the current owner into expected, so it must be reset
    // to 0 before each retry. Yielding lets the owning thread run and release.
    while (!word.compare_exchange_weak(expected, Me(), std::memory_order_acquire)) {
        expected = 0;
        std::this_thread::yield();
    }
    // The table entry is written after the word is taken, so for a short time the lock is held but
    // not yet counted.
    auto& t = Locks();
    std::lock_guard g(t.m);
    t.held[lock] = Me();
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql)
{
    std::atomic_ref<ULONG_PTR> word(*lock);
    // A release by a thread that is not the owner leaves both the word and the table alone, but
    // still sets IRQL to newIrql.
    if (word.load() != Me()) {
        Violation("KeReleaseSpinLock of a lock this thread does not hold");
    } else {
        {
            auto& t = Locks();
            std::lock_guard g(t.m);
            // The entry is erased before the word is cleared. Otherwise another thread could take
            // the lock in between, and this erase would remove that thread's new entry.
            t.held.erase(lock);
        }
        word.store(0, std::memory_order_release);
    }
    if (newIrql > t_irql)
        Violation("KeReleaseSpinLock to a higher IRQL");
    t_irql = newIrql;
}

void IoAcquireCancelSpinLock(PKIRQL irql) { KeAcquireSpinLock(&g_cancelLock, irql); }
void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&g_cancelLock, irql); }

// Any nonzero state is stored as 1. Writing under the dispatcher mutex keeps a concurrent waiter
// from seeing a half-written event.
void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    std::lock_guard g(D().m);
    event->Type = type;
    event->SignalState = state ? 1 : 0;
}

// The increment and wait arguments are ignored. It returns the previous state, 0 or 1, and
// notify_all wakes waiters of every event because the condition variable is shared.
LONG KeSetEvent(PRKEVENT event, LONG, BOOLEAN)
{
    RequireIrql(DISPATCH_LEVEL, "KeSetEvent");
    std::lock_guard g(D().m);
    LONG prev = event->SignalState;
    event->SignalState = 1;
    D().cv.notify_all();
    return prev;
}

void KeClearEvent(PRKEVENT event)
{
    std::lock_guard g(D().m);
    event->SignalState = 0;
}

// Same as KeClearEvent, but it also returns the previous state.
LONG KeResetEvent(PRKEVENT event)
{
    std::lock_guard g(D().m);
    LONG prev = event->SignalState;
    event->SignalState = 0;
    return prev;
}

LONG KeReadStateEvent(PRKEVENT event)
{
    std::lock_guard g(D().m);
    return event->SignalState;
}

// The object is always treated as a KEVENT. A zero time-out only polls and is allowed up to
// DISPATCH_LEVEL, while any real wait needs APC_LEVEL or below.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout)
{
    bool poll = timeout && timeout->QuadPart == 0;
    if (poll)
        RequireIrql(DISPATCH_LEVEL, "KeWaitForSingleObject");
    else
        RequireIrql(APC_LEVEL, "KeWaitForSingleObject with a time-out");
    auto* event = static_cast<PRKEVENT>(object);
    std::unique_lock g(D().m);
    auto signalled = [&] { return event->SignalState != 0; };
    if (poll) {
        if (!signalled())
            return STATUS_TIMEOUT;
    } else if (timeout) {
        // Negative: relative, in 100 ns units; positive: absolute, taken here as relative.
        LONGLONG ticks = timeout->QuadPart < 0 ? -timeout->QuadPart : timeout->QuadPart;
        // Ticks of 100 ns become microseconds by dividing by 10. For example, -10000000 gives
        // 1000000 µs (1 s), and -5 truncates to 0, which times out at once unless the event is
        // already signalled.
        if (!D().cv.wait_for(g, std::chrono::microseconds(ticks / 10), signalled))
            return STATUS_TIMEOUT;
    } else {
        // A null time-out waits with no limit.
        D().cv.wait(g, signalled);
    }
    // A SynchronizationEvent resets when it satisfies a wait. When one KeSetEvent wakes several
    // waiters, the first to retake the mutex returns and the others see 0 and wait again. A
    // NotificationEvent stays signalled.
    if (event->Type == SynchronizationEvent)
        event->SignalState = 0;
    return STATUS_SUCCESS;
}

}  // extern "C"
