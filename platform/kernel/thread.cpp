// Last error, critical sections, threads, handles and the clock.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "clock.h"
#include "object.h"
#include "win/kernel.h"
#include "win/ntfile.h"

namespace {

// Each thread keeps its own last-error code, so SetLastError on one thread is never seen by
// GetLastError on another; a thread that never set one reads 0.
thread_local DWORD t_lastError = 0;

// The object a thread handle refers to: terminated is set only by TerminateThread, suspended is a
// count that ResumeThread lowers and the new thread waits on, and id is fixed at creation; done,
// exitCode and End come from Ending.
struct Thread : hxt::kernel::Ending {
    std::atomic<bool> terminated{false};
    DWORD suspended = 0;
    DWORD id = 0;
};

// One atomic sequence serves both CreateThread and threads that first ask for their id, so each
// post-increment hands out a distinct id starting at 0x100.
std::atomic<DWORD> g_nextThreadId{0x100};

// Per-thread identity: id is filled lazily or by CreateThread's thread body, and thread is set
// only on threads that CreateThread started, so other threads are never reported as terminated.
struct ThreadSelf {
    DWORD id = 0;
    std::shared_ptr<Thread> thread;  // threads made by CreateThread
};
thread_local ThreadSelf t_self;

// A null out writes nothing; local picks localtime_r over gmtime_r for the same wall-clock second.
void FillTime(LPSYSTEMTIME out, bool local)
{
    if (!out)
        return;
    hxt::clock::WallTime w = hxt::clock::Wall();
    tm t{};
    local ? localtime_r(&w.seconds, &t) : gmtime_r(&w.seconds, &t);
    // tm_year counts from 1900 and tm_mon from 0, so tm_mon 0 becomes wMonth 1.
    out->wYear = WORD(t.tm_year + 1900);
    out->wMonth = WORD(t.tm_mon + 1);
    out->wDayOfWeek = WORD(t.tm_wday);
    out->wDay = WORD(t.tm_mday);
    out->wHour = WORD(t.tm_hour);
    out->wMinute = WORD(t.tm_min);
    // tm_sec reaches 60 during a leap second; it is held at 59.
    out->wSecond = WORD(t.tm_sec > 59 ? 59 : t.tm_sec);
    out->wMilliseconds = WORD(w.millis);
}

}  // namespace

namespace hxt::kernel {

// The first call on a thread not made by CreateThread draws the next id, which then stays the same
// for that thread's life.
DWORD CurrentThreadId()
{
    if (!t_self.id)
        t_self.id = g_nextThreadId++;
    return t_self.id;
}

// True only on a thread started by CreateThread after TerminateThread set its flag.
bool CurrentThreadTerminated() { return t_self.thread && t_self.thread->terminated.load(); }

}  // namespace hxt::kernel

extern "C" {

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

// A recursive mutex lets the owning thread enter again; each Enter needs its own Leave before
// another thread can get in.
void InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->impl = new std::recursive_mutex; }

void DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->impl)->lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->impl)->unlock(); }

BOOL CloseHandle(HANDLE object)
{
    // A failing NTSTATUS is turned into a Win32 code and left in the last error.
    NTSTATUS status = hxt::kernel::CloseObject(object);
    if (!NT_SUCCESS(status)) {
        SetLastError(hxt::kernel::ErrorFromStatus(status));
        return FALSE;
    }
    return TRUE;
}

void Sleep(DWORD ms)
{
    // Zero only yields, and a thread already marked terminated also returns at once instead of
    // sleeping.
    if (ms == 0 || hxt::kernel::CurrentThreadTerminated()) {
        std::this_thread::yield();
        return;
    }
    // The deadline is taken before waiting for the kernel lock, so time spent blocked on the lock
    // counts toward the sleep.
    uint64_t deadline = hxt::clock::Deadline(ms);
    std::unique_lock lock(hxt::clock::KernelLock());
    // Returns at the deadline, or earlier when woken while the thread is marked terminated.
    hxt::clock::WaitUntil(lock, deadline, [] { return hxt::kernel::CurrentThreadTerminated(); });
}

// Keeps the low 32 bits of clock::Now(), so the count wraps like a 32-bit counter.
DWORD GetTickCount() { return DWORD(hxt::clock::Now()); }

void GetLocalTime(LPSYSTEMTIME time) { FillTime(time, true); }
void GetSystemTime(LPSYSTEMTIME time) { FillTime(time, false); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The handle table and the running thread each hold a reference, so the object lives until
    // both let go.
    auto t = std::make_shared<Thread>();
    t->id = g_nextThreadId++;
    // CREATE_SUSPENDED starts the count at 1; other flags are ignored.
    t->suspended = (flags & CREATE_SUSPENDED) ? 1 : 0;
    try {
        std::thread([t, start, parameter] {
            // Set before waiting, so GetCurrentThreadId on this thread matches the id given to the
            // creator and Sleep can see termination.
            t_self.id = t->id;
            t_self.thread = t;
            {
                std::unique_lock lock(hxt::clock::KernelLock());
                // Waits with no deadline until resumed to zero, or until the object was ended by
                // TerminateThread while still suspended.
                hxt::clock::WaitUntil(lock, hxt::clock::kForever, [&] { return t->suspended == 0 || t->done; });
            }
            // A thread ended before it ran never calls start and keeps the exit code
            // TerminateThread stored.
            DWORD code = t->done ? t->exitCode : start(parameter);
            t->End(code);
            // Drops this thread's reference; the handle's reference keeps the object for
            // GetExitCodeThread.
            t_self.thread.reset();
        }).detach();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = t->id;
    return hxt::kernel::AddHandle(t);
}

// Returns the count before the call; a thread created suspended gives 1 and drops to 0, which
// releases its wait, while 0 stays 0.
DWORD ResumeThread(HANDLE thread)
{
    auto t = hxt::kernel::Get<Thread>(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return DWORD(-1);
    }
    DWORD before;
    {
        // The same kernel lock guards the new thread's wait, so the decrement and its predicate
        // check cannot interleave.
        std::lock_guard g(hxt::clock::KernelLock());
        before = t->suspended;
        if (t->suspended)
            --t->suspended;
    }
    // Wakes every waiter after the lock is released; each rechecks its own predicate.
    hxt::clock::NotifyAll();
    return before;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    return hxt::kernel::ExitCodeOf(hxt::kernel::Get<Thread>(thread), exitCode);
}

// Nothing interrupts running code: the flag is seen only by Sleep and CurrentThreadTerminated,
// while End marks the object done with the given code.
BOOL TerminateThread(HANDLE thread, DWORD exitCode)
{
    auto t = hxt::kernel::Get<Thread>(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    t->terminated = true;
    t->End(exitCode);
    return TRUE;
}

DWORD GetCurrentThreadId() { return hxt::kernel::CurrentThreadId(); }
// The process id is the host process id.
DWORD GetCurrentProcessId() { return DWORD(getpid()); }

}  // extern "C"
