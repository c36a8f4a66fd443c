// Events, mutexes, semaphores and the wait calls. Named mutexes are shared between the
// programs of one sandbox through lock files under "<root>/objects": every program holding
// the mutex open keeps a shared lock on "<name>.obj", its owner an exclusive lock on
// "<name>.own"; a program that ends drops both.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "object.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/sandbox.h"

namespace {

using hxt::kernel::Object;

// Manual-reset events stay signaled until ResetEvent. Auto-reset ones are cleared by the one wait
// they satisfy, and never report abandonment.
struct Event : Object {
    bool manual = false;
    bool state = false;
    bool Waitable() const override { return true; }
    bool Signaled(DWORD) override { return state; }
    bool Satisfy(DWORD) override
    {
        if (!manual)
            state = false;
        return false;
    }
};

struct Semaphore : Object {
    LONG count = 0;
    LONG maximum = 1;
    bool Waitable() const override { return true; }
    bool Signaled(DWORD) override { return count > 0; }
    // Called only after Signaled returned true under the kernel lock, so count stays at or above
    // zero.
    bool Satisfy(DWORD) override
    {
        --count;
        return false;
    }
};

// A file lock held through one descriptor.
struct LockFile {
    // Descriptors are opened close-on-exec so spawned children do not inherit them; an inherited
    // descriptor would keep the flock held after this program let go.
    int fd = -1;
    ~LockFile()
    {
        if (fd >= 0)
            close(fd);
    }
    bool Open(const std::string& path)
    {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return fd >= 0;
    }
    // Non-blocking, so a held lock returns false at once instead of stalling while the kernel lock
    // is held.
    bool Try(int how) { return flock(fd, how | LOCK_NB) == 0; }
    void Unlock() { flock(fd, LOCK_UN); }
};

struct Mutex : Object {
    // The owning thread id, 0 when free. depth counts recursive acquisitions, and ReleaseMutex
    // frees the mutex when depth reaches 0.
    DWORD owner = 0;
    DWORD depth = 0;
    bool abandoned = false;
    bool shared = false;  // named: also owned across programs
    LockFile presence, ownership;
    bool holdsFile = false;

    bool Waitable() const override { return true; }
    // A named mutex can be freed by another program, which wakes no waiter here, so waits that
    // include one re-check every 10 ms.
    uint32_t PollMs() const override { return shared ? 10 : 0; }
    bool Signaled(DWORD tid) override
    {
        if (owner == tid)
            return true;
        if (owner != 0)
            return false;
        // For a named mutex, being free also needs the exclusive lock on "<name>.own". Taking it
        // here is a side effect of the check, kept in holdsFile until Drop.
        if (shared && !holdsFile)
            holdsFile = ownership.Try(LOCK_EX);
        return !shared || holdsFile;
    }
    bool Satisfy(DWORD tid) override;
    // Frees the mutex in this process and, for a named one, releases the ownership file lock so
    // other programs can take it.
    void Drop()
    {
        owner = 0;
        depth = 0;
        if (holdsFile)
            ownership.Unlock();
        holdsFile = false;
    }
};

// Mutexes owned by threads, so that a thread that ends leaves its mutexes abandoned.
struct Owned {
    // Weak pointers keep this list from holding mutexes alive. At thread exit the destructor drops
    // those the thread still owns, marks them abandoned and wakes all waiters.
    std::vector<std::weak_ptr<Mutex>> mutexes;
    DWORD tid = 0;
    ~Owned()
    {
        bool any = false;
        {
            std::lock_guard g(hxt::clock::KernelLock());
            for (auto& w : mutexes)
                if (auto m = w.lock(); m && m->owner == tid) {
                    m->Drop();
                    m->abandoned = true;
                    any = true;
                }
        }
        if (any)
            hxt::clock::NotifyAll();
    }
};
// Per thread, so Mutex::Satisfy must run on the acquiring thread, as it does in NewMutex and the
// wait calls.
thread_local Owned t_owned;

bool Mutex::Satisfy(DWORD tid)
{
    // Only the first acquisition by a thread registers the mutex, and expired entries are pruned
    // then; recursive acquisitions only raise depth.
    if (owner != tid) {
        t_owned.tid = tid;
        std::erase_if(t_owned.mutexes, [](const std::weak_ptr<Mutex>& w) { return w.expired(); });
        t_owned.mutexes.push_back(std::static_pointer_cast<Mutex>(shared_from_this()));
    }
    owner = tid;
    ++depth;
    // Abandonment is reported once: the next acquirer gets WAIT_ABANDONED, and later ones see a
    // normal wait.
    bool was = abandoned;
    abandoned = false;
    return was;
}


// ---------------------------------------------------------------------------------------
// Names

std::mutex& NameLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// Weak entries keep a name alive only while some handle holds its object, so a name whose object
// is gone is created afresh by CreateNamed.
std::map<std::u16string, std::weak_ptr<Object>>& Names()
{
    static auto* m = new std::map<std::u16string, std::weak_ptr<Object>>;
    return *m;
}

// The lock-file stem of a shared name: its UTF-8 bytes in hexadecimal, or a hash for long ones.
std::string ObjectStem(const std::u16string& name)
{
    std::string u = hxt::Utf16ToUtf8(name), out;
    char buf[20];
    // Hex digits keep any name, slashes included, a valid file name. "A" becomes "41", so names up
    // to 100 bytes give stems of up to 200 characters. Longer names get "h", a 16-digit
    // multiply-xor hash and the byte length.
    if (u.size() <= 100) {
        for (unsigned char c : u) {
            std::snprintf(buf, sizeof buf, "%02x", c);
            out += buf;
        }
    } else {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : u)
            h = (h ^ c) * 1099511628211ull;
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
        out = std::string("h") + buf + std::to_string(u.size());
    }
    std::string dir = hxt::sandbox::Root() + "/objects/";
    hxt::sandbox::MakeParents(dir + "x");
    return dir + out;
}

