// ovlform's container exports: form files through the _l* file calls, memory from the
// global heap.
#include "overlay/ovlform/ovlform.h"

#include <cstddef>
#include <cstring>

#include "overlay/container/formcore.h"
#include "win/file.h"
#include "win/kernel.h"

namespace {

struct OVLFORM {
    FORMCORE core;
    char emfTempName[256];  // the metafile the EMF writer fills; empty when none
    char path[MAX_PATH];    // removed again when the form cannot be completed
};
static_assert(offsetof(OVLFORM, core) == 0, "the shared exports find the core first");

HFILE AsFile(HANDLE h) { return HFILE(reinterpret_cast<intptr_t>(h)); }
HANDLE AsHandle(HFILE f) { return reinterpret_cast<HANDLE>(intptr_t(f)); }

LONG UserRead(HANDLE file, void* buffer, DWORD size)
{
    UINT n = _lread(AsFile(file), buffer, size);
    return n == UINT(HFILE_ERROR) ? -1 : LONG(n);
}

DWORD UserWrite(HANDLE file, const void* buffer, DWORD size)
{
    UINT n = _lwrite(AsFile(file), static_cast<LPCSTR>(buffer), size);
    return n == UINT(HFILE_ERROR) ? 0 : n;
}

BOOL UserSeek(HANDLE file, DWORD offset) { return _llseek(AsFile(file), LONG(offset), FILE_BEGIN) == LONG(offset); }

LONGLONG UserSize(HANDLE file)
{
    LONG here = _llseek(AsFile(file), 0, FILE_CURRENT);
    LONG end = _llseek(AsFile(file), 0, FILE_END);
    if (here == HFILE_ERROR || end == HFILE_ERROR || _llseek(AsFile(file), here, FILE_BEGIN) != here)
        return -1;
    return end;
}

void* UserAlloc(SIZE_T bytes) { return GlobalAlloc(GPTR, bytes); }
void UserRelease(void* block)
{
    if (block)
        GlobalFree(block);
}

const FORMIO kUserIo = {UserRead, UserWrite, UserSeek, UserSize, UserAlloc, UserRelease};

OVLFORM* AsForm(HFORM h) { return reinterpret_cast<OVLFORM*>(h); }

void Destroy(OVLFORM* form, bool removeFile)
{
    if (form->core.file)
        _lclose(AsFile(form->core.file));
    if (removeFile)
        DeleteFileA(form->path);
    FormCoreRelease(&form->core, kUserIo);
    GlobalFree(form);
}

// Copies the finished metafile into the form, then removes it.
BOOL FinishCreated(OVLFORM* form)
{
    HFILE emf = form->emfTempName[0] ? _lopen(form->emfTempName, OF_READ) : HFILE_ERROR;
    form->core.second = emf == HFILE_ERROR ? nullptr : AsHandle(emf);
    BOOL ok = FormCoreFinish(&form->core, kUserIo, nullptr, 0, form->core.second);
    if (form->core.second) {
        _lclose(emf);
        form->core.second = nullptr;
    }
    if (form->emfTempName[0])
        DeleteFileA(form->emfTempName);
    return ok;
}

}  // namespace

extern "C" {

HFORM WINAPI Form_Create(LPCSTR path, LPCSTR title, LPCSTR subTitle, const void* info1, DWORD info1Length,
                         const void* info2, DWORD info2Length)
{
    FORMGEOMETRY geometry;
    if (!path || std::strlen(path) >= MAX_PATH || !FormGeometry(info1, info1Length, &geometry))
        return nullptr;
    auto* form = static_cast<OVLFORM*>(GlobalAlloc(GPTR, sizeof(OVLFORM)));
    if (!form)
        return nullptr;
    std::strcpy(form->path, path);
    HFILE file = _lcreat(path, 0);
    if (file == HFILE_ERROR) {
        GlobalFree(form);
        return nullptr;
    }
    if (!FormCoreCreate(&form->core, kUserIo, AsHandle(file), title, subTitle, info1, info1Length, info2,
                        info2Length)) {
        form->core.file = AsHandle(file);
        Destroy(form, true);
        return nullptr;
    }
    return reinterpret_cast<HFORM>(form);
}

HFORM WINAPI Form_Open(LPCSTR path)
{
    if (!path)
        return nullptr;
    auto* form = static_cast<OVLFORM*>(GlobalAlloc(GPTR, sizeof(OVLFORM)));
    if (!form)
        return nullptr;
    HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) {
        GlobalFree(form);
        return nullptr;
    }
    form->core.file = AsHandle(file);
    if (!FormCoreOpen(&form->core, kUserIo, AsHandle(file))) {
        Destroy(form, false);
        return nullptr;
    }
    return reinterpret_cast<HFORM>(form);
}

BOOL WINAPI Form_Close(HFORM h)
{
    OVLFORM* form = AsForm(h);
    if (!form)
        return FALSE;
    BOOL ok = form->core.created ? FinishCreated(form) : TRUE;
    Destroy(form, !ok);
    return ok;
}

// The EMF section is written only by the close sequence, while it holds the finished
// metafile open; callers always get 0.
LONG WINAPI Form_WriteEMF(HFORM h, const void* record, LONG size)
{
    OVLFORM* form = AsForm(h);
    if (!form || !form->core.created || !form->core.second || !record || size <= 0)
        return 0;
    DWORD put = UserWrite(form->core.file, record, DWORD(size));
    form->core.header.dwEmfLength += put;
    return LONG(put);
}

BOOL WINAPI Form_CheckExist(LPCSTR path)
{
    DWORD attributes = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // extern "C"
