// ovlformk's container exports: form files through the kernel's file services.
#include "overlay/ovlformk/kform.h"
#include "overlay/ovlformk/ovlformk.h"

namespace {

const WCHAR PathPrefix[] = u"\\??\\";

// "\??\" + path in pool memory; NULL when memory is short.
WCHAR* PrefixedPath(LPCWSTR path)
{
    constexpr SIZE_T kPrefix = sizeof PathPrefix / sizeof(WCHAR) - 1;
    SIZE_T n = 0;
    while (path[n] && n < 0x7FF0)
        ++n;
    if (path[n])
        return nullptr;
    auto* full = static_cast<WCHAR*>(KAlloc((kPrefix + n + 1) * sizeof(WCHAR)));
    if (!full)
        return nullptr;
    for (SIZE_T i = 0; i < kPrefix; ++i)
        full[i] = PathPrefix[i];
    for (SIZE_T i = 0; i <= n; ++i)
        full[kPrefix + i] = path[i];
    return full;
}

HANDLE OpenForm(LPCWSTR path, ACCESS_MASK access, ULONG share, ULONG disposition)
{
    WCHAR* full = PrefixedPath(path);
    if (!full)
        return nullptr;
    HANDLE file = nullptr;
    NTSTATUS s = KOpen(full, access, share, disposition, FILE_NON_DIRECTORY_FILE, &file);
    KFree(full);
    return NT_SUCCESS(s) ? file : nullptr;
}

// Closes the form file, removing it first when the form could not be completed.
void CloseForm(HANDLE file, bool remove)
{
    if (!file)
        return;
    if (remove) {
        IO_STATUS_BLOCK io{};
        FILE_DISPOSITION_INFORMATION del{1};
        ZwSetInformationFile(file, &io, &del, sizeof del, FileDispositionInformation);
    }
    ZwClose(file);
}

// Closes the side file, which removes itself; when that removal fails, it is tried once more
// by name, so that no side file stays behind a form.
void CloseSideFile(OVLFORMK* form)
{
    if (!form->core.second)
        return;
    if (NT_SUCCESS(ZwClose(form->core.second)) || !form->sideName[0])
        return;
    HANDLE again = nullptr;
    if (NT_SUCCESS(KOpen(form->sideName, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                         FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, &again)))
        ZwClose(again);
}

void Destroy(OVLFORMK* form, bool remove)
{
    CloseSideFile(form);
    CloseForm(form->core.file, remove);
    FormCoreRelease(&form->core, kKernelIo);
    KFree(form);
}

// A zero-filled form object with its file open; NULL when either cannot be had.
OVLFORMK* NewForm(LPCWSTR path, ACCESS_MASK access, ULONG share, ULONG disposition)
{
    auto* form = static_cast<OVLFORMK*>(KAlloc(sizeof(OVLFORMK)));
    if (!form)
        return nullptr;
    form->core.file = OpenForm(path, access, share, disposition);
    if (!form->core.file) {
        KFree(form);
        return nullptr;
    }
    return form;
}

}  // namespace

extern "C" {

NTSTATUS WINAPI DriverEntry(PVOID, PVOID) { return STATUS_SUCCESS; }

HFORM WINAPI Form_Create(LPCWSTR path, LPCSTR title, LPCSTR subTitle, const void* info1, DWORD info1Length,
                         const void* info2, DWORD info2Length)
{
    FORMGEOMETRY geometry;
    if (!path || !FormGeometry(info1, info1Length, &geometry))
        return nullptr;
    OVLFORMK* form = NewForm(path, GENERIC_WRITE | DELETE, FILE_SHARE_WRITE, FILE_SUPERSEDE);
    if (!form)
        return nullptr;
    if (!FormCoreCreate(&form->core, kKernelIo, form->core.file, title, subTitle, info1, info1Length, info2,
                        info2Length)) {
        Destroy(form, true);
        return nullptr;
    }
    InitEmfHeader(form, geometry);
    return reinterpret_cast<HFORM>(form);
}

HFORM WINAPI Form_Open(LPCWSTR path)
{
    OVLFORMK* form = path ? NewForm(path, FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN) : nullptr;
    if (!form)
        return nullptr;
    if (!FormCoreOpen(&form->core, kKernelIo, form->core.file)) {
        Destroy(form, false);
        return nullptr;
    }
    return reinterpret_cast<HFORM>(form);
}

BOOL WINAPI Form_Close(HFORM h)
{
    OVLFORMK* form = AsKForm(h);
    if (!form)
        return FALSE;
    BOOL ok = TRUE;
    if (form->core.created)
        ok = form->core.second ? FinishEmf(form) : FormCoreFinish(&form->core, kKernelIo, nullptr, 0, nullptr);
    Destroy(form, !ok);
    return ok;
}

}  // extern "C"