// Opens the lock files of a shared mutex; `exists` tells whether another program has it.
// Creating (create) takes the presence lock whether or not it existed; opening fails when
// no program has it.
bool OpenShared(Mutex& m, const std::u16string& name, bool create, bool& exists)
{
    std::string stem = ObjectStem(name);
    LockFile guard;
    // The exclusive ".guard" lock serializes the check-and-join below across programs; it is
    // released when guard closes on return.
    if (!guard.Open(stem + ".guard") || flock(guard.fd, LOCK_EX) != 0)
        return false;
    if (!m.presence.Open(stem + ".obj") || !m.ownership.Open(stem + ".own"))
        return false;
    // The exclusive try fails only while some program holds its shared ".obj" lock. The first
    // program therefore gets exists == false and converts to shared; later ones fail the try and
    // join. After every holder closes, the name starts fresh.
    exists = !m.presence.Try(LOCK_EX);
    // Opening must not create the mutex, so the exclusive lock just won is given back before
    // failing.
    if (!exists && !create) {
        m.presence.Unlock();
        return false;
    }
    m.shared = true;
    return m.presence.Try(LOCK_SH);  // converts our exclusive lock, or joins the others' shared ones
}

std::u16string NameOf(LPCSTR name) { return hxt::CodePageToUtf16(name); }

