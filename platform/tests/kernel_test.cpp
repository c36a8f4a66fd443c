// Events, mutexes, semaphores, waits, threads and the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "clock_control.h"
#include "kernel_control.h"
#include "probe_runner.h"
#include "sandbox_fixture.h"
#include "win/kernel.h"

namespace {

using namespace hxt::test;

// Runs the kernel emulation's waitable objects and threads against the clock: events, semaphores
// and mutexes are created, signalled and waited on from helper threads, and the tests check the
// returned wait codes and last-error values. Tests that time out run on a virtual clock, which
// only moves when the test calls AdvanceClock. Those tests first use WaitForSleepingThreads, so
// each waiter is already blocked before time moves. Waiter starts its wait as soon as it is built,
// and its destructor joins, so its thread never outlives the object it writes into.
class Kernel : public SandboxTest {};

DWORD WINAPI ReturnParameter(LPVOID p) { return DWORD(reinterpret_cast<uintptr_t>(p)); }

struct Waiter {
    HANDLE object;
    DWORD ms;
    // Starts at 0xDEAD, so a test can tell that the wait has not returned yet.
    std::atomic<DWORD> result{0xDEAD};
    std::thread thread;
    Waiter(HANDLE o, DWORD t) : object(o), ms(t)
    {
        thread = std::thread([this] { result = WaitForSingleObject(object, ms); });
    }
    // Joining here keeps the lambda's captured this valid until the wait ends, even when a test
    // returns early on a failed ASSERT.
    ~Waiter()
    {
        if (thread.joinable())
            thread.join();
    }
};

}  // namespace

TEST_F(Kernel, TwentySecondTimeoutEndsWhenTheVirtualClockAdvances)
{
    ScopedVirtualClock clock;
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    auto realStart = std::chrono::steady_clock::now();
    DWORD tickStart = GetTickCount();
    {
        Waiter w(ev, 20000);
        // The waiter must be blocked before time moves; otherwise its 20000 ms deadline would be
        // counted from a later tick.
        ASSERT_TRUE(WaitForSleepingThreads(1));
        AdvanceClock(19999);
        // Real time passes here so that a waiter woken too early has a chance to store its result
        // before the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(w.result.load(), 0xDEADu) << "still waiting 1 ms before its deadline";
        AdvanceClock(1);
        w.thread.join();
        EXPECT_EQ(w.result.load(), WAIT_TIMEOUT);
    }
    // The two advances add 19999 + 1 = 20000 ticks.
    EXPECT_EQ(GetTickCount() - tickStart, 20000u);
    // The 20-second timeout must end in well under five real seconds, which shows the wait
    // followed the virtual clock.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    CloseHandle(ev);
}

TEST_F(Kernel, SleepAndLocalTimeRunOnTheVirtualClock)
{
    // Ticks start at 5000. The wall clock starts 62 seconds past the hour.
    UseVirtualClock(5000, 1767225600 + 3600 + 62);  // 2026-01-01 01:01:02 UTC
    setenv("TZ", "UTC", 1);
    tzset();
    std::thread sleeper([] { Sleep(90000); });
    ASSERT_TRUE(WaitForSleepingThreads(1));
    // 62 s + 90.25 s = 152.25 s past the hour, which is the 1:02:32.250 checked below.
    AdvanceClock(90000 + 250);
    sleeper.join();
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2026);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 4) << "a Thursday";
    EXPECT_EQ(t.wHour, 1);
    EXPECT_EQ(t.wMinute, 2);
    EXPECT_EQ(t.wSecond, 32);
    EXPECT_EQ(t.wMilliseconds, 250);
    EXPECT_EQ(GetTickCount(), 5000u + 90250u);
    UseRealClock();
}

TEST_F(Kernel, AutoResetEventReleasesOneWaiterManualResetAll)
{
    ScopedVirtualClock clock;
    HANDLE autoEv = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        Waiter a(autoEv, 2000), b(autoEv, 2000);
        ASSERT_TRUE(WaitForSleepingThreads(2));
        SetEvent(autoEv);
        // Wait for the released waiter to return before advancing, so the timeout cannot overtake
        // the release.
        while (a.result == 0xDEAD && b.result == 0xDEAD)
            std::this_thread::yield();
        // This ends the 2000 ms wait of the waiter that the single SetEvent left blocked.
        AdvanceClock(2000);
        a.thread.join();
        b.thread.join();
        EXPECT_EQ(int(a.result == WAIT_OBJECT_0) + int(b.result == WAIT_OBJECT_0), 1);
        EXPECT_EQ(int(a.result == WAIT_TIMEOUT) + int(b.result == WAIT_TIMEOUT), 1);
    }
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT) << "the auto event reset itself";
    {
        Waiter a(manual, 5000), b(manual, 5000);
        ASSERT_TRUE(WaitForSleepingThreads(2));
        // No clock advance is needed: one SetEvent on the manual event wakes both waiters.
        SetEvent(manual);
        a.thread.join();
        b.thread.join();
        EXPECT_EQ(a.result, WAIT_OBJECT_0);
        EXPECT_EQ(b.result, WAIT_OBJECT_0);
    }
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "the manual event stays set";
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(autoEv));
    EXPECT_TRUE(CloseHandle(manual));
    // A handle that is already closed fails with ERROR_INVALID_HANDLE, and a wait on it returns
    // WAIT_FAILED.
    EXPECT_FALSE(CloseHandle(manual));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
}

