// kernel32 file calls on names: moves (also at the next start), copies, folder searches,
// file times, drive sizes and the UTF-16 temporary-file calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "file_control.h"
#include "object.h"
#include "win/codepage.h"
#include "win/file.h"
#include "win/kernel.h"
#include "win/ntfile.h"
#include "win/registry.h"
#include "win/sandbox.h"

namespace {

// The registry key and value where delayed moves are kept. PendingMoves reads them,
// StorePendingMoves writes them, and RestartSystem replays them.
const char16_t kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char16_t kPendingRenames[] = u"PendingFileRenameOperations";
constexpr uint64_t kEpochDifference = 116444736000000000ull;  // 1601 to 1970 in 100 ns

// A null pointer gives an empty text. HostOf then maps it to "", and DriveSizes reads it as drive
// C.
std::u16string Wide(LPCSTR text) { return text ? hxt::CodePageToUtf16(text) : std::u16string(); }

// The host path of a Windows path; "" for UNC and device paths.
std::string HostOf(const std::u16string& path)
{
    std::u16string p = path;
    if (p.rfind(u"\\\\?\\", 0) == 0)
        p = p.substr(4);
    else if (p.rfind(u"\\??\\", 0) == 0)
        p = p.substr(4);
    else if (p.rfind(u"\\\\", 0) == 0 || p.rfind(u"//", 0) == 0)
        return "";
    // A name with an embedded NUL is refused like an empty one. Callers turn the "" result into
    // ERROR_INVALID_NAME.
    if (p.empty() || p.find(u'\0') != std::u16string::npos)
        return "";
    return hxt::sandbox::MapPath(p);
}

// Maps a host errno to a Win32 error. Any errno not listed here, such as EACCES or EPERM, becomes
// ERROR_ACCESS_DENIED.
DWORD ErrorOf(int err)
{
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    // Both a full disk and a file grown too large are reported as ERROR_DISK_FULL.
    case ENOSPC:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    default: return ERROR_ACCESS_DENIED;
    }
}

bool Exists(const std::string& host)
{
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as absent.
    return stat(host.c_str(), &st) == 0;
}

FILETIME ToFileTime(const timespec& t)
{
    // Seconds become 100 ns units and the Unix epoch is shifted to the FILETIME origin. For
    // example, tv_sec 1 and tv_nsec 250 give 10,000,000 + 2 + kEpochDifference. The integer
    // division drops the last 50 ns.
    uint64_t v = uint64_t(t.tv_sec) * 10000000ull + uint64_t(t.tv_nsec) / 100 + kEpochDifference;
    // The 64-bit count is split into its low and high 32-bit halves, which FILETIME keeps as two
    // fields.
    return {DWORD(v), DWORD(v >> 32)};
}

