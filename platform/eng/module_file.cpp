// Module files of the graphics engine: data files loaded, written and mapped by name.
// A bare name (no folder) is a temporary file of this process: it lives in a private
// folder of the sandbox (mode 0700, unique per process), is created exclusively by its
// first write, and goes when it is deleted; the folder goes with its last file.
// A name with a folder maps into the sandbox like any Windows path.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "win/codepage.h"
#include "win/eng.h"
#include "win/sandbox.h"

namespace {

struct ModuleFile {
    int fd;
    bool writable;
    void* base;
    size_t mapped;
};

struct TempFolder {
    std::mutex lock;
    std::string root;             // sandbox root the folder belongs to
    std::string path;             // host folder, empty until needed
    std::set<std::string> names;  // temporary files created and not yet deleted
};

TempFolder& Temp()
{
    static TempFolder* t = new TempFolder;
    return *t;
}

bool IsBareName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

// Host folder of the temporary files; created on demand. Call with the lock held.
const std::string& TempPath(TempFolder& t)
{
    const std::string& root = hxt::sandbox::Root();
    if (t.root != root) {
        t.root = root;
        t.path.clear();
        t.names.clear();
    }
    if (t.path.empty()) {
        std::string parent = hxt::sandbox::MapPath(std::string("C:\\WINDOWS\\TEMP"));
        if (parent.empty() || !hxt::sandbox::MakeParents(parent + "/x"))
            return t.path;
        std::string tmpl = parent + "/hxteng-XXXXXX";
        if (mkdtemp(tmpl.data()))
            t.path = tmpl;
    }
    return t.path;
}

std::string Utf8Name(LPCWSTR name)
{
    if (!name)
        return {};
    std::u16string w;
    for (const WCHAR* p = name; *p; ++p)
        w += *p;
    return hxt::Utf16ToUtf8(w);
}

int OpenTemp(const std::string& name, bool write)
{
    TempFolder& t = Temp();
    std::lock_guard g(t.lock);
    const std::string& dir = TempPath(t);
    if (dir.empty())
        return -1;
    std::string path = dir + "/" + name;
    bool known = t.names.count(name) != 0;
    if (!write)
        return known ? open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (known)
        return open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        t.names.insert(name);
    return fd;
}

int OpenMapped(const std::string& name, bool write)
{
    std::string path = hxt::sandbox::MapPath(name);
    if (path.empty())
        return -1;
    if (!write)
        return open(path.c_str(), O_RDONLY | O_CLOEXEC);
    hxt::sandbox::MakeParents(path);
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

HANDLE Load(LPCWSTR wname, bool write, ULONG size)
{
    std::string name = Utf8Name(wname);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int fd = IsBareName(name) ? OpenTemp(name, write) : OpenMapped(name, write);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || (write && st.st_size < off_t(size) && ftruncate(fd, off_t(size)) != 0)) {
        close(fd);
        SetLastError(ERROR_IO_DEVICE);
        return nullptr;
    }
    auto* m = new (std::nothrow) ModuleFile{fd, write, nullptr, 0};
    if (!m) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return m;
}

}  // namespace

extern "C" {

HANDLE EngLoadModule(LPWSTR name) { return Load(name, false, 0); }

HANDLE EngLoadModuleForWrite(LPWSTR name, ULONG size) { return Load(name, true, size); }

PVOID EngMapModule(HANDLE module, PULONG size)
{
    auto* m = static_cast<ModuleFile*>(module);
    if (!m || !size)
        return nullptr;
    if (!m->base) {
        struct stat st{};
        if (fstat(m->fd, &st) != 0 || st.st_size > off_t(0xFFFFFFFFu))
            return nullptr;
        if (st.st_size == 0) {
            *size = 0;
            return m;  // nothing to map; a valid address that must not be read
        }
        int prot = PROT_READ | (m->writable ? PROT_WRITE : 0);
        void* p = mmap(nullptr, size_t(st.st_size), prot, MAP_SHARED, m->fd, 0);
        if (p == MAP_FAILED)
            return nullptr;
        m->base = p;
        m->mapped = size_t(st.st_size);
    }
    *size = ULONG(m->mapped);
    return m->base;
}

void EngFreeModule(HANDLE module)
{
    auto* m = static_cast<ModuleFile*>(module);
    if (!m)
        return;
    if (m->base)
        munmap(m->base, m->mapped);
    close(m->fd);
    delete m;
}

BOOL EngDeleteFile(LPWSTR name)
{
    std::string n = Utf8Name(name);
    if (!IsBareName(n)) {
        std::string path = hxt::sandbox::MapPath(n);
        return !path.empty() && unlink(path.c_str()) == 0;
    }
    TempFolder& t = Temp();
    std::lock_guard g(t.lock);
    if (t.root != hxt::sandbox::Root() || !t.names.erase(n))
        return FALSE;
    BOOL ok = unlink((t.path + "/" + n).c_str()) == 0;
    if (t.names.empty()) {
        rmdir(t.path.c_str());
        t.path.clear();
    }
    return ok;
}

}  // extern "C"
