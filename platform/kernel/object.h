// Kernel objects behind handles: one handle table for every kind (files, events, mutexes,
// semaphores, threads, processes); CloseHandle closes any of them. Platform areas only.
#pragma once

#include <memory>

#include "win/ntfile.h"
#include "win/types.h"

namespace hxt::kernel {

// An object a handle stands for. The wait calls ask waitable objects under the kernel lock
// (hxt::clock::KernelLock()).
struct Object : std::enable_shared_from_this<Object> {
    virtual ~Object() = default;
    virtual bool Waitable() const { return false; }
    // Whether a wait of thread `tid` would be satisfied now.
    virtual bool Signaled(DWORD tid) { return false; }
    // The wait of `tid` was satisfied: an auto-reset event resets, a semaphore counts down,
    // a mutex becomes owned. Returns true when a mutex was abandoned by its owner.
    virtual bool Satisfy(DWORD tid) { return false; }
    // Real milliseconds between re-checks for objects that change in another process.
    virtual uint32_t PollMs() const { return 0; }
    // Work that closing its handle does and that can fail (a file deleted on close); the
    // status the close then returns.
    virtual NTSTATUS Closing() { return 0; }
};

// An object that ends once with an exit code: threads and processes.
struct Ending : Object {
    bool done = false;
    DWORD exitCode = 259;  // STILL_ACTIVE
    bool Waitable() const override { return true; }
    bool Signaled(DWORD) override { return done; }
    // Marks it ended (first call wins) and wakes the waits.
    void End(DWORD code);
};

// GetExitCodeThread and GetExitCodeProcess: the exit code of the ending object a handle stands
// for, read under the kernel lock; FALSE with the error for a handle of another kind.
BOOL ExitCodeOf(std::shared_ptr<Ending> object, LPDWORD exitCode);

// Adds an object to the table; its handle (never NULL nor INVALID_HANDLE_VALUE).
HANDLE AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> GetObject(HANDLE handle);
template <typename T>
std::shared_ptr<T> Get(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(GetObject(handle));
}
// Removes a handle; the object goes when its last handle and user are gone.
bool RemoveHandle(HANDLE handle);
// Closes a handle: the object's closing work, then the handle's removal. STATUS_INVALID_HANDLE
// for an unknown handle, else the status of the closing work.
NTSTATUS CloseObject(HANDLE handle);
// The error code of the Win32 calls for a kernel status.
DWORD ErrorFromStatus(NTSTATUS status);
size_t OpenHandles();

// The platform's id of the calling thread (GetCurrentThreadId).
DWORD CurrentThreadId();
// Whether the calling thread was ended by TerminateThread: its waits fail at once.
bool CurrentThreadTerminated();

}  // namespace hxt::kernel