// Creates or opens a named object of kind T; make() builds a new one.
template <typename T, typename Make>
HANDLE CreateNamed(const WCHAR* name, Make make)
{
    // Unnamed objects skip the name table; each call makes a new object and clears the last error.
    if (!name || !*name) {
        bool exists = false;
        auto obj = make(std::u16string(), exists);
        if (!obj)
            return nullptr;
        SetLastError(ERROR_SUCCESS);
        return hxt::kernel::AddHandle(std::move(obj));
    }
    std::lock_guard g(NameLock());
    std::u16string key = name;
    // The [] operator inserts an empty weak entry for a new name, which the assignment below
    // fills. A live object of another kind under the name fails with ERROR_INVALID_HANDLE.
    if (auto old = Names()[key].lock()) {
        if (!std::dynamic_pointer_cast<T>(old)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        HANDLE h = hxt::kernel::AddHandle(old);
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    bool exists = false;
    std::shared_ptr<T> obj = make(key, exists);
    if (!obj)
        return nullptr;
    Names()[key] = obj;
    HANDLE h = hxt::kernel::AddHandle(obj);
    // Callers read ERROR_ALREADY_EXISTS to tell opened from created; for a named mutex, exists
    // also reports a copy held by another program.
    SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// Opens an existing named object of kind T.
template <typename T>
HANDLE OpenNamed(const WCHAR* name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard g(NameLock());
    std::u16string key = name;
    auto it = Names().find(key);
    if (it != Names().end())
        if (auto old = it->second.lock()) {
            if (!std::dynamic_pointer_cast<T>(old)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            return hxt::kernel::AddHandle(old);
        }
    // Only mutexes are shared between programs, so only they fall back to the lock files; events
    // and semaphores are found only inside this process.
    if constexpr (std::is_same_v<T, Mutex>) {
        auto m = std::make_shared<Mutex>();
        bool exists = false;
        if (OpenShared(*m, key, false, exists)) {
            Names()[key] = m;
            return hxt::kernel::AddHandle(m);
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// Sets ERROR_INVALID_HANDLE when the handle is unknown or holds another kind of object.
template <typename T>
std::shared_ptr<T> Lookup(HANDLE h)
{
    auto obj = hxt::kernel::Get<T>(h);
    if (!obj)
        SetLastError(ERROR_INVALID_HANDLE);
    return obj;
}

HANDLE NewEvent(BOOL manual, BOOL initial, const WCHAR* name)
{
    // Ignores the name and exists arguments, so one lambda serves both CreateNamed calls.
    auto make = [&](auto&&...) {
        auto e = std::make_shared<Event>();
        e->manual = manual != 0;
        e->state = initial != 0;
        return e;
    };
    return CreateNamed<Event>(name, make);
}

HANDLE NewMutex(BOOL initialOwner, const WCHAR* name)
{
    DWORD tid = hxt::kernel::CurrentThreadId();
    auto own = [&](const std::shared_ptr<Mutex>& m) {
        std::lock_guard g(hxt::clock::KernelLock());
        // Ownership is taken only when the mutex is free to this thread; for a named one that
        // includes winning the ".own" file lock.
        if (m->Signaled(tid))
            m->Satisfy(tid);
    };
    if (!name || !*name) {
        auto m = std::make_shared<Mutex>();
        if (initialOwner)
            own(m);
        SetLastError(ERROR_SUCCESS);
        return hxt::kernel::AddHandle(m);
    }
    bool fresh = false;
    HANDLE h = CreateNamed<Mutex>(name, [&](const std::u16string& key, bool& exists) -> std::shared_ptr<Mutex> {
        auto m = std::make_shared<Mutex>();
        if (!OpenShared(*m, key, true, exists)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        fresh = !exists;
        return m;
    });
    // Initial ownership applies only to a mutex new to both this process and the sandbox, as with
    // Windows' bInitialOwner; opening an existing one never takes it.
    if (h && fresh && initialOwner) {
        // Saved and restored so the caller still sees CreateNamed's ERROR_SUCCESS or
        // ERROR_ALREADY_EXISTS.
        DWORD err = GetLastError();
        own(hxt::kernel::Get<Mutex>(h));
        SetLastError(err);
    }
    return h;
}

HANDLE NewSemaphore(LONG initial, LONG maximum, const WCHAR* name)
{
    // Needs 0 <= initial <= maximum and maximum >= 1: (0, 0) and (2, 1) both fail.
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto make = [&](auto&&...) {
        auto s = std::make_shared<Semaphore>();
        s->count = initial;
        s->maximum = maximum;
        return s;
    };
    return CreateNamed<Semaphore>(name, make);
}

std::u16string Wide(LPCSTR name) { return name ? NameOf(name) : std::u16string(); }
// The returned pointer is only valid while w lives, so callers keep w as a local for the whole
// call.
const WCHAR* OrNull(LPCSTR name, const std::u16string& w) { return name ? w.c_str() : nullptr; }

}  // namespace

extern "C" {

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual, BOOL initial, LPCWSTR name)
{
    return NewEvent(manual, initial, name);
}
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual, BOOL initial, LPCSTR name)
{
    std::u16string w = Wide(name);
    return NewEvent(manual, initial, OrNull(name, w));
}
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return OpenNamed<Event>(name); }

static BOOL SetEventState(HANDLE event, bool state)
{
    auto e = Lookup<Event>(event);
    if (!e)
        return FALSE;
    {
        std::lock_guard g(hxt::clock::KernelLock());
        e->state = state;
    }
    // Only setting can satisfy a waiter, so only then are waiters woken.
    if (state)
        hxt::clock::NotifyAll();
    return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) { return NewMutex(initialOwner, name); }
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    std::u16string w = Wide(name);
    return NewMutex(initialOwner, OrNull(name, w));
}
HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return OpenNamed<Mutex>(name); }
HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name)
{
    std::u16string w = Wide(name);
    return OpenNamed<Mutex>(OrNull(name, w));
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto m = Lookup<Mutex>(mutex);
    if (!m)
        return FALSE;
    {
        std::lock_guard g(hxt::clock::KernelLock());
        if (m->owner != hxt::kernel::CurrentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        // A recursive owner must release once per acquisition; at depth 0, Drop also frees the
        // cross-program lock.
        if (--m->depth == 0)
            m->Drop();
    }
    hxt::clock::NotifyAll();
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, LPCWSTR name)
{
    return NewSemaphore(initial, maximum, name);
}
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, LPCSTR name)
{
    std::u16string w = Wide(name);
    return NewSemaphore(initial, maximum, OrNull(name, w));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LPLONG previous)
{
    auto s = Lookup<Semaphore>(semaphore);
    if (!s)
        return FALSE;
    {
        std::lock_guard g(hxt::clock::KernelLock());
        // Comparing against maximum - count avoids overflowing count + count. With maximum 3 and
        // count 2, releasing 2 fails with ERROR_TOO_MANY_POSTS; releasing 1 succeeds and reports 2
        // as previous.
        if (count <= 0 || count > s->maximum - s->count) {
            SetLastError(count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previous)
            *previous = s->count;
        s->count += count;
    }
    hxt::clock::NotifyAll();
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Object>> objects;
    uint32_t poll = 0;
    for (DWORD i = 0; i < count; ++i) {
        auto o = hxt::kernel::GetObject(handles[i]);
        if (!o || !o->Waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        poll = std::max(poll, o->PollMs());
        objects.push_back(std::move(o));
    }
    if (hxt::kernel::CurrentThreadTerminated()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    DWORD tid = hxt::kernel::CurrentThreadId();
    DWORD result = WAIT_TIMEOUT;
    // Run by WaitUntil under the kernel lock. A thread terminated mid-wait ends the wait, and the
    // check after it turns that into WAIT_FAILED.
    auto ready = [&] {
        if (hxt::kernel::CurrentThreadTerminated())
            return true;
        if (waitAll) {
            // Wait-all is all-or-nothing: nothing is consumed until every object is signaled, and
            // then all are satisfied together.
            for (auto& o : objects)
                if (!o->Signaled(tid))
                    return false;
            bool abandoned = false;
            for (auto& o : objects)
                abandoned |= o->Satisfy(tid);
            result = abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
            return true;
        }
        // Wait-any takes the lowest-index signaled object: if handles 0 and 2 are both signaled,
        // the result is WAIT_OBJECT_0 + 0.
        for (DWORD i = 0; i < count; ++i)
            if (objects[i]->Signaled(tid)) {
                result = (objects[i]->Satisfy(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                return true;
            }
        return false;
    };
    // Computed before taking the lock, so time spent waiting for the lock counts against the
    // timeout.
    uint64_t deadline = hxt::clock::Deadline(ms);
    std::unique_lock lock(hxt::clock::KernelLock());
    hxt::clock::WaitUntil(lock, deadline, ready, poll);
    lock.unlock();
    if (hxt::kernel::CurrentThreadTerminated()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return result;
}

// A one-handle wait-any, returning WAIT_OBJECT_0, WAIT_ABANDONED_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE object, DWORD ms) { return WaitForMultipleObjects(1, &object, FALSE, ms); }

}  // extern "C"
