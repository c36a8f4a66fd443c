// The setup toolkit's files, folders, drives, INI files and Program Manager calls.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "setup_control.h"
#include "setup_internal.h"
#include "toolkit_internal.h"
#include "win/ddeml.h"
#include "win/file.h"
#include "win/inifile.h"
#include "win/kernel.h"
#include "win/setupkit.h"
#include "win/sysinfo.h"

namespace hxt::setup {
namespace {

// Implements the toolkit's file, folder, drive, INI and Program Manager calls as C entry points
// over Win32-style calls and host directory walks. Paths are Windows paths: ValidFolder checks
// their shape, and FCreateDir then builds each missing folder from the drive down. FindIn maps a
// folder to the host through HostPath to search a tree. Removable drives come only from a set that
// test::SetRemovableDrive fills and ResetDrives empties, both guarded by DriveLock. Each Program
// Manager call opens a fresh client-only DDE conversation with PROGMAN, sends one execute string
// and closes it.
std::mutex& DriveLock()
{
    // Heap-allocated and never freed, so the lock outlives static destruction order.
    static auto* m = new std::mutex;
    return *m;
}

// Upper-case drive letters that FIsRemoveDrive reports as removable, allocated once and never
// freed like the lock.
std::set<char>& Removable()
{
    static auto* s = new std::set<char>;
    return *s;
}

char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

// A character allowed in a path part is any byte from 32 up, so bytes above 127 pass through the
// unsigned cast, except the separators and wildcards listed.
bool NameChar(char c) { return static_cast<unsigned char>(c) >= 32 && !std::strchr("\\/:*?\"<>|", c); }

// "X:" or "X:\" then names; trailing "\" characters allowed.
bool ValidFolder(const std::string& s, bool needName)
{
    if (s.size() < 2 || !std::isalpha(static_cast<unsigned char>(s[0])) || s[1] != ':')
        return false;
    size_t end = s.size();
    // Trailing backslashes are trimmed but never past the root, so "C:\\" stops at 3 and is
    // treated as the root "C:\".
    while (end > 3 && s[end - 1] == '\\')
        --end;
    // Only a drive is left: "C:" or "C:\" pass when no name is required, while "C:x" fails because
    // s[2] is not a backslash.
    if (end == 2 || end == 3)
        return !needName && (end == 2 || s[2] == '\\');
    if (s[2] != '\\')
        return false;
    std::string part;
    // Splits the rest on backslashes, with i == end closing the last part. An empty part, as in
    // "C:\a\\b", or one made only of dots and spaces, as in "C:\..", makes the path invalid.
    for (size_t i = 3; i <= end; ++i) {
        if (i == end || s[i] == '\\') {
            if (part.empty() || part.find_first_not_of(". ") == std::string::npos)
                return false;
            part.clear();
        } else if (!NameChar(s[i])) {
            return false;
        } else {
            part += s[i];
        }
    }
    return true;
}

// Searches a folder, then its subfolders depth first, for a file whose name matches
// case-insensitively, and writes the Windows path of the first hit to found. A folder's files are
// checked in directory-read order before any subfolder, and subfolders are visited in
// case-insensitive name order. Recursion stops past 32 levels. A folder that HostPath cannot map
// or that fails to open yields false.
bool FindIn(const std::string& windowsFolder, const std::string& file, int depth, std::string* found)
{
    std::string host = HostPath(windowsFolder.c_str());
    DIR* d = host.empty() ? nullptr : opendir(host.c_str());
    if (!d || depth > 32) {
        if (d)
            closedir(d);
        return false;
    }
    std::vector<std::string> files, folders;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        struct stat st {};
        // Entries whose stat fails are skipped rather than ending the search; stat follows links,
        // so a link to a folder is searched as a folder.
        if (stat((host + "/" + n).c_str(), &st) != 0)
            continue;
        (S_ISDIR(st.st_mode) ? folders : files).push_back(n);
    }
    closedir(d);
    // Keeps exactly one backslash between folder and name whether or not the caller's folder ends
    // with one.
    std::string base = windowsFolder.back() == '\\' ? windowsFolder : windowsFolder + "\\";
    for (const std::string& n : files)
        if (strcasecmp(n.c_str(), file.c_str()) == 0) {
            *found = base + n;
            return true;
        }
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& n : folders)
        if (FindIn(base + n, file, depth + 1, found))
            return true;
    return false;
}