DWORD AttributesOf(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit is read. A file whose owner may not write is read-only even if
    // the group or others may write. A directory reports only the directory bit.
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// --- delayed moves: kept as the registry's list of (source, target) pairs
std::vector<std::u16string> PendingMoves()
{
    // Returns a flat list in which even indexes are sources and odd indexes are targets. A missing
    // key or value gives an empty list.
    std::vector<std::u16string> items;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return items;
    DWORD size = 0, type = 0;
    std::vector<BYTE> data;
    // The first query only gets the size in bytes and the second fills the buffer. A zero size or
    // a failed second read leaves data empty.
    if (RegQueryValueExW(key, kPendingRenames, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
        data.resize(size);
        if (RegQueryValueExW(key, kPendingRenames, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            data.clear();
    }
    RegCloseKey(key);
    // The raw bytes are taken as UTF-16 units. An odd trailing byte is dropped by the division.
    std::u16string all(data.size() / 2, u'\0');
    if (!all.empty())
        std::memcpy(all.data(), data.data(), all.size() * 2);
    // Pairs of NUL-ended texts; an empty target is a deletion. The list ends with an empty text.
    size_t at = 0;
    // Splits on NUL. For "a\0\0\0" (a deletion of a) this yields "a", "", "": each text's end
    // advances at past its NUL, and the closing empty text becomes the third item.
    while (at < all.size()) {
        size_t end = all.find(u'\0', at);
        if (end == std::u16string::npos)
            end = all.size();
        items.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    // An odd count drops the last text. For a well-formed value that text is the closing empty
    // one, so "a\0\0\0" leaves the pair ("a", "").
    if (items.size() % 2)
        items.pop_back();
    return items;
}

DWORD StorePendingMoves(const std::vector<std::u16string>& items)
{
    HKEY key = nullptr;
    // An empty list makes no key: a start of the system with nothing pending changes nothing.
    DWORD r = items.empty() ? RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key)
                            : RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, 0, KEY_ALL_ACCESS,
                                              nullptr, &key, nullptr);
    if (items.empty() && r == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (r != ERROR_SUCCESS)
        return r;
    if (items.empty()) {
        r = RegDeleteValueW(key, kPendingRenames);
        // A value that is already absent also counts as cleared.
        if (r == ERROR_FILE_NOT_FOUND)
            r = ERROR_SUCCESS;
    } else {
        std::u16string all;
        for (const std::u16string& item : items) {
            all += item;
            all += u'\0';
        }
        // Each item is closed by a NUL and one more NUL ends the REG_MULTI_SZ. The byte size
        // counts every unit twice over, so ["a", ""] becomes "a\0\0\0", stored as 8 bytes.
        all += u'\0';
        r = RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                           DWORD(all.size() * 2));
    }
    RegCloseKey(key);
    return r;
}

std::u16string KernelPath(const std::u16string& path)
{
    if (path.rfind(u"\\??\\", 0) == 0)
        return path;
    if (path.rfind(u"\\\\?\\", 0) == 0)
        return u"\\??\\" + path.substr(4);
    return u"\\??\\" + path;
}

// One host call of a file step, which a test can make fail; false with the error in *error.
template <typename Call>
bool HostStep(Call call, DWORD* error)
{
    // The injected failure is checked before the call, so a failing step never touches the host.
    if (hxt::sandbox::FileStepFails()) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    if (call())
        return true;
    *error = ErrorOf(errno);
    return false;
}

BOOL MoveNow(const std::string& from, const std::string& to, DWORD flags)
{
    // The checks run in a fixed order: injected failure, missing source, either side in use, then
    // an existing target without replace. Each one sets its own error before the rename is tried.
    if (hxt::sandbox::FileStepFails()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!Exists(from)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (hxt::sandbox::InUse(from) || hxt::sandbox::InUse(to)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing target stops the move. With it, rename
    // overwrites the target in place.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && Exists(to)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        // The source was seen to exist just before, so ENOENT from rename is taken to mean a
        // missing target folder.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorOf(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL Move(const std::u16string& existing, const std::u16string* target, DWORD flags)
{
    std::string from = HostOf(existing);
    std::string to = target ? HostOf(*target) : std::string();
    // Both names must map to host paths even for a delayed move. An unmappable name therefore
    // fails now instead of at the next start.
    if (from.empty() || (target && to.empty())) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // A delayed move only appends a pair to the stored list. Nothing on the host changes until
    // RestartSystem replays it.
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        std::vector<std::u16string> items = PendingMoves();
        items.push_back(KernelPath(existing));
        items.push_back(target ? ((flags & MOVEFILE_REPLACE_EXISTING) ? u"!" : u"") + KernelPath(*target) : u"");
        DWORD r = StorePendingMoves(items);
        if (r != ERROR_SUCCESS) {
            SetLastError(r);
            return FALSE;
        }
        return TRUE;
    }
    // With no target the source is removed by unlink, after the same injected-failure check that
    // MoveNow makes.
    if (!target) {
        if (hxt::sandbox::FileStepFails()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (unlink(from.c_str()) != 0) {
            SetLastError(ErrorOf(errno));
            return FALSE;
        }
        return TRUE;
    }
    return MoveNow(from, to, flags);
}

BOOL Copy(const std::u16string& existing, const std::u16string& target, BOOL failIfExists)
{
    std::string from = HostOf(existing), to = HostOf(target);
    if (from.empty() || to.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    struct stat st {};
    // A directory source is refused with ERROR_ACCESS_DENIED. st, taken here from the source,
    // later supplies the mode and times given to the copy.
    if (stat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        SetLastError(stat(from.c_str(), &st) != 0 ? ErrorOf(errno) : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // This is checked before anything is written. Copy reports ERROR_FILE_EXISTS, while MoveNow
    // reports ERROR_ALREADY_EXISTS for the same case.
    if (failIfExists && Exists(to)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    // A target in use (a loaded driver) cannot be replaced until the next start.
    if (hxt::sandbox::InUse(to)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (hxt::sandbox::FileStepFails()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Written through the kernel's file calls, so a full disk stops the copy as it stops
    // any write; a failure leaves the old target as it was.
    std::string part = to + kCopyPartSuffix;
    // The part suffix is added to both names. The Windows name is opened for writing below, and
    // the host name is the one renamed over the target.
    std::u16string partName = target + hxt::CodePageToUtf16(kCopyPartSuffix);
    std::string partAnsi = hxt::Utf16ToCodePage(partName);
    // Both names are turned back into code-page text because CreateFileA takes code-page names.
    std::string fromAnsi = hxt::Utf16ToCodePage(existing);
    HANDLE in = CreateFileA(fromAnsi.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return FALSE;
    // CREATE_ALWAYS truncates any part file that already exists. No sharing is granted while the
    // copy is written.
    HANDLE out = CreateFileA(partAnsi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        // The open error is saved before CloseHandle so that it is what the caller sees.
        DWORD e = GetLastError();
        CloseHandle(in);
        SetLastError(e);
        return FALSE;
    }
    // The data moves in 64 KB chunks through a single buffer.
    std::vector<BYTE> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of zero bytes is end of file.
        if (got == 0)
            break;
        // A short write counts as a failure even when WriteFile returns TRUE. If no error was set,
        // ERROR_DISK_FULL is reported.
        if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
            if (GetLastError() == ERROR_SUCCESS)
                SetLastError(ERROR_DISK_FULL);
            ok = false;
            break;
        }
    }
    // e keeps the read or write error. A close of the output that fails after a clean loop still
    // fails the copy and replaces e.
    DWORD e = GetLastError();
    CloseHandle(in);
    if (!CloseHandle(out) && ok) {
        e = GetLastError();
        ok = false;
    }
    // The copy keeps the source's mode and times; a copy that cannot take them is no copy.
    if (ok) {
        timespec times[2] = {st.st_atim, st.st_mtim};
        // The steps short-circuit in order: mode, then times, then the rename over the target. The
        // first failure leaves its error in e and skips the rest. The 07777 mask keeps the
        // permission, setuid, setgid and sticky bits.
        ok = HostStep([&] { return chmod(part.c_str(), st.st_mode & 07777) == 0; }, &e) &&
             HostStep([&] { return utimensat(AT_FDCWD, part.c_str(), times, 0) == 0; }, &e) &&
             HostStep([&] { return std::rename(part.c_str(), to.c_str()) == 0; }, &e);
    }
    if (!ok) {
        // e was saved beforehand, so an errno from this unlink never reaches the caller.
        unlink(part.c_str());
        SetLastError(e);
        return FALSE;
    }
    return TRUE;
}

// --- folder searches
bool Matches(const std::u16string& pattern, size_t p, const std::u16string& name, size_t n)
{
    // Matching ignores ASCII case. '*' matches any run and '?' matches one unit.
    while (p < pattern.size()) {
        char16_t c = pattern[p];
        if (c == u'*') {
            // Each possible length for the '*' run is tried, from empty to the rest of the name,
            // by matching the remaining pattern from there.
            for (size_t k = n; k <= name.size(); ++k)
                if (Matches(pattern, p + 1, name, k))
                    return true;
            return false;
        }
        // Once the name is used up, the rest of the pattern matches only if it is ".*" or ".". For
        // example, "readme.*" and "readme." both match "readme".
        if (n >= name.size())
            return pattern.compare(p, std::u16string::npos, u".*") == 0 || pattern.compare(p, std::u16string::npos, u".") == 0;
        // Only units below 128 are folded, so other letters must match exactly.
        auto lower = [](char16_t x) { return x < 128 ? char16_t(std::tolower(int(x))) : x; };
        if (c != u'?' && lower(c) != lower(name[n]))
            return false;
        ++p;
        ++n;
    }
    // The pattern is used up, so it matches only if the name is used up as well.
    return n == name.size();
}

// Name and stat are captured when the search runs. Later changes on disk are not seen by
// FindNextFile.
struct FoundEntry {
    std::u16string name;
    struct stat st;
};

// Holds the whole sorted result. next is the index of the entry handed out next, shared by
// FindFirst and FindNext.
struct FindObject : hxt::kernel::Object {
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

template <typename Data>
void FillFound(const FoundEntry& e, Data* data, bool ansi)
{
    // Zeroing first leaves the unset fields empty and keeps the name's last unit zero, because at
    // most MAX_PATH - 1 units are copied.
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesOf(e.st);
    // st_ctim is the host's status-change time, and it is reported as the creation time.
    data->ftCreationTime = ToFileTime(e.st.st_ctim);
    data->ftLastAccessTime = ToFileTime(e.st.st_atim);
    data->ftLastWriteTime = ToFileTime(e.st.st_mtim);
    // Directories report a size of 0.
    uint64_t size = S_ISDIR(e.st.st_mode) ? 0 : uint64_t(e.st.st_size);
    data->nFileSizeHigh = DWORD(size >> 32);
    data->nFileSizeLow = DWORD(size);
    // The character width selects the branch. The A structure gets the name converted to the code
    // page, the W structure gets the UTF-16 name, and both are cut to MAX_PATH - 1 units.
    if constexpr (sizeof(data->cFileName[0]) == 1) {
        (void)ansi;
        std::string text = hxt::Utf16ToCodePage(e.name);
        std::strncpy(data->cFileName, text.c_str(), MAX_PATH - 1);
    } else {
        std::copy_n(e.name.begin(), std::min<size_t>(e.name.size(), MAX_PATH - 1), data->cFileName);
    }
}

std::shared_ptr<FindObject> Search(const std::u16string& pattern)
{
    // Splits at the last slash of either kind. "C:\dir\*.txt" gives folder "C:\dir\" and spec
    // "*.txt". With no slash the folder is ".".
    size_t cut = pattern.find_last_of(u"\\/");
    std::u16string folder = cut == std::u16string::npos ? u"." : pattern.substr(0, cut + 1);
    std::u16string spec = cut == std::u16string::npos ? pattern : pattern.substr(cut + 1);
    // An "x" is appended so that HostOf maps a file name inside the folder. Cutting at the last
    // '/' afterwards leaves the host folder, even when the folder ends with a separator.
    std::string host = HostOf(folder + u"x");
    // A pattern ending in a slash has an empty spec and is an invalid name.
    if (host.empty() || spec.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    host.resize(host.rfind('/'));
    std::error_code ec;
    // directory_iterator never yields "." or "..", so these are never reported.
    std::filesystem::directory_iterator it(host, ec), end;
    if (ec) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    auto find = std::make_shared<FindObject>();
    for (; it != end; it.increment(ec)) {
        std::u16string name = hxt::Utf8ToUtf16(it->path().filename().string());
        struct stat st {};
        // Entries whose stat fails are skipped.
        if (Matches(spec, 0, name, 0) && stat(it->path().c_str(), &st) == 0)
            find->entries.push_back({name, st});
    }
    // Entries are sorted by UTF-16 unit, so the order is case-sensitive although matching is not:
    // "B" comes before "a".
    std::sort(find->entries.begin(), find->entries.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    // An empty result fails here, so every FindObject that is returned holds at least one entry.
    // FindFirst relies on that.
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return find;
}

template <typename Data>
HANDLE FindFirst(const std::u16string& pattern, Data* data)
{
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<FindObject> find = Search(pattern);
    if (!find)
        return INVALID_HANDLE_VALUE;
    // FindFirstFile itself returns the first entry, so the next FindNextFile call starts at index
    // 1.
    FillFound(find->entries[find->next++], data, true);
    return hxt::kernel::AddHandle(find);
}

template <typename Data>
BOOL FindNext(HANDLE handle, Data* data)
{
    auto find = hxt::kernel::Get<FindObject>(handle);
    // A handle that does not resolve to a FindObject gives ERROR_INVALID_HANDLE. A null data
    // pointer gives ERROR_INVALID_PARAMETER.
    if (!find || !data) {
        SetLastError(!find ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Once the list is used up, every further call returns ERROR_NO_MORE_FILES.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    FillFound(find->entries[find->next++], data, true);
    return TRUE;
}

// --- drive sizes
struct DriveSpace {
    // Both sizes are in bytes.
    ULONGLONG free;
    ULONGLONG total;
};
// Guards g_drives, which tests change through SetDriveSpace while the drive calls read it.
std::mutex g_driveLock;
// Holds sizes set by tests, keyed by upper-case letter. A letter without an entry is measured on
// the host.
std::map<char, DriveSpace> g_drives;

BOOL DriveSizes(const std::u16string& root, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree)
{
    // An empty root means drive C. Only the letter and an optional colon are checked, so
    // "d:\anything" and "D" both select D.
    char16_t letter = root.empty() ? u'C' : root[0];
    if (letter >= u'a' && letter <= u'z')
        letter = char16_t(letter - u'a' + u'A');
    if (letter < u'A' || letter > u'Z' || (root.size() > 1 && root[1] != u':')) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The entry is copied under the lock, so statvfs below runs without holding it.
    DriveSpace space{};
    {
        std::lock_guard hold(g_driveLock);
        auto it = g_drives.find(char(letter));
        if (it != g_drives.end())
            space = it->second;
    }
    // A total of zero means no test value is set, so the host folder the drive maps to is
    // measured.
    if (!space.total) {
        // The same "x" trick as in Search: map a file inside the drive, then cut at the last '/'.
        std::u16string drive = std::u16string(1, letter) + u":\\x";
        std::string host = HostOf(drive);
        host.resize(host.rfind('/'));
        hxt::sandbox::MakeParents(host + "/x");
        struct statvfs vs {};
        if (host.empty() || statvfs(host.c_str(), &vs) != 0) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        // Free space is the blocks available to unprivileged users times the fragment size. For
        // example, 1,000 blocks of 4096 bytes give 4,096,000.
        space = {ULONGLONG(vs.f_bavail) * vs.f_frsize, ULONGLONG(vs.f_blocks) * vs.f_frsize};
    }
    // The same free figure is given for both the caller's share and the drive's total free space.
    if (freeToCaller)
        *freeToCaller = space.free;
    if (total)
        *total = space.total;
    if (totalFree)
        *totalFree = space.free;
    return TRUE;
}

}  // namespace

namespace hxt::test {

// A total of 0 removes the override. Letters are folded to upper case, so 'c' and 'C' share an
// entry. The free size is stored as given.
void SetDriveSpace(char drive, unsigned long long freeBytes, unsigned long long totalBytes)
{
    std::lock_guard hold(g_driveLock);
    char letter = char(std::toupper(static_cast<unsigned char>(drive)));
    if (totalBytes == 0)
        g_drives.erase(letter);
    else
        g_drives[letter] = {freeBytes, totalBytes};
}

size_t RestartSystem()
{
    // The list is cleared before the replay, so a pair that fails is dropped rather than kept for
    // a later start. The result is the number of pairs that succeeded.
    std::vector<std::u16string> items = PendingMoves();
    StorePendingMoves({});
    size_t done = 0;
    // The i + 1 bound skips a trailing source that has no target.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        std::string from = HostOf(items[i]);
        std::u16string target = items[i + 1];
        bool replace = !target.empty() && target[0] == u'!';
        if (replace)
            target = target.substr(1);
        // Deletions call unlink directly, without MoveNow's injected-failure and in-use checks.
        bool ok = target.empty() ? unlink(from.c_str()) == 0
                                 : MoveNow(from, HostOf(target), replace ? MOVEFILE_REPLACE_EXISTING : 0) != FALSE;
        done += ok ? 1 : 0;
    }
    return done;
}

}  // namespace hxt::test

extern "C" {

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags)
{
    // A null target is accepted only with MOVEFILE_DELAY_UNTIL_REBOOT, where it records a
    // deletion.
    if (!existing || (!target && !(flags & MOVEFILE_DELAY_UNTIL_REBOOT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string to = target ? std::u16string(target) : std::u16string();
    return Move(existing, target ? &to : nullptr, flags);
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags)
{
    if (!existing || (!target && !(flags & MOVEFILE_DELAY_UNTIL_REBOOT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Whether the pointer is null decides deletion, not whether the text is empty. An empty but
    // non-null target goes to HostOf and fails as an invalid name.
    std::u16string to = Wide(target);
    return Move(Wide(existing), target ? &to : nullptr, flags);
}

// MOVEFILE_REPLACE_EXISTING is not passed, so these forms fail when the target exists.
BOOL MoveFileA(LPCSTR existing, LPCSTR target) { return MoveFileExA(existing, target, MOVEFILE_COPY_ALLOWED); }
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) { return MoveFileExW(existing, target, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists)
{
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Copy(Wide(existing), Wide(target), failIfExists);
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists)
{
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Copy(existing, target, failIfExists);
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    std::string host = path ? HostOf(path) : std::string();
    struct stat st {};
    if (host.empty() || stat(host.c_str(), &st) != 0) {
        SetLastError(host.empty() ? ERROR_INVALID_NAME : ErrorOf(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    if (!pattern) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return FindFirst(Wide(pattern), data);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (!pattern) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return FindFirst(pattern, data);
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) { return FindNext(find, data); }
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return FindNext(find, data); }

BOOL FindClose(HANDLE find)
{
    // The handle's kind is checked first, so FindClose refuses handles that are not searches.
    if (!hxt::kernel::Get<FindObject>(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return hxt::kernel::RemoveHandle(find);
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    IO_STATUS_BLOCK io{};
    FILE_BASIC_INFORMATION info{};
    NTSTATUS s = ZwQueryInformationFile(file, &io, &info, sizeof info, FileBasicInformation);
    if (!NT_SUCCESS(s)) {
        SetLastError(hxt::kernel::ErrorFromStatus(s));
        return FALSE;
    }
    // The kernel's 100 ns counts are split into FILETIME halves unchanged. A null output pointer
    // is skipped.
    auto put = [](LPFILETIME out, const LARGE_INTEGER& v) {
        if (out)
            *out = {DWORD(uint64_t(v.QuadPart)), DWORD(uint64_t(v.QuadPart) >> 32)};
    };
    put(creation, info.CreationTime);
    put(lastAccess, info.LastAccessTime);
    put(lastWrite, info.LastWriteTime);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    IO_STATUS_BLOCK io{};
    FILE_BASIC_INFORMATION info{};  // zero leaves a time as it is
    auto take = [](const FILETIME* in, LARGE_INTEGER& v) {
        if (in)
            v.QuadPart = LONGLONG((uint64_t(in->dwHighDateTime) << 32) | in->dwLowDateTime);
    };
    take(creation, info.CreationTime);
    take(lastAccess, info.LastAccessTime);
    take(lastWrite, info.LastWriteTime);
    // ChangeTime and FileAttributes are left at zero as well.
    NTSTATUS s = ZwSetInformationFile(file, &io, &info, sizeof info, FileBasicInformation);
    if (!NT_SUCCESS(s)) {
        SetLastError(hxt::kernel::ErrorFromStatus(s));
        return FALSE;
    }
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    // The values are compared as unsigned 64-bit counts, so {low 0xFFFFFFFF, high 0} is earlier
    // than {low 0, high 1}.
    uint64_t x = (uint64_t(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    uint64_t y = (uint64_t(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}

BOOL GetDiskFreeSpaceExA(LPCSTR root, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree)
{
    return DriveSizes(Wide(root), freeToCaller, total, totalFree);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR root, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree)
{
    return DriveSizes(root ? std::u16string(root) : std::u16string(), freeToCaller, total, totalFree);
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters)
{
    ULONGLONG freeBytes = 0, totalBytes = 0;
    // The free figure used is the caller's share. totalFree is not requested.
    if (!DriveSizes(Wide(root), &freeBytes, &totalBytes, nullptr))
        return FALSE;
    // 4 KB clusters of 512-byte sectors; the counts stop at what a DWORD holds, as on
    // drives beyond 2 GB.
    const ULONGLONG cluster = 4096;
    if (sectorsPerCluster)
        *sectorsPerCluster = 8;
    if (bytesPerSector)
        *bytesPerSector = 512;
    if (freeClusters)
        *freeClusters = DWORD(std::min<ULONGLONG>(freeBytes / cluster, 0xFFFFFFFFu));
    if (totalClusters)
        *totalClusters = DWORD(std::min<ULONGLONG>(totalBytes / cluster, 0xFFFFFFFFu));
    return TRUE;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    char ansi[MAX_PATH] = {};
    // The ANSI path is fetched and widened. n is taken as its length without the terminator.
    DWORD n = GetTempPathA(sizeof ansi, ansi);
    std::u16string path = hxt::CodePageToUtf16(std::string(ansi, n));
    // If the buffer is null or too small, the size needed including the terminator is returned. On
    // success the length without it is returned.
    if (!buffer || size < path.size() + 1)
        return DWORD(path.size() + 1);
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return DWORD(path.size());
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name)
{
    if (!folder || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string f = hxt::Utf16ToCodePage(folder);
    std::string p = prefix ? hxt::Utf16ToCodePage(prefix) : std::string();
    char out[MAX_PATH] = {};
    // Delegates to the A call, keeping a null prefix null.
    UINT n = GetTempFileNameA(f.c_str(), prefix ? p.c_str() : nullptr, unique, out);
    if (n) {
        // name is written only on success and must have room for the widened name and its
        // terminator.
        std::u16string wide = hxt::CodePageToUtf16(out);
        wide.copy(name, wide.size());
        name[wide.size()] = 0;
    }
    return n;
}

}  // extern "C"