TEST_F(Kernel, WaitForMultipleObjectsAnyAndAll)
{
    size_t handles = OpenHandles();
    HANDLE ev[3] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                    CreateSemaphoreW(nullptr, 0, 2, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(ev[1]);
    // In wait-any mode, the result is WAIT_OBJECT_0 plus the index of the signalled object, here
    // 1.
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_OBJECT_0 + 1);
    // Wait-all fails while ev[0] is unset and the semaphore's count is 0.
    EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(ev[0]);
    EXPECT_TRUE(ReleaseSemaphore(ev[2], 1, nullptr));
    EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev[2], 0), WAIT_TIMEOUT) << "wait-all took the semaphore's count";
    EXPECT_EQ(WaitForMultipleObjects(0, ev, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // 0x7FFF0 is not an open handle, so the whole call fails even though ev[0] is signalled.
    HANDLE withBad[2] = {ev[0], reinterpret_cast<HANDLE>(uintptr_t(0x7FFF0))};
    EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The failed waits create no handles; only the three objects count.
    EXPECT_EQ(OpenHandles(), handles + 3);
    for (HANDLE h : ev)
        CloseHandle(h);
    EXPECT_EQ(OpenHandles(), handles);
}

TEST_F(Kernel, SemaphoreCountsUpToItsMaximum)
{
    HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    LONG prev = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 1, &prev));
    // The count was 1 before this release and is now 2, the maximum.
    EXPECT_EQ(prev, 1);
    // A second release would make the count 3, above the maximum of 2. It fails and leaves the
    // count at 2, so exactly two waits succeed.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &prev));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(s);
}

TEST_F(Kernel, MutexOwnershipRecursionAndAbandonment)
{
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    // The mutex was created owned, so this wait raises its recursion count to 2.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "the owner enters again";
    std::atomic<DWORD> other{0};
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        SetLastError(0);
        ReleaseMutex(m);
        // Bit 0x10000 records that the non-owner's ReleaseMutex failed with ERROR_NOT_OWNER. The
        // low bits keep the result of its wait.
        other = other | (GetLastError() == ERROR_NOT_OWNER ? 0x10000 : 0);
    }).join();
    EXPECT_EQ(other.load(), WAIT_TIMEOUT | 0x10000);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    // Two acquisitions need two releases; a third release fails.
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread([&] { WaitForSingleObject(m, 0); }).join();  // ends owning it
    // The thread ended while still owning the mutex. The next wait reports WAIT_ABANDONED and
    // gives ownership to this thread, which is why the release succeeds.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST_F(Kernel, NamedObjectsOpenTheSameObject)
{
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "hxt-test-event");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "hxt-test-event");
    // A second create with the same name returns a handle to the same event and reports
    // ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "hxt-test-event"), nullptr) << "the name belongs to an event";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"hxt-test-event"), nullptr) << "gone with its last handle";
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Kernel, NamedMutexIsSharedBetweenPrograms)
{
    // RunProbe runs a separate program. Going by the messages, exit code 1 means the mutex was not
    // found, 0 means it succeeded, and 2 means the mutex could not be taken.
    EXPECT_EQ(RunProbe({"mutex-open", "hxtSingle"}, root()), 1) << "no program has it yet";
    HANDLE m = CreateMutexA(nullptr, TRUE, "hxtSingle");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(RunProbe({"mutex-open", "hxtSingle"}, root()), 0) << "another program can open it";
    EXPECT_EQ(RunProbe({"mutex-take", "hxtSingle"}, root()), 2) << "but not take it while we own it";
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(RunProbe({"mutex-take", "hxtSingle"}, root()), 0);
    CloseHandle(m);
    EXPECT_EQ(RunProbe({"mutex-open", "hxtSingle"}, root()), 1) << "closed everywhere";
}

TEST_F(Kernel, ThreadsEndWithTheirExitCodes)
{
    DWORD id = 0;
    // The thread function returns its parameter, so 42 becomes the exit code.
    HANDLE t = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(uintptr_t(42)), CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT) << "suspended";
    // ResumeThread returns the previous suspend count, which is 1 after CREATE_SUSPENDED.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(t);
}

TEST_F(Kernel, TerminatedThreadEndsAtOnceAndItsWaitsFail)
{
    // These are static because the thread function is a capture-less lambda converted to a
    // function pointer.
    static HANDLE never;
    never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static std::atomic<DWORD> sawWait{0};
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        sawWait = WaitForSingleObject(never, INFINITE);
        return 0;
    }, nullptr, 0, nullptr);
    ASSERT_TRUE(WaitForSleepingThreads(1));
    EXPECT_TRUE(TerminateThread(t, 5));
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 5u);
    // Poll for up to 500 × 2 ms, one second in all, for the blocked wait inside the terminated
    // thread to return.
    for (int i = 0; i < 500 && sawWait == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(sawWait.load(), WAIT_FAILED);
    CloseHandle(t);
    CloseHandle(never);
}
