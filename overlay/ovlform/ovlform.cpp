// ovlform's container exports: form files through the _l* file calls, memory from the
// global heap. A created form is recorded into a file of its own beside the form's path and
// put in place only when it is complete, so a failed form leaves what was there.
#include "overlay/ovlform/ovlform.h"

#include <cstring>

#include "overlay/container/formcore.h"
#include "overlay/ovlform/formobject.h"
#include "win/file.h"
#include "win/kernel.h"

namespace {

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

// Closes the form's file; a created form is put in place when complete, else removed.
// FALSE when a complete form could not be put in place.
BOOL Destroy(OVLFORM* form, bool complete)
{
    BOOL ok = TRUE;
    if (form->core.file && _lclose(AsFile(form->core.file)) != 0)
        complete = false, ok = FALSE;
    if (form->workPath[0]) {
        if (!complete || !MoveFileExA(form->workPath, form->path, MOVEFILE_REPLACE_EXISTING)) {
            DeleteTemporary(form->workPath);
            ok = FALSE;
        }
    }
    FormCoreRelease(&form->core, kUserIo);
    GlobalFree(form);
    return ok;
}

// The file a form is recorded into: a new temporary name in the folder of its path.
bool MakeWorkPath(OVLFORM* form, LPCSTR path)
{
    char folder[MAX_PATH];
    std::strcpy(folder, path);
    char* cut = std::strrchr(folder, '\\');
    if (!cut)
        cut = std::strrchr(folder, '/');
    if (cut)
        cut[1] = '\0';
    else
        std::strcpy(folder, ".");
    if (!GetTempFileNameA(folder, "OLF", 0, form->workPath)) {
        form->workPath[0] = '\0';
        return false;
    }
    return true;
}

// Starts the form's picture: the EMF writer over a temporary file, then the start block.
// A form whose writer cannot start has no picture.
void StartPicture(OVLFORM* form, const FORMGEOMETRY& geometry)
{
    char folder[MAX_PATH];
    DWORD len = GetTempPathA(sizeof folder, folder);
    if (!len || len >= sizeof folder || !GetTempFileNameA(folder, "EMF", 0, form->emfTempName)) {
        form->emfTempName[0] = '\0';
        return;
    }
    const LPCSTR parts[4] = {form->core.title, form->core.subTitle, "", ""};
    if (!EmfOpen(&form->emf, form->emfTempName, geometry, parts)) {
        DeleteTemporary(form->emfTempName);
        form->emfTempName[0] = '\0';
        return;
    }
    RecordStart(form);
}

// Completes the picture and copies it into the form, then removes it. A picture whose writer
// started is part of the form: when its file cannot be read back, copied, closed or removed
// the form fails.
BOOL FinishCreated(OVLFORM* form)
{
    if (EmfIsOpen(&form->emf) && !EmfClose(&form->emf))
        form->core.failed = TRUE;
    if (form->emf.failed)
        form->core.failed = TRUE;  // a record of the picture did not reach its file
    const bool picture = form->emfTempName[0] != '\0';
    HFILE emf = picture ? _lopen(form->emfTempName, OF_READ) : HFILE_ERROR;
    BOOL ok = FALSE;
    if (!picture || emf != HFILE_ERROR) {
        form->core.second = picture ? AsHandle(emf) : nullptr;
        ok = FormCoreFinish(&form->core, kUserIo, nullptr, 0, form->core.second);
        form->core.second = nullptr;
    }
    if (emf != HFILE_ERROR && _lclose(emf) != 0)
        ok = FALSE;
    if (picture && !DeleteTemporary(form->emfTempName))
        ok = FALSE;
    form->emfTempName[0] = '\0';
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
    HFILE file = MakeWorkPath(form, path) ? _lcreat(form->workPath, 0) : HFILE_ERROR;
    if (file == HFILE_ERROR) {
        if (form->workPath[0])
            DeleteTemporary(form->workPath);
        GlobalFree(form);
        return nullptr;
    }
    if (!FormCoreCreate(&form->core, kUserIo, AsHandle(file), title, subTitle, info1, info1Length, info2,
                        info2Length)) {
        form->core.file = AsHandle(file);
        Destroy(form, false);
        return nullptr;
    }
    StartPicture(form, geometry);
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
        Destroy(form, true);
        return nullptr;
    }
    return reinterpret_cast<HFORM>(form);
}

BOOL WINAPI Form_Close(HFORM h)
{
    OVLFORM* form = AsForm(h);
    if (!form)
        return FALSE;
    bool complete = form->core.created ? FinishCreated(form) != FALSE : true;
    return Destroy(form, complete) && complete;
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
