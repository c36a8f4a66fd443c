// kernel32 file calls, built on the kernel's file services as the real ones are.
#include "win/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "object.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/ntfile.h"
#include "win/sandbox.h"

namespace hxt::kernel {

// Maps kernel statuses to Win32 errors; any status not listed becomes ERROR_INVALID_PARAMETER.
DWORD ErrorFromStatus(NTSTATUS s)
{
    switch (static_cast<uint32_t>(s)) {
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_NO_SUCH_FILE: return ERROR_FILE_NOT_FOUND;
    case STATUS_OBJECT_PATH_NOT_FOUND:
    case STATUS_NOT_A_DIRECTORY: return ERROR_PATH_NOT_FOUND;
    case STATUS_ACCESS_DENIED:
    case STATUS_FILE_IS_A_DIRECTORY: return ERROR_ACCESS_DENIED;
    case STATUS_INVALID_HANDLE: return ERROR_INVALID_HANDLE;
    case STATUS_OBJECT_NAME_COLLISION: return ERROR_FILE_EXISTS;
    case STATUS_SHARING_VIOLATION: return ERROR_SHARING_VIOLATION;
    case STATUS_DISK_FULL: return ERROR_DISK_FULL;
    case STATUS_INSUFFICIENT_RESOURCES: return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_OBJECT_NAME_INVALID: return ERROR_INVALID_NAME;
    case STATUS_END_OF_FILE: return ERROR_HANDLE_EOF;
    case STATUS_DIRECTORY_NOT_EMPTY: return ERROR_DIR_NOT_EMPTY;
    default: return ERROR_INVALID_PARAMETER;
    }
}

}  // namespace hxt::kernel

namespace {

using hxt::kernel::ErrorFromStatus;

// The kernel name of an ANSI path: "\??\" + the path; "" for UNC and device paths.
std::u16string KernelName(LPCSTR path)
{
    // NULL or empty gives "", which OpenKernel reports as ERROR_INVALID_NAME.
    if (!path || !*path)
        return u"";
    std::string p = path;
    if (p.rfind("\\\\?\\", 0) == 0)
        p = p.substr(4);
    else if (p.rfind("\\\\", 0) == 0 || p.rfind("//", 0) == 0 || p.rfind("\\??\\", 0) == 0)
        return u"";
    return u"\\??\\" + hxt::CodePageToUtf16(p);
}

// Opens an ANSI path through the kernel; INVALID_HANDLE_VALUE with the last error set.
HANDLE OpenKernel(LPCSTR path, ACCESS_MASK access, ULONG disposition, ULONG options)
{
    std::u16string name = KernelName(path);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING us;
    RtlInitUnicodeString(&us, name.c_str());
    OBJECT_ATTRIBUTES oa;
    // Names are matched case-insensitively, as Windows paths are.
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    // SYNCHRONIZE with FILE_SYNCHRONOUS_IO_NONALERT makes I/O on the handle synchronous with a
    // kept file position, which Seek, ReadFile and WriteFile use. Read and write sharing is always
    // granted and attributes are always normal, whatever the caller asked.
    NTSTATUS s = ZwCreateFile(&h, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT,
                              nullptr, 0);
    if (!NT_SUCCESS(s)) {
        SetLastError(ErrorFromStatus(s));
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

HANDLE Open(LPCSTR path, ACCESS_MASK access, ULONG disposition, ULONG options)
{
    // Refuses directories; GetFileAttributesA calls OpenKernel directly so that it can open
    // folders too.
    return OpenKernel(path, access, disposition, options | FILE_NON_DIRECTORY_FILE);
}

// _l* handles are small numbers standing for kernel handles.
std::mutex& SlotLock()
{
    // Like Slots, allocated once and never deleted, so _l* calls keep working during static
    // destruction.
    static std::mutex* m = new std::mutex;
    return *m;
}

std::vector<HANDLE>& Slots()
{
    static auto* v = new std::vector<HANDLE>;
    return *v;
}

// HFILE n lives in slot n-1, and the lowest freed slot is reused first: slots {h1, null, h3} hand
// out HFILE 2. A failed open returns HFILE_ERROR without taking a slot.
HFILE AddSlot(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return HFILE_ERROR;
    std::lock_guard g(SlotLock());
    auto& slots = Slots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i]) {
            slots[i] = h;
            return HFILE(i + 1);
        }
    slots.push_back(h);
    return HFILE(slots.size());
}

HANDLE SlotHandle(HFILE file)
{
    std::lock_guard g(SlotLock());
    auto& slots = Slots();
    // 0, negatives, numbers past the table and freed slots all give nullptr.
    return file >= 1 && size_t(file) <= slots.size() ? slots[size_t(file) - 1] : nullptr;
}

LONGLONG Seek(HANDLE file, LONGLONG distance, DWORD method)
{
    IO_STATUS_BLOCK io{};
    LONGLONG base = 0;
    // The new position is the base (0, the current position or the end of file) plus distance.
    if (method == FILE_CURRENT) {
        FILE_POSITION_INFORMATION pos{};
        NTSTATUS s = ZwQueryInformationFile(file, &io, &pos, sizeof pos, FilePositionInformation);
        if (!NT_SUCCESS(s)) {
            SetLastError(ErrorFromStatus(s));
            return -1;
        }
        base = pos.CurrentByteOffset.QuadPart;
    } else if (method == FILE_END) {
        FILE_STANDARD_INFORMATION st{};
        NTSTATUS s = ZwQueryInformationFile(file, &io, &st, sizeof st, FileStandardInformation);
        if (!NT_SUCCESS(s)) {
            SetLastError(ErrorFromStatus(s));
            return -1;
        }
        base = st.EndOfFile.QuadPart;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    FILE_POSITION_INFORMATION to{};
    to.CurrentByteOffset.QuadPart = base + distance;
    // A negative target is refused before the kernel sees it, e.g. FILE_CURRENT at 10 with -20.
    if (to.CurrentByteOffset.QuadPart < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return -1;
    }
    NTSTATUS s = ZwSetInformationFile(file, &io, &to, sizeof to, FilePositionInformation);
    if (!NT_SUCCESS(s)) {
        SetLastError(ErrorFromStatus(s));
        return -1;
    }
    // The new absolute position; -1 on any failure, with the last error set.
    return to.CurrentByteOffset.QuadPart;
}

}  // namespace

extern "C" {

HFILE _lopen(LPCSTR path, int mode)
{
    // The low two bits of mode pick the access (0 read, 1 write, 2 both); 3 is refused and higher
    // bits are ignored.
    static const ACCESS_MASK kAccess[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    int rw = mode & 3;
    if (rw > 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HFILE_ERROR;
    }
    return AddSlot(Open(path, kAccess[rw], FILE_OPEN, 0));
}

HFILE _lcreat(LPCSTR path, int)
{
    // The attribute argument is ignored; an existing file is truncated to zero.
    return AddSlot(Open(path, GENERIC_READ | GENERIC_WRITE, FILE_OVERWRITE_IF, 0));
}

UINT _lread(HFILE file, LPVOID buffer, UINT bytes)
{
    DWORD got = 0;
    HANDLE h = SlotHandle(file);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return UINT(HFILE_ERROR);
    }
    // At end of file this returns 0, because ReadFile succeeds there.
    return ReadFile(h, buffer, bytes, &got, nullptr) ? got : UINT(HFILE_ERROR);
}

UINT _lwrite(HFILE file, LPCSTR buffer, UINT bytes)
{
    DWORD put = 0;
    HANDLE h = SlotHandle(file);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return UINT(HFILE_ERROR);
    }
    // A short write on a full disk reports the bytes that reached the file.
    return WriteFile(h, buffer, bytes, &put, nullptr) || put ? put : UINT(HFILE_ERROR);
}

LONG _llseek(HFILE file, LONG offset, int origin)
{
    HANDLE h = SlotHandle(file);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return HFILE_ERROR;
    }
    LONGLONG pos = Seek(h, offset, DWORD(origin));
    // A position beyond LONG range gives HFILE_ERROR even though the seek itself was made.
    return pos < 0 || pos > 0x7FFFFFFF ? HFILE_ERROR : LONG(pos);
}

