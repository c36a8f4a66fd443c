// The kernel's file services over host files in the sandbox.
#include "win/ntfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include "file_control.h"
#include "object.h"
#include "win/sandbox.h"

namespace {

// An open file or folder; closed (and deleted when asked) when its handle and every call
// still using it are done.
struct NtFile : hxt::kernel::Object {
    // Stays -1 until an open succeeds; the destructor closes it.
    int fd = -1;
    // The mapped host path; a rename updates it so a later delete on close removes the new name.
    std::string host;
    bool directory = false;
    bool canRead = false;
    bool canWrite = false;
    // Set by FILE_DELETE_ON_CLOSE or by FileDispositionInformation, which can also clear it.
    bool deleteOnClose = false;
    // Set only after a successful open, so the NtFile dropped by a failed ZwCreateFile never
    // deletes a file that already existed.
    bool opened = false;
    // The deletion asked for, done once: when the handle is closed, or at the latest when
    // the last call using the file is done.
    NTSTATUS Closing() override;
    ~NtFile() override
    {
        // When the handle's close has already run Closing, the flag is cleared and this does
        // nothing; the status is dropped here.
        Closing();
        if (fd >= 0)
            close(fd);
    }
};

// Bytes that all writes together may still write; -1 means no limit.
std::atomic<long long> g_writeBudget{-1};

constexpr int64_t kEpochDifference = 116444736000000000;  // 1601 to 1970 in 100 ns

// Example: tv_sec 1 and tv_nsec 500 give 10000005 plus the epoch difference.
LONGLONG ToNtTime(const timespec& t) { return LONGLONG(t.tv_sec) * 10000000 + t.tv_nsec / 100 + kEpochDifference; }

// 0 (and -1) leave the time as it is.
timespec FromNtTime(LONGLONG v)
{
    if (v == 0 || v == -1)
        return {0, UTIME_OMIT};
    // Times before 1970 clamp to 1970. Example: the epoch difference plus 15000000 gives {1,
    // 500000000}.
    v = v > kEpochDifference ? v - kEpochDifference : 0;
    return {time_t(v / 10000000), long(v % 10000000) * 100};
}

std::shared_ptr<NtFile> Lookup(HANDLE h) { return hxt::kernel::Get<NtFile>(h); }

NTSTATUS Status(uint32_t code) { return static_cast<NTSTATUS>(code); }

// The status block is optional; the same status is returned either way.
NTSTATUS Finish(PIO_STATUS_BLOCK io, uint32_t code, ULONG_PTR information)
{
    if (io) {
        io->Status = Status(code);
        io->Information = information;
    }
    return Status(code);
}

NTSTATUS FromErrno(int err)
{
    switch (err) {
    case ENOTEMPTY: return Status(STATUS_DIRECTORY_NOT_EMPTY);
    case ENOENT: return Status(STATUS_OBJECT_NAME_NOT_FOUND);
    case ENOTDIR: return Status(STATUS_OBJECT_PATH_NOT_FOUND);
    case EEXIST: return Status(STATUS_OBJECT_NAME_COLLISION);
    case EACCES:
    case EPERM:
    case EROFS: return Status(STATUS_ACCESS_DENIED);
    case EISDIR: return Status(STATUS_FILE_IS_A_DIRECTORY);
    case ENOSPC:
    case EFBIG: return Status(STATUS_DISK_FULL);
    case ENOMEM: return Status(STATUS_INSUFFICIENT_RESOURCES);
    case ENAMETOOLONG: return Status(STATUS_OBJECT_NAME_INVALID);
    // Any error not listed maps to STATUS_UNSUCCESSFUL.
    default: return Status(STATUS_UNSUCCESSFUL);
    }
}

NTSTATUS NtFile::Closing()
{
    if (!opened || !deleteOnClose)
        return Status(STATUS_SUCCESS);
    // Cleared before the attempt, so the destructor never retries a deletion that failed or was
    // refused.
    deleteOnClose = false;
    if (hxt::sandbox::FileStepFails())
        return Status(STATUS_ACCESS_DENIED);
    if ((directory ? rmdir(host.c_str()) : unlink(host.c_str())) != 0)
        return FromErrno(errno);
    return Status(STATUS_SUCCESS);
}

// Maps a "\??\" name into the sandbox; "" for names outside the DOS device namespace.
std::string HostName(const UNICODE_STRING* name)
{
    // Length is in bytes, so an odd length cannot hold whole UTF-16 units.
    if (!name || !name->Buffer || name->Length % 2)
        return "";
    std::u16string path(name->Buffer, name->Length / 2);
    static const std::u16string kPrefixes[] = {u"\\??\\", u"\\DosDevices\\"};
    bool prefixed = false;
    for (const auto& p : kPrefixes)
        prefixed = prefixed || path.compare(0, p.size(), p) == 0;
    // An embedded NUL would cut the host path short, so such names are refused.
    if (!prefixed || path.find(u'\0') != std::u16string::npos)
        return "";
    return hxt::sandbox::MapPath(path);
}

// The drive folder of a mapped path always exists, as a volume's root does.
void EnsureDrive(const std::string& host)
{
    const std::string& root = hxt::sandbox::Root();
    // Example: with a root of "/sb", a host of "/sb/c/x" creates "/sb/c"; when the folder already
    // exists, the failing mkdir changes nothing.
    if (host.size() > root.size() + 2 && host.compare(0, root.size(), root) == 0)
        mkdir(host.substr(0, root.size() + 2).c_str(), 0777);
}

bool ParentExists(const std::string& host)
{
    // A path without a slash has no parent to check.
    size_t slash = host.rfind('/');
    if (slash == std::string::npos)
        return true;
    struct stat st {};
    return stat(host.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

NTSTATUS OpenDirectory(NtFile& f, bool exists, ULONG disposition, ULONG_PTR& info)
{
    if (!exists) {
        // Only FILE_CREATE and FILE_OPEN_IF create a missing folder.
        if (disposition != FILE_CREATE && disposition != FILE_OPEN_IF)
            return Status(STATUS_OBJECT_NAME_NOT_FOUND);
        if (mkdir(f.host.c_str(), 0777) != 0)
            return FromErrno(errno);
        info = FILE_CREATED;
    } else {
        if (disposition == FILE_CREATE)
            return Status(STATUS_OBJECT_NAME_COLLISION);
        // Superseding or overwriting a folder is refused.
        if (disposition != FILE_OPEN && disposition != FILE_OPEN_IF)
            return Status(STATUS_INVALID_PARAMETER);
        info = FILE_OPENED;
    }
    // A read-only folder descriptor lets fstat and futimens work through the handle.
    f.fd = open(f.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return f.fd < 0 ? FromErrno(errno) : Status(STATUS_SUCCESS);
}

NTSTATUS OpenFile(NtFile& f, bool exists, ULONG disposition, ULONG_PTR& info)
{
    int flags = O_CLOEXEC;
    // Without read or write access the file opens read-only.
    flags |= f.canRead && f.canWrite ? O_RDWR : f.canWrite ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case FILE_SUPERSEDE:
        flags |= O_CREAT | O_TRUNC;
        info = exists ? FILE_SUPERSEDED : FILE_CREATED;
        break;
    case FILE_OPEN:
        if (!exists)
            return Status(STATUS_OBJECT_NAME_NOT_FOUND);
        info = FILE_OPENED;
        break;
    case FILE_CREATE:
        flags |= O_CREAT | O_EXCL;
        info = FILE_CREATED;
        break;
    case FILE_OPEN_IF:
        flags |= O_CREAT;
        info = exists ? FILE_OPENED : FILE_CREATED;
        break;
    case FILE_OVERWRITE:
        if (!exists)
            return Status(STATUS_OBJECT_NAME_NOT_FOUND);
        flags |= O_TRUNC;
        info = FILE_OVERWRITTEN;
        break;
    case FILE_OVERWRITE_IF:
        flags |= O_CREAT | O_TRUNC;
        info = exists ? FILE_OVERWRITTEN : FILE_CREATED;
        break;
    default:
        return Status(STATUS_INVALID_PARAMETER);
    }
    // Truncation needs a writable descriptor even without write access. canWrite stays false, so
    // writes through the handle are still refused. Example: read-only access with
    // FILE_OVERWRITE_IF opens O_RDWR.
    if ((flags & O_TRUNC) && !f.canWrite)
        flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | (f.canRead ? O_RDWR : O_WRONLY);
    f.fd = open(f.host.c_str(), flags, 0666);  // the user's umask gives the mode
    return f.fd < 0 ? FromErrno(errno) : Status(STATUS_SUCCESS);
}

// The open file behind a handle; NULL, with the status to return in *rc, for a bad handle
// or bad arguments.
std::shared_ptr<NtFile> FileFor(HANDLE handle, PIO_STATUS_BLOCK status, bool argumentsOk, NTSTATUS* rc)
{
    // A handle of another kind fails the cast in Get and counts as invalid.
    std::shared_ptr<NtFile> f = Lookup(handle);
    if (!f)
        *rc = Finish(status, STATUS_INVALID_HANDLE, 0);
    else if (!argumentsOk)
        *rc = Finish(status, STATUS_INVALID_PARAMETER, 0);
    // rc is written only when nullptr is returned.
    return f && argumentsOk ? f : nullptr;
}

// A file's data handle: not a folder and opened with the access a read or write needs.
std::shared_ptr<NtFile> DataFileFor(HANDLE handle, PIO_STATUS_BLOCK status, bool write, bool argumentsOk,
                                    NTSTATUS* rc)
{
    // The handle is checked first, so a bad handle is reported ahead of bad arguments.
    std::shared_ptr<NtFile> f = FileFor(handle, status, true, rc);
    if (!f)
        return nullptr;
    if (f->directory || !argumentsOk)
        *rc = Finish(status, STATUS_INVALID_PARAMETER, 0);
    else if (!(write ? f->canWrite : f->canRead))
        *rc = Finish(status, STATUS_ACCESS_DENIED, 0);
    else
        return f;
    return nullptr;
}

// An information record of the caller's buffer; NULL when the buffer is too short for it.
template <class T>
T* InfoAs(PVOID information, ULONG length)
{
    // Only a minimum size is checked; longer buffers are accepted.
    return length >= sizeof(T) ? static_cast<T*>(information) : nullptr;
}

NTSTATUS LengthMismatch(PIO_STATUS_BLOCK status) { return Finish(status, STATUS_INFO_LENGTH_MISMATCH, 0); }

// Moves to the offset given with a read or write, else stays at the current position.
bool SeekFor(const NtFile& f, PLARGE_INTEGER offset)
{
    // A negative offset fails; no offset keeps the current position.
    return !offset || (offset->QuadPart >= 0 && lseek(f.fd, offset->QuadPart, SEEK_SET) >= 0);
}

// Bytes the write budget lets through (all of length when there is no limit).
size_t TakeWriteBudget(size_t length)
{
    long long budget = g_writeBudget.load();
    while (budget >= 0) {
        long long take = budget < static_cast<long long>(length) ? budget : static_cast<long long>(length);
        // On a lost race compare_exchange_weak reloads budget and the loop tries again. Example: a
        // budget of 100 and a length of 150 take 100 and leave 0, and every later write then gets
        // 0.
        if (g_writeBudget.compare_exchange_weak(budget, budget - take))
            return static_cast<size_t>(take);
    }
    return length;
}

}  // namespace

namespace hxt::test {
// Any negative value removes the limit.
void LimitFileWrites(long long bytes) { g_writeBudget.store(bytes < 0 ? -1 : bytes); }
}  // namespace hxt::test

extern "C" {

void RtlInitUnicodeString(PUNICODE_STRING destination, const WCHAR* source)
{
    size_t n = 0;
    if (source)
        while (source[n] && n < 0x7FFE)
            ++n;
    destination->Buffer = const_cast<PWSTR>(source);
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    destination->MaximumLength = source ? static_cast<USHORT>((n + 1) * sizeof(WCHAR)) : 0;
}

NTSTATUS ZwCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK status,
                      PLARGE_INTEGER, ULONG, ULONG, ULONG disposition, ULONG createOptions, PVOID, ULONG)
{
    // Names relative to a root directory handle are refused.
    if (!handle || !attributes || attributes->RootDirectory)
        return Finish(status, STATUS_INVALID_PARAMETER, 0);
    *handle = nullptr;
    auto f = std::make_shared<NtFile>();
    f->host = HostName(attributes->ObjectName);
    if (f->host.empty()) {
        return Finish(status, STATUS_OBJECT_NAME_INVALID, 0);
    }
    // Only data access rights count; other rights leave the handle without read or write.
    f->canRead = (access & (GENERIC_READ | FILE_READ_DATA)) != 0;
    f->canWrite = (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    f->deleteOnClose = (createOptions & FILE_DELETE_ON_CLOSE) != 0;
    // The drive folder is made before the parent check, so a name at a drive's top level finds its
    // parent.
    EnsureDrive(f->host);
    if (!ParentExists(f->host)) {
        return Finish(status, STATUS_OBJECT_PATH_NOT_FOUND, 0);
    }
    struct stat st {};
    bool exists = stat(f->host.c_str(), &st) == 0;
    bool isDir = exists && S_ISDIR(st.st_mode);
    // An existing file that the sandbox reports in use cannot be opened for writing or deletion.
    if (exists && !isDir && (f->canWrite || f->deleteOnClose || (access & DELETE)) && hxt::sandbox::InUse(f->host))
        return Finish(status, STATUS_SHARING_VIOLATION, 0);
    // True when the name is missing and the disposition is neither FILE_OPEN nor FILE_OVERWRITE,
    // so creation meets the injected failure just as writes and deletes do.
    bool creates = !exists && disposition != FILE_OPEN && disposition != FILE_OVERWRITE;
    if ((f->canWrite || f->deleteOnClose || (access & DELETE) || creates) && hxt::sandbox::FileStepFails())
        return Finish(status, STATUS_ACCESS_DENIED, 0);
    ULONG_PTR info = 0;
    NTSTATUS result;
    // A folder is opened when one is asked for, or when the name is an existing folder and a
    // non-folder was not demanded.
    if ((createOptions & FILE_DIRECTORY_FILE) || (isDir && !(createOptions & FILE_NON_DIRECTORY_FILE))) {
        if (exists && !isDir)
            result = Status(STATUS_NOT_A_DIRECTORY);
        else
            result = OpenDirectory(*f, exists, disposition, info);
        f->directory = true;
    } else if (isDir) {
        // An existing folder opened with FILE_NON_DIRECTORY_FILE.
        result = Status(STATUS_FILE_IS_A_DIRECTORY);
    } else {
        result = OpenFile(*f, exists, disposition, info);
    }
    if (!NT_SUCCESS(result)) {
        return Finish(status, static_cast<uint32_t>(result), 0);
    }
    // Only from here on may closing delete the file; the table holds the object until the handle
    // is closed.
    f->opened = true;
    *handle = hxt::kernel::AddHandle(f);
    return Finish(status, STATUS_SUCCESS, info);
}

NTSTATUS ZwReadFile(HANDLE handle, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK status, PVOID buffer,
                    ULONG length, PLARGE_INTEGER byteOffset, PULONG)
{
    NTSTATUS rc = 0;
    // A null buffer is allowed only with a zero length.
    auto f = DataFileFor(handle, status, false, buffer || !length, &rc);
    if (!f)
        return rc;
    // The seek happens before the zero-length return, so a zero-length read still moves the
    // position.
    if (!SeekFor(*f, byteOffset))
        return Finish(status, STATUS_INVALID_PARAMETER, 0);
    if (length == 0)
        return Finish(status, STATUS_SUCCESS, 0);
    size_t done = 0;
    // Short reads and EINTR are retried until the buffer is full or the file ends; an error
    // partway through still reports the bytes already read.
    while (done < length) {
        ssize_t n = read(f->fd, static_cast<char*>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Finish(status, static_cast<uint32_t>(FromErrno(errno)), done);
        if (n == 0)
            break;
        done += size_t(n);
    }
    // End of file is reported only when nothing at all was read.
    return done ? Finish(status, STATUS_SUCCESS, done) : Finish(status, STATUS_END_OF_FILE, 0);
}

NTSTATUS ZwWriteFile(HANDLE handle, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK status, const void* buffer,
                     ULONG length, PLARGE_INTEGER byteOffset, PULONG)
{
    NTSTATUS rc = 0;
    auto f = DataFileFor(handle, status, true, buffer || !length, &rc);
    if (!f)
        return rc;
    if (!SeekFor(*f, byteOffset))
        return Finish(status, STATUS_INVALID_PARAMETER, 0);
    // An injected failure reports a full disk before anything is written.
    if (length && hxt::sandbox::FileStepFails())
        return Finish(status, STATUS_DISK_FULL, 0);
    // Example: a length of 150 with a budget of 100 writes 100 bytes and returns STATUS_DISK_FULL
    // with Information 100.
    size_t allowed = TakeWriteBudget(length);
    size_t done = 0;
    while (done < allowed) {
        ssize_t n = write(f->fd, static_cast<const char*>(buffer) + done, allowed - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 bytes is taken as a full disk.
        if (n <= 0)
            return Finish(status, static_cast<uint32_t>(n < 0 ? FromErrno(errno) : Status(STATUS_DISK_FULL)), done);
        done += size_t(n);
    }
    return done < length ? Finish(status, STATUS_DISK_FULL, done) : Finish(status, STATUS_SUCCESS, done);
}

NTSTATUS ZwQueryInformationFile(HANDLE handle, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                FILE_INFORMATION_CLASS infoClass)
{
    NTSTATUS rc = 0;
    auto f = FileFor(handle, status, information != nullptr, &rc);
    if (!f)
        return rc;
    switch (infoClass) {
    case FileBasicInformation: {
        auto* out = InfoAs<FILE_BASIC_INFORMATION>(information, length);
        if (!out)
            return LengthMismatch(status);
        struct stat st {};
        if (fstat(f->fd, &st) != 0)
            return Finish(status, static_cast<uint32_t>(FromErrno(errno)), 0);
        *out = {};
        // The status change time is reported both as the creation time and as the change time.
        out->CreationTime.QuadPart = ToNtTime(st.st_ctim);
        out->LastAccessTime.QuadPart = ToNtTime(st.st_atim);
        out->LastWriteTime.QuadPart = ToNtTime(st.st_mtim);
        out->ChangeTime.QuadPart = ToNtTime(st.st_ctim);
        // Only the folder bit or FILE_ATTRIBUTE_NORMAL is reported.
        out->FileAttributes = f->directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        return Finish(status, STATUS_SUCCESS, sizeof(FILE_BASIC_INFORMATION));
    }
    case FileStandardInformation: {
        auto* out = InfoAs<FILE_STANDARD_INFORMATION>(information, length);
        if (!out)
            return LengthMismatch(status);
        struct stat st {};
        if (fstat(f->fd, &st) != 0)
            return Finish(status, static_cast<uint32_t>(FromErrno(errno)), 0);
        *out = {};
        // st_blocks counts 512-byte units.
        out->AllocationSize.QuadPart = st.st_blocks * 512;
        out->EndOfFile.QuadPart = f->directory ? 0 : st.st_size;
        out->NumberOfLinks = ULONG(st.st_nlink);
        // Shows a deletion asked for in either way while it is still pending.
        out->DeletePending = f->deleteOnClose;
        out->Directory = f->directory;
        return Finish(status, STATUS_SUCCESS, sizeof(FILE_STANDARD_INFORMATION));
    }
    case FilePositionInformation: {
        auto* out = InfoAs<FILE_POSITION_INFORMATION>(information, length);
        if (!out)
            return LengthMismatch(status);
        // Folders always report position 0.
        off_t pos = f->directory ? 0 : lseek(f->fd, 0, SEEK_CUR);
        if (pos < 0)
            return Finish(status, static_cast<uint32_t>(FromErrno(errno)), 0);
        out->CurrentByteOffset.QuadPart = pos;
        return Finish(status, STATUS_SUCCESS, sizeof(FILE_POSITION_INFORMATION));
    }
    default:
        return Finish(status, STATUS_INVALID_INFO_CLASS, 0);
    }
}

NTSTATUS ZwSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                              FILE_INFORMATION_CLASS infoClass)
{
    NTSTATUS rc = 0;
    auto f = FileFor(handle, status, information != nullptr, &rc);
    if (!f)
        return rc;
    switch (infoClass) {
    case FileBasicInformation: {
        auto* in = InfoAs<FILE_BASIC_INFORMATION>(information, length);
        if (!in)
            return LengthMismatch(status);
        // Creation time, change time and attributes are ignored; a time of 0 or -1 stays unchanged
        // through UTIME_OMIT.
        timespec times[2] = {FromNtTime(in->LastAccessTime.QuadPart), FromNtTime(in->LastWriteTime.QuadPart)};
        if (hxt::sandbox::FileStepFails())
            return Finish(status, STATUS_ACCESS_DENIED, 0);
        if (futimens(f->fd, times) != 0)
            return Finish(status, static_cast<uint32_t>(FromErrno(errno)), 0);
        return Finish(status, STATUS_SUCCESS, 0);
    }
    case FilePositionInformation: {
        auto* in = InfoAs<FILE_POSITION_INFORMATION>(information, length);
        if (!in)
            return LengthMismatch(status);
        LONGLONG pos = in->CurrentByteOffset.QuadPart;
        if (f->directory || pos < 0 || lseek(f->fd, pos, SEEK_SET) < 0)
            return Finish(status, STATUS_INVALID_PARAMETER, 0);
        return Finish(status, STATUS_SUCCESS, 0);
    }
    case FileEndOfFileInformation: {
        auto* in = InfoAs<FILE_END_OF_FILE_INFORMATION>(information, length);
        if (!in)
            return LengthMismatch(status);
        LONGLONG size = in->EndOfFile.QuadPart;
        // Needs write access; ftruncate can both shorten and extend the file.
        if (f->directory || !f->canWrite || size < 0)
            return Finish(status, STATUS_INVALID_PARAMETER, 0);
        if (ftruncate(f->fd, size) != 0)
            return Finish(status, static_cast<uint32_t>(FromErrno(errno)), 0);
        return Finish(status, STATUS_SUCCESS, 0);
    }
    case FileRenameInformation: {
        const size_t head = offsetof(FILE_RENAME_INFORMATION, FileName);
        const auto* in = static_cast<const FILE_RENAME_INFORMATION*>(information);
        // The record ends in a variable-length name, so the name's length is checked against the
        // buffer past the fixed part. It is also capped to fit the USHORT length of a
        // UNICODE_STRING.
        if (length < head || in->FileNameLength > length - head || in->FileNameLength > 0xFFFE)
            return LengthMismatch(status);
        if (in->RootDirectory)
            return Finish(status, STATUS_INVALID_PARAMETER, 0);
        // The name buffer is used in place; Length and MaximumLength both take the byte count.
        UNICODE_STRING name{USHORT(in->FileNameLength), USHORT(in->FileNameLength), const_cast<WCHAR*>(in->FileName)};
        const std::string target = HostName(&name);
        struct stat st;
        if (target.empty())
            return Finish(status, STATUS_OBJECT_NAME_INVALID, 0);
        // Without ReplaceIfExists an existing target is refused here, because rename would replace
        // it.
        if (!in->ReplaceIfExists && stat(target.c_str(), &st) == 0)
            return Finish(status, STATUS_OBJECT_NAME_COLLISION, 0);
        if (hxt::sandbox::FileStepFails())
            return Finish(status, STATUS_ACCESS_DENIED, 0);
        if (rename(f->host.c_str(), target.c_str()) != 0)
            return Finish(status, static_cast<uint32_t>(FromErrno(errno)), 0);
        // Keeps later renames and the delete on close aimed at the new name.
        f->host = target;
        return Finish(status, STATUS_SUCCESS, 0);
    }
    case FileDispositionInformation: {
        auto* in = InfoAs<FILE_DISPOSITION_INFORMATION>(information, length);
        if (!in)
            return LengthMismatch(status);
        // A zero DeleteFile cancels an earlier request, including one made with
        // FILE_DELETE_ON_CLOSE.
        f->deleteOnClose = in->DeleteFile != 0;
        return Finish(status, STATUS_SUCCESS, 0);
    }
    default:
        return Finish(status, STATUS_INVALID_INFO_CLASS, 0);
    }
}

// The handle is removed even when the closing work fails, and that work's status is returned.
NTSTATUS ZwClose(HANDLE handle) { return hxt::kernel::CloseObject(handle); }

}  // extern "C"
