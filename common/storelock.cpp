/*
 * Takes the named store mutex, waiting without limit, and returns its handle for UnlockStore,
 * which releases and closes it and ignores a null handle.
 */
#include "common/storelock.h"

#include <algorithm>

#include "win/kernel.h"

namespace hxt {

HANDLE LockStore(std::u16string name)
{
    std::replace(name.begin(), name.end(), u'\\', u',');
    HANDLE lock = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!lock)
        return nullptr;
    const DWORD waited = WaitForSingleObject(lock, INFINITE);
    // An abandoned mutex still passes to this caller, so it counts as taken.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(lock);
        return nullptr;
    }
    return lock;
}

void UnlockStore(HANDLE lock)
{
    if (!lock)
        return;
    ReleaseMutex(lock);
    CloseHandle(lock);
}

}  // namespace hxt