HFILE _lclose(HFILE file)
{
    HANDLE h;
    {
        std::lock_guard g(SlotLock());
        auto& slots = Slots();
        // The slot is cleared under the lock before the close, so a second _lclose of the same
        // number fails with ERROR_INVALID_HANDLE and the number may be handed out again at once.
        if (file < 1 || size_t(file) > slots.size() || !slots[size_t(file) - 1]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return HFILE_ERROR;
        }
        h = slots[size_t(file) - 1];
        slots[size_t(file) - 1] = nullptr;
    }
    return CloseHandle(h) ? 0 : HFILE_ERROR;
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD flags, HANDLE)
{
    ULONG nt;
    switch (disposition) {
    case CREATE_NEW: nt = FILE_CREATE; break;
    case CREATE_ALWAYS: nt = FILE_OVERWRITE_IF; break;
    case OPEN_EXISTING: nt = FILE_OPEN; break;
    case OPEN_ALWAYS: nt = FILE_OPEN_IF; break;
    case TRUNCATE_EXISTING: nt = FILE_OVERWRITE; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // Of the flags only FILE_FLAG_DELETE_ON_CLOSE is honoured; share mode, security attributes and
    // template are ignored.
    ULONG options = (flags & FILE_FLAG_DELETE_ON_CLOSE) ? FILE_DELETE_ON_CLOSE : 0;
    return Open(path, access, nt, options);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, void*)
{
    IO_STATUS_BLOCK io{};
    NTSTATUS s = ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, bytes, nullptr, nullptr);
    // *read receives whatever count the kernel reported, even on failure.
    if (read)
        *read = DWORD(io.Information);
    if (static_cast<uint32_t>(s) == STATUS_END_OF_FILE)
        return TRUE;  // reading at the end succeeds with 0 bytes
    if (!NT_SUCCESS(s)) {
        SetLastError(ErrorFromStatus(s));
        return FALSE;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, void*)
{
    IO_STATUS_BLOCK io{};
    NTSTATUS s = ZwWriteFile(file, nullptr, nullptr, nullptr, &io, buffer, bytes, nullptr, nullptr);
    if (written)
        *written = DWORD(io.Information);
    if (!NT_SUCCESS(s)) {
        SetLastError(ErrorFromStatus(s));
        return FALSE;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method)
{
    // With distanceHigh the halves form one signed 64-bit distance, the low half unsigned (high 1,
    // low 0 is 4 GB); without it distance is sign-extended, so -1 moves back one byte.
    LONGLONG d = distanceHigh ? (LONGLONG(*distanceHigh) << 32) | DWORD(distance) : distance;
    LONGLONG pos = Seek(file, d, method);
    if (pos < 0)
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh)
        *distanceHigh = LONG(pos >> 32);
    // Clearing the last error lets a caller tell a real position 0xFFFFFFFF from
    // INVALID_SET_FILE_POINTER.
    SetLastError(ERROR_SUCCESS);
    return DWORD(pos);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    IO_STATUS_BLOCK io{};
    FILE_STANDARD_INFORMATION st{};
    NTSTATUS s = ZwQueryInformationFile(file, &io, &st, sizeof st, FileStandardInformation);
    if (!NT_SUCCESS(s)) {
        SetLastError(ErrorFromStatus(s));
        // On failure sizeHigh is left untouched.
        return 0xFFFFFFFFu;
    }
    if (sizeHigh)
        *sizeHigh = DWORD(st.EndOfFile.QuadPart >> 32);
    return DWORD(st.EndOfFile.QuadPart);
}

BOOL DeleteFileA(LPCSTR path)
{
    // The file goes when its handle is closed; the close reports whether it went.
    HANDLE h = Open(path, DELETE, FILE_OPEN, FILE_DELETE_ON_CLOSE);
    return h != INVALID_HANDLE_VALUE && CloseHandle(h);
}

DWORD GetFileAttributesA(LPCSTR path)
{
    HANDLE h = OpenKernel(path, FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
    if (h == INVALID_HANDLE_VALUE)
        return INVALID_FILE_ATTRIBUTES;
    IO_STATUS_BLOCK io{};
    FILE_STANDARD_INFORMATION st{};
    // The status is not checked: a failed query leaves st zeroed, so the path reads as a normal
    // file.
    ZwQueryInformationFile(h, &io, &st, sizeof st, FileStandardInformation);
    ZwClose(h);
    // Only two answers exist here: directory or normal.
    return st.Directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    static const char kTemp[] = "C:\\WINDOWS\\TEMP\\";
    DWORD len = DWORD(sizeof kTemp - 1);
    // Asks the sandbox to make the parents of a name inside the temp folder, so the folder
    // returned can be used at once.
    hxt::sandbox::MakeParents(hxt::sandbox::MapPath(std::string(kTemp) + "x"));
    // NULL or too small: returns the size with the NUL (17) and writes nothing; otherwise returns
    // the length without it (16).
    if (!buffer || size < len + 1)
        return len + 1;
    std::memcpy(buffer, kTemp, len + 1);
    return len;
}

UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name)
{
    if (!folder || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string base = folder;
    // A backslash is added only when missing; an empty folder leaves the name relative.
    if (!base.empty() && base.back() != '\\')
        base += '\\';
    if (prefix)
        base.append(prefix, strnlen(prefix, 3));
    auto make = [&](UINT n) {
        char hex[16];
        // The number's low 16 bits in unpadded hex: folder "C:\T", prefix "abc" and 0x1A2B give
        // "C:\T\abc1A2B.TMP".
        std::snprintf(hex, sizeof hex, "%X.TMP", n & 0xFFFF);
        return base + hex;
    };
    // With a caller's number the name is only built: no file is created and no check is made that
    // it is free.
    if (unique) {
        std::string full = make(unique);
        // MAX_PATH counts the terminator, so the name must be shorter than it.
        if (full.size() >= MAX_PATH) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        std::memcpy(name, full.c_str(), full.size() + 1);
        return unique & 0xFFFF;
    }
    // Starts from the tick count, made odd so it is never 0.
    UINT start = (GetTickCount() & 0xFFFF) | 1;
    for (UINT i = 0; i < 0x10000; ++i) {
        // After wrapping, 0 is replaced by 1, since 0 is not a valid number here.
        UINT n = ((start + i) & 0xFFFF) ? (start + i) & 0xFFFF : 1;
        std::string full = make(n);
        if (full.size() >= MAX_PATH) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        // FILE_CREATE fails on a taken name; success leaves an empty file behind that holds the
        // name.
        HANDLE h = Open(full.c_str(), GENERIC_WRITE, FILE_CREATE, 0);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            std::memcpy(name, full.c_str(), full.size() + 1);
            return n;
        }
        // Any error other than an existing file ends the search, returning 0 with that error set.
        if (GetLastError() != ERROR_FILE_EXISTS)
            return 0;
    }
    // Every one of the 65536 tries found its name taken.
    return 0;
}

}  // extern "C"
