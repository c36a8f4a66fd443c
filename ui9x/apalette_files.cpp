// One preset to and from an .apf file, through the record's file dialog.
#include <cstring>

#include "apalette.h"
#include "common/presetfile.h"
#include "module_state.h"
#include "win/user.h"

namespace {

SHORT CannotOpen(HWND owner, LPCSTR caption)
{
    char text[256];
    LoadStringA(hxt::ui9x::Module(), 10608, text, sizeof text);
    MessageBoxA(owner, text, caption, MB_OK | MB_ICONWARNING);
    return kPresetNoFile;
}

// Each call sets the owner and flags on the record's shared dialog. Because lpstrFile points at
// fileName, the last chosen path is offered again; it is first cut with a NUL in its last byte. A
// cancelled or failed dialog returns false.
bool AskFile(APALETTE* p, HWND owner, DWORD flags, bool save)
{
    OPENFILENAMEA& o = p->fileDialog;
    o.hwndOwner = owner;
    o.Flags = flags;
    p->fileName[sizeof p->fileName - 1] = 0;
    return (save ? GetSaveFileNameA(&o) : GetOpenFileNameA(&o)) != FALSE;
}

// The initial folder becomes the chosen path up to its file name.
void RememberFolder(APALETTE* p)
{
    // The path up to its last backslash is copied: "C:\apf\a.apf" leaves "C:\apf". A name without
    // a backslash gives n = 0 and an empty folder. Both buffers are 256 bytes, so n always fits.
    p->fileName[sizeof p->fileName - 1] = 0;
    const char* cut = std::strrchr(p->fileName, '\\');
    const size_t n = cut ? size_t(cut - p->fileName) : 0;
    std::memcpy(p->initialFolder, p->fileName, n);
    p->initialFolder[n] = 0;
}

}  // namespace

extern "C" {

// Only the buffer receives the read preset; the list is left as it is, and success returns the
// unchanged count. A cancelled dialog returns kPresetNoFile with no message.
SHORT ReadPresetFile16(APALETTE* p, AUTOPALETTEITEM* buffer, HWND owner, LPCSTR caption)
{
    if (!p || !buffer)
        return kPresetNoFile;
    if (!AskFile(p, owner, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, false))
        return kPresetNoFile;
    AUTOPALETTEITEM e{};
    const bool read = hxt::ReadPresetRecord(p->fileName, e) == hxt::PresetFileStatus::Ok;
    // The folder is remembered even when the read failed.
    RememberFolder(p);
    if (!read)
        return CannotOpen(owner, caption);
    *buffer = e;
    return SHORT(p->count);
}

SHORT WritePresetFile16(APALETTE* p, const AUTOPALETTEITEM* entry, HWND owner, LPCSTR caption)
{
    if (!p || !entry)
        return kPresetNoFile;
    AUTOPALETTEITEM e = *entry;
    e.title[sizeof e.title - 1] = 0;
    e.description[sizeof e.description - 1] = 0;
    // Built-in titles are refused before any dialog opens.
    if (IsBuiltinTitle(p, e.title))
        return kPresetReserved;
    // Cancelling the save dialog is not an error: the count comes back just as on success.
    if (!AskFile(p, owner, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, true))
        return SHORT(p->count);
    const bool written = hxt::WritePresetRecord(p->fileName, e) == hxt::PresetFileStatus::Ok;
    RememberFolder(p);
    if (!written)
        return CannotOpen(owner, caption);
    return SHORT(p->count);
}

}  // extern "C"
