// Temporary files of the install's copy steps, which a run killed in the middle of a copy
// leaves behind.
//
// What the copies make besides their targets: each expansion's "<target>.new" and the copy of
// its source that the system writes under "<target>.new.copy-part" on the way, the INF copy's
// "<INF target>.copy-part", and the version library's VER*.TMP in the folder it installs
// LPT.VXD in. The first are fixed names of the install's own targets; a VER*.TMP is taken for
// ours only when its bytes are those of the package's replacement (a compressed replacement,
// whose copy holds other bytes, or another program's VER*.TMP, is never deleted).
//
// Contract:
// - Before the first of these files can exist, the maker key's "HdKeyCopying" names the
//   version library's folder (one registry save), and it is removed only once none of them is
//   left: a kill at any moment leaves either no leftover or the note.
// - The install removes them at its end, whatever its result (a leftover that stays fails it,
//   the note kept; a note that alone stays names nothing left, so the install stands and the
//   next run crosses it out), and takes back those of an earlier run before it changes
//   anything (failing, and changing nothing, while the note stays); the restore
//   removes them before it finishes the maker key, leaving to the next start of Windows what it
//   cannot delete at once. Each of these may be done again.
// - Bounded: a fixed list of names and one search of one folder.
#include "portrest.h"
#include "regtree.h"
#include "win/file.h"

namespace portrest {

namespace {

constexpr char kCopying[] = "HdKeyCopying";

bool IsVersionTemporary(const std::string& name)
{
    if (name.size() != 11 || !SameNoCase(name.substr(0, 3), "VER") || !SameNoCase(name.substr(7), ".TMP"))
        return false;
    for (size_t i = 3; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The leftovers there are now.
std::vector<std::string> Leftovers(const std::string& versionFolder)
{
    std::vector<std::string> files;
    std::vector<std::string> names;
    for (const std::string& target : ExpansionTargets()) {
        names.push_back(target + kExpansionSuffix);
        names.push_back(target + kExpansionSuffix + kCopyPartSuffix);
    }
    names.push_back(InfTarget() + kCopyPartSuffix);
    for (const std::string& f : names)
        if (FileExists(f))
            files.push_back(f);
    if (versionFolder.empty())
        return files;
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((versionFolder + "\\VER*.TMP").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        std::string file = versionFolder + "\\" + found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsVersionTemporary(found.cFileName) &&
            IsPackageCopy(file))
            files.push_back(file);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return files;
}

}  // namespace

bool NoteCopying(const std::string& versionFolder)
{
    RegKey maker;
    return !versionFolder.empty() && maker.Open(HKEY_LOCAL_MACHINE, kMakerKey) &&
           WriteText(maker.get(), kCopying, versionFolder);
}

bool RemoveCopyLeftovers(bool atNextStart, bool* filesGone)
{
    bool unused = false;
    bool& gone = filesGone ? *filesGone : unused;
    gone = true;
    RegKey maker;
    if (!maker.Open(HKEY_LOCAL_MACHINE, kMakerKey))
        return true;
    std::string folder;
    if (!ReadText(maker.get(), kCopying, &folder)) {
        bool none = RegQueryValueExA(maker.get(), kCopying, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
        gone = none;
        return none;
    }
    for (const std::string& f : Leftovers(folder))
        gone = (atNextStart ? RemoveAtNextStart(f) : (DeleteFileA(f.c_str()) || !FileExists(f))) && gone;
    return gone && RegDeleteValueA(maker.get(), kCopying) == ERROR_SUCCESS;
}

}  // namespace portrest
