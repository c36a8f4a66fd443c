// The Novell client libraries: a shipped copy replaces the system's at the next start of
// Windows only when it is the newer one.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "nwsetup.h"
#include "win/codepage.h"
#include "win/file.h"
#include "win/inifile.h"
#include "win/setupkit.h"
#include "win/sysinfo.h"
#include "win/winver.h"

namespace nwsetup {

namespace {

const char* const kNovellDlls[13] = {"NWNET.DLL",    "NWPSRV.DLL",   "NWLOCALE.DLL", "NWCALLS.DLL", "NWIPXSPX.DLL",
                                     "CALWIN16.DLL", "CLNWIN16.DLL", "NCPWIN16.DLL", "LOCWIN16.DLL", "NETWIN16.DLL",
                                     "NWIPXSPX.DLL", "PRTWIN16.DLL", "CLXWIN16.DLL"};

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool FileVersion(const std::string& path, uint64_t* version)
{
    DWORD handle = 0, size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (!size)
        return false;
    std::vector<BYTE> data(size);
    void* value = nullptr;
    UINT len = 0;
    if (!GetFileVersionInfoA(path.c_str(), handle, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", &value, &len) || len < sizeof(VS_FIXEDFILEINFO))
        return false;
    VS_FIXEDFILEINFO f;
    std::memcpy(&f, value, sizeof f);
    *version = uint64_t(f.dwFileVersionMS) << 32 | f.dwFileVersionLS;
    return true;
}

bool WriteTime(const std::string& path, FILETIME* time)
{
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d))
        return false;
    *time = d.ftLastWriteTime;
    return true;
}

// Whether the shipped copy is newer: by version data when both files carry it (equal
// versions keep the system's copy), else by their write times.
bool IsNewer(const std::string& shipped, const std::string& system)
{
    uint64_t a = 0, b = 0;
    if (FileVersion(shipped, &a) && FileVersion(system, &b))
        return a > b;
    FILETIME ta{}, tb{};
    return WriteTime(shipped, &ta) && WriteTime(system, &tb) && CompareFileTime(&ta, &tb) == 1;
}

// The set-up's own folder of library copies in the Windows folder, where every uninstall
// finds it: the shipped copies waiting for the next start ("<name>"), the Windows folder's
// files while the copy runs ("WINDOWS\<name>"), the system folder's files that a replacement
// overwrites ("SYSTEM\<name>"), until the uninstall puts them back, and empty marks
// ("OWN\<name>") for the files of the Windows folder that the set-up itself put there (a
// shipped library, or WININIT.INI when the set-up made it). The marks are made before the
// files, so that a run that fails half-way leaves to the next one, or to the uninstall, a
// record of what is whose.
std::string SaveFolder() { return Installer().windowsDir + "NWSAVE"; }
std::string Saved(const char* sub, const std::string& name) { return SaveFolder() + "\\" + sub + "\\" + name; }
std::string Wininit() { return Installer().windowsDir + "WININIT.INI"; }

bool MakeFolder(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) || CreateDirectoryA(path.c_str(), nullptr);
}

bool MakeSaveFolder(const char* sub)
{
    return MakeFolder(SaveFolder()) && (!*sub || MakeFolder(SaveFolder() + "\\" + sub));
}

// Marks a file of the Windows folder as the set-up's own.
bool MarkOwn(const std::string& name)
{
    std::string mark = Saved("OWN", name);
    if (Exists(mark))
        return true;
    if (!MakeSaveFolder("OWN"))
        return false;
    HANDLE h = CreateFileA(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    return CloseHandle(h) != FALSE;
}

bool Gone(const std::string& path) { return DeleteFileA(path.c_str()) || !Exists(path); }

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool SameBytes(const std::string& a, const std::string& b)
{
    HANDLE fa = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE fb = CreateFileA(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    bool same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
    while (same) {
        char x[4096], y[4096];
        DWORD nx = 0, ny = 0;
        same = ReadFile(fa, x, sizeof x, &nx, nullptr) && ReadFile(fb, y, sizeof y, &ny, nullptr) && nx == ny &&
               std::memcmp(x, y, nx) == 0;
        if (nx == 0)
            break;
    }
    if (fa != INVALID_HANDLE_VALUE)
        CloseHandle(fa);
    if (fb != INVALID_HANDLE_VALUE)
        CloseHandle(fb);
    return same;
}

// The unique library names (NWIPXSPX.DLL stands twice in the table).
std::vector<std::string> LibraryNames()
{
    std::vector<std::string> names;
    for (const char* n : kNovellDlls)
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    return names;
}

// A saved copy moved back over its file, when there is one.
bool PutBack(const std::string& saved, const std::string& target)
{
    return !Exists(saved) || MoveFileExA(saved.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Whether a file holds nothing but section headers and empty lines (or cannot be read as
// more): a WININIT.INI that schedules nothing.
bool SchedulesNothing(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    std::string text;
    char buf[4096];
    DWORD n = 0;
    bool read = true;
    while ((read = ReadFile(h, buf, sizeof buf, &n, nullptr) != FALSE) && n)
        text.append(buf, n);
    CloseHandle(h);
    if (!read)
        return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t b = line.find_first_not_of(" \t\r");
        if (b != std::string::npos && line[b] != '[')
            return false;
    }
    return true;
}

// The set-up's own [rename] line for a library in WININIT.INI: the system folder's copy
// replaced by the shipped copy waiting in the set-up's folder, or in the Windows folder
// when that copy is the set-up's own.
bool OwnRenameLine(const std::string& name, bool own)
{
    SetupState& s = Installer();
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("rename", (s.systemDir + name).c_str(), "", value, sizeof value, Wininit().c_str());
    return SameText(value, SaveFolder() + "\\" + name) || (own && SameText(value, s.windowsDir + name));
}

// Whether WININIT.INI names a replacement of the system's copy of a library that is not
// the set-up's own.
bool OtherRenameLine(const std::string& name)
{
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("rename", (Installer().systemDir + name).c_str(), "", value, sizeof value,
                             Wininit().c_str());
    return *value && !OwnRenameLine(name, Exists(Saved("OWN", name)));
}

// A path as Windows NT's list of delayed moves names it.
std::u16string MovePath(const std::string& path)
{
    std::u16string wide(path.size(), u'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), int(path.size()), wide.data(), int(wide.size()));
    wide.resize(n > 0 ? size_t(n) : 0);
    return u"\\??\\" + wide;
}

bool SameWide(const std::u16string& a, const std::u16string& b)
{
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i]))
            return false;
    return true;
}

// Whether a delayed move of the list is one the install scheduled on Windows NT: the
// shipped copy moved in place of the system's from the set-up's folder or, when it is the
// set-up's own, the Windows folder; or the system's copy deleted, which the install does
// only once it has saved it and right before such a move (a deletion of the same file by
// another product stays).
bool IsOwnMove(const std::vector<std::u16string>& items, size_t at)
{
    SetupState& s = Installer();
    auto ownMoveInto = [&](const std::string& name, const std::u16string& source, const std::u16string& target) {
        std::u16string to = !target.empty() && target[0] == u'!' ? target.substr(1) : target;
        bool own = Exists(Saved("OWN", name));
        return SameWide(to, MovePath(s.systemDir + name)) &&
               (SameWide(source, MovePath(SaveFolder() + "\\" + name)) ||
                (own && SameWide(source, MovePath(s.windowsDir + name))));
    };
    const std::u16string &source = items[at], &target = items[at + 1];
    for (const std::string& name : LibraryNames()) {
        if (ownMoveInto(name, source, target))
            return true;
        if (!target.empty() || !SameWide(source, MovePath(s.systemDir + name)))
            continue;
        if (Exists(Saved("SYSTEM", name)))
            return true;
        for (size_t i = 0; i + 1 < items.size(); i += 2)
            if (ownMoveInto(name, items[i], items[i + 1]))
                return true;
    }
    return false;
}

// Windows NT: whether another product has left a move or deletion of the system's copy of
// a library to the next start (false, with `read` false, when the list cannot be read).
bool OtherPendingMove(const std::string& name, bool* read)
{
    std::vector<std::u16string> items;
    *read = ReadPendingMoves(&items);
    const std::u16string system = MovePath(Installer().systemDir + name);
    for (size_t i = 0; *read && i + 1 < items.size(); i += 2) {
        const std::u16string& target = items[i + 1];
        std::u16string to = !target.empty() && target[0] == u'!' ? target.substr(1) : target;
        // The install deletes the system's copy only once it has saved it.
        bool own = target.empty() ? Exists(Saved("SYSTEM", name)) : IsOwnMove(items, i);
        if ((SameWide(items[i], system) || SameWide(to, system)) && !own)
            return true;
    }
    return false;
}

// Windows NT: the install's delayed moves leave the system's list; other products' stay.
bool DropOwnMoves()
{
    std::vector<std::u16string> items, kept;
    if (!ReadPendingMoves(&items))
        return false;
    for (size_t i = 0; i + 1 < items.size(); i += 2)
        if (!IsOwnMove(items, i)) {
            kept.push_back(items[i]);
            kept.push_back(items[i + 1]);
        }
    return kept.size() == items.size() || WritePendingMoves(kept);
}

}  // namespace

bool SaveWindowsLibraries()
{
    SetupState& s = Installer();
    s.keptDlls.clear();
    for (const std::string& name : LibraryNames()) {
        std::string file = s.windowsDir + name, saved = Saved("WINDOWS", name);
        // An earlier run that did not finish saved the other product's file: that copy is the
        // one to keep, whatever its run left in the Windows folder.
        if (Exists(saved)) {
            s.keptDlls.push_back(name);
            continue;
        }
        if (Exists(Saved("OWN", name)))
            continue;
        if (!Exists(file)) {
            if (!MarkOwn(name))
                return false;
            continue;
        }
        if (!MakeSaveFolder("WINDOWS") || !CopyFileA(file.c_str(), saved.c_str(), TRUE))
            return false;
        s.keptDlls.push_back(name);
    }
    return true;
}

bool RestoreWindowsLibraries()
{
    SetupState& s = Installer();
    for (const std::string& name : s.keptDlls) {
        std::string file = s.windowsDir + name, saved = Saved("WINDOWS", name);
        // The copy brought the shipped file: it waits in the set-up's folder for the next start.
        if (Exists(file) && !SameBytes(file, saved) &&
            !MoveFileExA(file.c_str(), (SaveFolder() + "\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING))
            return false;
        if (!MoveFileExA(saved.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
            return false;
    }
    return true;
}

bool PutBackLibraries(LeftPiece* left)
{
    SetupState& s = Installer();
    auto fail = [left](const std::string& what, const char* could = "removed") {
        *left = {what, could};
        return false;
    };
    if (!Exists(SaveFolder()))
        return true;
    const std::vector<std::string> names = LibraryNames();
    if (s.platform == kWindowsNt && !DropOwnMoves())
        return fail("the list of files that Windows replaces at its next start", "updated");
    // First what the next start would do: once the system's copies are back, a replacement
    // left in WININIT.INI would overwrite them for good.
    for (const std::string& name : names) {
        bool own = Exists(Saved("OWN", name));
        if (OwnRenameLine(name, own) && !FRemoveIniKey(Wininit().c_str(), "rename", (s.systemDir + name).c_str(), cmoNone))
            return fail(Wininit(), "updated");
        if (!Gone(SaveFolder() + "\\" + name))
            return fail(SaveFolder() + "\\" + name);
        if (own && !Gone(s.windowsDir + name))
            return fail(s.windowsDir + name);
    }
    if (Exists(Saved("OWN", "WININIT.INI")) && SchedulesNothing(Wininit()) && !Gone(Wininit()))
        return fail(Wininit());
    for (const std::string& name : names) {
        if (!PutBack(Saved("SYSTEM", name), s.systemDir + name))
            return fail(s.systemDir + name, "put back");
        if (!PutBack(Saved("WINDOWS", name), s.windowsDir + name))
            return fail(s.windowsDir + name, "put back");
    }
    for (const std::string& name : names)
        if (!Gone(Saved("OWN", name)))
            return fail(Saved("OWN", name));
    if (!Gone(Saved("OWN", "WININIT.INI")))
        return fail(Saved("OWN", "WININIT.INI"));
    for (const char* sub : {"\\SYSTEM", "\\WINDOWS", "\\OWN", ""}) {
        std::string folder = SaveFolder() + sub;
        if (Exists(folder) && !RemoveDirectoryA(folder.c_str()))
            return fail(folder);
    }
    return true;
}

bool ReplaceNovellDlls()
{
    SetupState& s = Installer();
    size_t first = 0, last = 5;
    if (s.clientPresent) {
        first = 5;
        last = s.platform == kWindowsNt ? 13 : 12;
    }
    for (size_t i = first; i < last; ++i) {
        // A library that another product keeps in the Windows folder stays there: the shipped
        // copy then waits in the set-up's own folder.
        bool kept = std::find(s.keptDlls.begin(), s.keptDlls.end(), kNovellDlls[i]) != s.keptDlls.end();
        std::string shipped = (kept ? SaveFolder() + "\\" : s.windowsDir) + kNovellDlls[i],
                    system = s.systemDir + kNovellDlls[i];
        if (!Exists(shipped))
            continue;
        // A replacement of the same file that another product has left to the next start
        // stays as it is: the shipped copy is not scheduled over it (nor beside it on Windows
        // NT, where the uninstall could not tell the two products' deletions apart).
        bool read = true;
        bool other = s.platform == kWindowsNt ? OtherPendingMove(kNovellDlls[i], &read)
                                              : Exists(Wininit()) && OtherRenameLine(kNovellDlls[i]);
        if (!read)
            return false;
        if (other) {
            if (!Gone(shipped))
                return false;
            continue;
        }
        if (Exists(system) && !IsNewer(shipped, system)) {
            if (!Gone(shipped))
                return false;
            continue;
        }
        // The system's copy is kept until the uninstall puts it back.
        std::string saved = Saved("SYSTEM", kNovellDlls[i]);
        if (Exists(system) && !Exists(saved) &&
            (!MakeSaveFolder("SYSTEM") || !CopyFileA(system.c_str(), saved.c_str(), TRUE)))
            return false;
        if (s.platform == kWindowsNt) {
            if (!MoveFileExA(system.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ||
                !MoveFileExA(shipped.c_str(), system.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT))
                return false;
            s.restartNeeded = true;
            continue;
        }
        if (!Exists(Wininit())) {
            if (!MarkOwn("WININIT.INI"))
                return false;
            HANDLE h = CreateFileA(Wininit().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
            if (h == INVALID_HANDLE_VALUE || !CloseHandle(h))
                return false;
        }
        if (!FCreateSysIniKeyValue(Wininit().c_str(), "rename", system.c_str(), shipped.c_str(), cmoOverwrite))
            return false;
        s.restartNeeded = true;
    }
    return true;
}

}  // namespace nwsetup