// DDE requires a callback even for a client-only instance; this one handles nothing.
HDDEDATA NoCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// Sends one command string to Program Manager over DDE and reports whether the execute transaction
// succeeded. Every handle taken is released in reverse order whatever the outcome.
bool Progman(const std::string& command)
{
    DWORD instance = 0;
    if (DdeInitializeA(&instance, NoCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return false;
    HSZ name = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
    HCONV conv = name ? DdeConnect(instance, name, name, nullptr) : nullptr;
    // The string is copied because the transaction takes a non-const byte pointer. size + 1 sends
    // the terminating NUL with the text, and the wait is capped at 10000 ms.
    std::string data = command;
    DWORD result = 0;
    bool ok = conv && DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), DWORD(data.size() + 1), conv,
                                           nullptr, 0, XTYP_EXECUTE, 10000, &result) != nullptr;
    if (conv)
        DdeDisconnect(conv);
    if (name)
        DdeFreeStringHandle(instance, name);
    DdeUninitialize(instance);
    return ok;
}

// Null and empty strings both count as missing arguments.
bool Text(LPCSTR s) { return s && *s; }

}  // namespace

bool FolderThere(const std::string& path)
{
    // Both tests fail when the attributes cannot be read, so a missing path is neither a folder
    // nor a file.
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileThere(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace test {

// Marks or unmarks a drive letter as removable, case-insensitively, for FIsRemoveDrive.
void SetRemovableDrive(char drive, bool removable)
{
    std::lock_guard g(DriveLock());
    if (removable)
        Removable().insert(Upper(drive));
    else
        Removable().erase(Upper(drive));
}

}  // namespace test

void ResetDrives()
{
    std::lock_guard g(DriveLock());
    Removable().clear();
}

}  // namespace hxt::setup

using namespace hxt::setup;

extern "C" {

BOOL FCreateDir(LPCSTR folder)
{
    // A bare drive is accepted as well as a full folder path, so "C:" reaches the final check
    // without creating anything.
    if (!Text(folder) || !ValidFolder(folder, false)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    std::string f = folder;
    while (f.size() > 3 && f.back() == '\\')
        f.pop_back();
    // Each backslash position, and the end of the string, cuts a prefix to create in order:
    // "C:\a\b" gives "C:\a" and then "C:\a\b". Existing folders are skipped. The first failed
    // create stops the walk and leaves the earlier levels in place.
    for (size_t at = 3; at <= f.size(); ++at) {
        if (at < f.size() && f[at] != '\\')
            continue;
        std::string part = f.substr(0, at);
        if (part.size() > 2 && !FolderThere(part) && !CreateDirectoryA(part.c_str(), nullptr))
            return FALSE;
    }
    // Confirms that the full folder exists, which also covers the drive-only case where the loop
    // created nothing.
    return FolderThere(f) ? TRUE : FALSE;
}

BOOL FDirExists(LPCSTR folder) { return Text(folder) && FolderThere(folder) ? TRUE : FALSE; }

BOOL FDoesFileExist(LPCSTR path) { return Text(path) && FileThere(path) ? TRUE : FALSE; }

BOOL FValidDir(LPCSTR folder) { return Text(folder) && ValidFolder(folder, false) ? TRUE : FALSE; }

// A file path needs at least one name after the drive and may not end in a backslash.
BOOL FValidPath(LPCSTR path)
{
    if (!Text(path))
        return FALSE;
    std::string p = path;
    return p.back() != '\\' && ValidFolder(p, true) ? TRUE : FALSE;
}

// Returns the full length of the found path, so a result larger than size shows the buffer was too
// small. With no match it writes an empty string and returns 0.
CB CbFindFileInTree(LPCSTR file, LPCSTR folder, LPSTR buffer, CB size)
{
    std::string found;
    if (!Text(file) || !Text(folder) || !FindIn(folder, file, 0, &found))
        return CopyOut("", buffer, size);
    return CopyOut(found, buffer, size);
}

BOOL FIsRemoveDrive(CHAR drive)
{
    std::lock_guard g(DriveLock());
    return Removable().count(Upper(drive)) ? TRUE : FALSE;
}

// Free bytes on the drive's root, capped at 0x7FFFFFFF to fit LCB; -1 means a non-letter or a
// failed query.
LCB LcbFreeDrive(CHAR drive)
{
    if (!std::isalpha(static_cast<unsigned char>(drive))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    char root[4] = {Upper(drive), ':', '\\', 0};
    ULONGLONG free = 0;
    if (!GetDiskFreeSpaceExA(root, &free, nullptr, nullptr))
        return -1;
    return LCB(std::min<ULONGLONG>(free, 0x7FFFFFFF));
}

YNRC YnrcRemoveFile(LPCSTR path)
{
    if (!Text(path))
        return ynrcNo;
    // A path with no file counts as already removed and answers yes.
    if (!FileThere(path) || DeleteFileA(path))
        return ynrcYes;
    return ynrcNo;
}

// Reads the key with a marker as its default and treats the key as absent if the marker comes back
// unchanged. A key with an empty value still counts as present, since the empty string differs
// from the marker.
BOOL FDoesIniKeyExist(LPCSTR file, LPCSTR section, LPCSTR key)
{
    if (!Text(file) || !Text(section) || !Text(key))
        return FALSE;
    const char* none = "\x01\x02";
    char buf[4];
    GetPrivateProfileStringA(section, key, none, buf, sizeof buf, file);
    return std::strcmp(buf, none) != 0 ? TRUE : FALSE;
}

CB CbGetIniKeyString(LPCSTR file, LPCSTR section, LPCSTR key, LPSTR buffer, CB size)
{
    // A null buffer or zero size returns 0 without reading.
    if (!Text(file) || !Text(section) || !Text(key) || !buffer || !size)
        return 0;
    return GetPrivateProfileStringA(section, key, "", buffer, size, file);
}

// The trailing mode argument is ignored. A null value writes an empty value rather than removing
// the key.
BOOL FCreateIniKeyValue(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value, INT)
{
    if (!Text(file) || !Text(section) || !Text(key)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WritePrivateProfileStringA(section, key, value ? value : "", file);
}

BOOL FRemoveIniKey(LPCSTR file, LPCSTR section, LPCSTR key, INT)
{
    if (!Text(file) || !Text(section) || !Text(key)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null value removes the key from the section, as WritePrivateProfileString defines.
    return WritePrivateProfileStringA(section, key, nullptr, file);
}

BOOL FCreateSysIniKeyValue(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value, INT mode)
{
    // The file must be a full path with a drive and at least one name, while FCreateIniKeyValue
    // passes the name on as given.
    if (!Text(file) || !ValidFolder(file, true)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    return FCreateIniKeyValue(file, section, key, value, mode);
}

BOOL FCreateProgManGroup(LPCSTR group, LPCSTR, INT)
{
    // Sends "[CreateGroup(name)]"; the second and third arguments are ignored.
    return Text(group) && Progman("[CreateGroup(" + std::string(group) + ")]") ? TRUE : FALSE;
}

BOOL FShowProgManGroup(LPCSTR group, LPCSTR command, INT)
{
    // The show command defaults to 1 when none is given, as in "[ShowGroup(Tools,1)]".
    return Text(group) && Progman("[ShowGroup(" + std::string(group) + "," + (Text(command) ? command : "1") + ")]")
               ? TRUE
               : FALSE;
}

BOOL FCreateProgManItem(LPCSTR group, LPCSTR item, LPCSTR commandLine, LPCSTR, INT)
{
    if (!Text(group) || !Text(item) || !Text(commandLine))
        return FALSE;
    // Shows the group first so that the AddItem in the same string lands in it: group Tools, item
    // Edit and command C:\E.EXE send "[ShowGroup(Tools,1)][AddItem(C:\E.EXE,Edit)]".
    return Progman("[ShowGroup(" + std::string(group) + ",1)][AddItem(" + commandLine + "," + item + ")]") ? TRUE
                                                                                                         : FALSE;
}

}  // extern "C"
