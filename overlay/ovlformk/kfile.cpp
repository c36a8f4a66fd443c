// File and memory calls of the kernel build.
#include <cstring>

#include "overlay/ovlformk/kform.h"

void* KAlloc(SIZE_T bytes)
{
    // A zero-byte request still takes one byte of pool, and memset then clears exactly the
    // requested size.
    void* p = ExAllocatePoolWithTag(NonPagedPool, bytes ? bytes : 1, kFormPoolTag);
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

void KFree(void* block)
{
    // A null block is ignored, and the tag must match the one KAlloc uses.
    if (block)
        ExFreePoolWithTag(block, kFormPoolTag);
}

NTSTATUS KOpen(const WCHAR* name, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options, HANDLE* file)
{
    UNICODE_STRING us;
    RtlInitUnicodeString(&us, name);
    OBJECT_ATTRIBUTES oa;
    // Names are matched case-insensitively, and the handle goes into the kernel handle table.
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK io{};
    *file = nullptr;
    // SYNCHRONIZE with FILE_SYNCHRONOUS_IO_NONALERT makes later calls on this handle synchronous
    // at the file's current position, which KRead and KWrite, passing no offset, rely on and KSeek
    // moves.
    return ZwCreateFile(file, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                        options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

namespace {

LONG KRead(HANDLE file, void* buffer, DWORD size)
{
    IO_STATUS_BLOCK io{};
    NTSTATUS s = ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, size, nullptr, nullptr);
    // End of file counts as 0 bytes read rather than an error; other failures return -1.
    if (static_cast<uint32_t>(s) == STATUS_END_OF_FILE)
        return 0;
    return NT_SUCCESS(s) ? LONG(io.Information) : -1;
}

DWORD KWrite(HANDLE file, const void* buffer, DWORD size)
{
    IO_STATUS_BLOCK io{};
    // The status is ignored, so the byte count in the zero-started status block is the only
    // result.
    ZwWriteFile(file, nullptr, nullptr, nullptr, &io, buffer, size, nullptr, nullptr);
    return DWORD(io.Information);
}

BOOL KSeek(HANDLE file, DWORD offset)
{
    IO_STATUS_BLOCK io{};
    FILE_POSITION_INFORMATION pos{};
    pos.CurrentByteOffset.QuadPart = offset;
    return NT_SUCCESS(ZwSetInformationFile(file, &io, &pos, sizeof pos, FilePositionInformation));
}

LONGLONG KSize(HANDLE file)
{
    IO_STATUS_BLOCK io{};
    FILE_STANDARD_INFORMATION st{};
    if (!NT_SUCCESS(ZwQueryInformationFile(file, &io, &st, sizeof st, FileStandardInformation)))
        return -1;
    return st.EndOfFile.QuadPart;
}

}  // namespace

// The kernel build's read, write, seek, size and memory services, handed as one table to the
// shared form code.
const FORMIO kKernelIo = {KRead, KWrite, KSeek, KSize, KAlloc, KFree};
