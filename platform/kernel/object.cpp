// The handle table.
#include "object.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "clock.h"
#include "kernel_control.h"
#include "win/kernel.h"

namespace hxt::kernel {
namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    // Starts at 1 and only grows, so the first handle is 4 and no handle is ever 0.
    uintptr_t next = 1;
};

Table& T()
{
    static Table* t = new Table;
    return *t;
}

}  // namespace

void Ending::End(DWORD code)
{
    {
        // done and exitCode change under the kernel lock, the same lock the waits check them
        // under; the waits are woken after it is released.
        std::lock_guard g(hxt::clock::KernelLock());
        if (done)
            return;
        done = true;
        exitCode = code;
    }
    hxt::clock::NotifyAll();
}

BOOL ExitCodeOf(std::shared_ptr<Ending> object, LPDWORD exitCode)
{
    if (!object || !exitCode) {
        // A null object reports a bad handle; a null output pointer reports a bad parameter.
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard g(hxt::clock::KernelLock());
    *exitCode = object->exitCode;
    return TRUE;
}

HANDLE AddHandle(std::shared_ptr<Object> object)
{
    Table& t = T();
    std::lock_guard g(t.lock);
    uintptr_t h = t.next++ * 4;  // multiples of 4, as the platform's handles are
    t.objects.emplace(h, std::move(object));
    return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<Object> GetObject(HANDLE handle)
{
    Table& t = T();
    std::lock_guard g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle)
{
    // Declared before the guard, so it is destroyed after the lock is released: the object's
    // destructor, such as a file's deletion on close, runs outside the table lock.
    std::shared_ptr<Object> gone;  // released outside the table lock
    Table& t = T();
    std::lock_guard g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end())
        return false;
    gone = std::move(it->second);
    t.objects.erase(it);
    return true;
}

NTSTATUS CloseObject(HANDLE handle)
{
    std::shared_ptr<Object> object = GetObject(handle);
    if (!object)
        return static_cast<NTSTATUS>(STATUS_INVALID_HANDLE);
    // The fetched reference keeps the object alive through Closing. The handle is removed even
    // when Closing fails, and the object itself lasts until every other holder lets go.
    NTSTATUS status = object->Closing();
    RemoveHandle(handle);
    return status;
}

size_t OpenHandles()
{
    Table& t = T();
    std::lock_guard g(t.lock);
    return t.objects.size();
}

}  // namespace hxt::kernel

namespace hxt::test {
size_t OpenHandles() { return hxt::kernel::OpenHandles(); }
}  // namespace hxt::test
