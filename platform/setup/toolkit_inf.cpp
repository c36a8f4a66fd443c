// The setup toolkit's INF file, copy list, costing and copying.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "setup_internal.h"
#include "toolkit_internal.h"
#include "win/kernel.h"
#include "win/lzexpand.h"
#include "win/sandbox.h"
#include "win/setupkit.h"

namespace hxt::setup {
namespace {

// Reads an INF of file sections, builds a copy list from chosen sections, works out the disk space
// that list needs on each drive and copies it. FOpenInf parses the whole file and replaces the
// stored sections only when every line is valid. FAddSectionFilesToCopyList then turns one
// section's files into source and destination pairs with sizes, and can be called for several
// sections. LcbGetCopyListCost and GrcCopyFilesInCopyList read that list; each copy goes through
// CopyExpanded, which also serves FCopyOneFile. Sections and list share one mutex, and costs are
// read from and written to symbol-table lists with one entry per drive letter.
struct InfFile {
    std::string name;
    std::string rename;  // the name at the destination ("" keeps the file's)
    long long size = -1;  // -1: the source file's size
};

// One file to copy: full Windows source and destination paths and the byte count used for costing.
struct CopyItem {
    std::string source, destination;
    long long size;
};

struct CopyState {
    std::mutex lock;
    // Sections keep file order and duplicates; lookups take the first one with a matching name.
    std::vector<std::pair<std::string, std::vector<InfFile>>> sections;
    std::vector<CopyItem> list;
};

CopyState& C()
{
    static auto* c = new CopyState;
    return *c;
}

// Strips spaces, tabs and the CR left by CRLF line ends.
std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Splits on every comma with no quoting and trims each field: "1, a.dll ,SIZE=9" gives "1",
// "a.dll" and "SIZE=9". A trailing comma yields an empty last field.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t comma = line.find(',', at);
        out.push_back(Trim(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos)
            return out;
        at = comma + 1;
    }
}

// A file name of a section: a name only, never a folder, a drive or a step up.
bool PlainName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

// A file line is a disk number made of digits, a plain file name, then optional RENAME= and SIZE=
// fields, as in "1,app.ex_,RENAME=app.exe,SIZE=5000". Any other field rejects the line, including
// an empty field, an option with no value or a size followed by other text.
bool ParseFile(const std::string& line, InfFile* f)
{
    std::vector<std::string> fields = Fields(line);
    if (fields.size() < 2 || fields[0].empty() || fields[1].empty())
        return false;
    for (char c : fields[0])
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    f->name = fields[1];
    if (!PlainName(f->name))
        return false;
    for (size_t i = 2; i < fields.size(); ++i) {
        const std::string& x = fields[i];
        if (strncasecmp(x.c_str(), "RENAME=", 7) == 0 && x.size() > 7) {
            f->rename = x.substr(7);
            if (!PlainName(f->rename))
                return false;
        } else if (strncasecmp(x.c_str(), "SIZE=", 5) == 0 && x.size() > 5) {
            char* end = nullptr;
            long long v = std::strtoll(x.c_str() + 5, &end, 10);
            if (*end || v < 0)
                return false;
            f->size = v;
        } else {
            return false;
        }
    }
    return true;
}

// Adds a backslash unless one already ends the folder; an empty folder becomes "\".
std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

// Returns the size of a regular file through its host path, or 0 if the path cannot be mapped, is
// missing or is not a regular file.
long long SourceSize(const std::string& path)
{
    struct stat st {};
    std::string host = HostPath(path.c_str());
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// Maps the drive letter case-insensitively to 0 for A through 25 for Z. Paths without "X:" give -1
// and are left out of costing.
int DriveIndex(const std::string& path)
{
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return -1;
    return std::toupper(static_cast<unsigned char>(path[0])) - 'A';
}

// Reads up to 26 counts, where entry i belongs to drive A + i. A missing argument or list means
// all zeros. Empty entries stay 0, while text after the digits or a negative number fails the
// whole read.
bool ReadCounts(LPCSTR list, std::vector<long long>* counts)
{
    counts->assign(26, 0);
    if (!list)
        return true;
    std::vector<std::string> items;
    if (!ListItems(list, &items))
        return true;
    for (size_t i = 0; i < items.size() && i < 26; ++i) {
        char* end = nullptr;
        long long v = std::strtoll(items[i].c_str(), &end, 10);
        if (items[i].empty())
            continue;
        if (*end || v < 0)
            return false;
        (*counts)[i] = v;
    }
    return true;
}

// Byte counts are never negative; a sum past the largest stays there.
long long AddCount(long long a, long long b) { return b > LLONG_MAX - a ? LLONG_MAX : a + b; }

// The bytes a file takes on a drive: whole clusters of 4096.
long long Clusters(long long size) { return size / 4096 * 4096 == size ? size : AddCount(size / 4096 * 4096, 4096); }

// Writes all 26 counts as decimal text, replacing the list; a null list name writes nothing.
void WriteCounts(LPCSTR list, const std::vector<long long>& counts)
{
    if (!list)
        return;
    std::vector<std::string> items;
    for (long long v : counts)
        items.push_back(std::to_string(v));
    SetList(list, items);
}

}  // namespace

// Reads the whole source, expands it when it is SZDD-compressed and writes the result at the
// destination. Sources that cannot be mapped or read fail with ERROR_FILE_NOT_FOUND, and bad
// compressed data fails with ERROR_INVALID_DATA.
bool CopyExpanded(const std::string& source, const std::string& destination)
{
    std::string from = HostPath(source.c_str()), to = HostPath(destination.c_str());
    std::vector<BYTE> data, expanded;
    if (from.empty() || to.empty() || !ReadHostFile(from, &data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (IsSzdd(data.data(), data.size())) {
        if (!ExpandSzdd(data.data(), data.size(), &expanded)) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        data.swap(expanded);
    }
    if (!WriteHostFile(to, data.data(), data.size()))
        return false;
    // The copy keeps the source's mode and last-write time, as the toolkit's copy does; a
    // copy that cannot take them is reported.
    struct stat st {};
    // Permission bits and times are applied after the data is written, so a failure here returns
    // false with ERROR_WRITE_FAULT while the written file remains. A failed stat skips both steps.
    bool ok = stat(from.c_str(), &st) == 0 && !hxt::sandbox::FileStepFails() &&
              chmod(to.c_str(), st.st_mode & 07777) == 0;
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (!ok || utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

}  // namespace hxt::setup

using namespace hxt::setup;

extern "C" {

BOOL FOpenInf(LPCSTR path, BOOL, BOOL)
{
    std::vector<BYTE> data;
    // Both flag arguments are ignored.
    std::string host = path ? HostPath(path) : std::string();
    if (host.empty() || !ReadHostFile(host, &data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::pair<std::string, std::vector<InfFile>>> sections;
    std::string text(data.begin(), data.end());
    size_t at = 0;
    // at is set to size + 1 after the last line, so a final line without a newline is still read
    // once.
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        std::string line = Trim(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        at = nl == std::string::npos ? text.size() + 1 : nl + 1;
        // Text after a semicolon is a comment, so a line holding only a comment is skipped.
        if (size_t semi = line.find(';'); semi != std::string::npos)
            line = Trim(line.substr(0, semi));
        if (line.empty())
            continue;
        if (line[0] == '[') {
            // A header needs a closing bracket and at least one name character, so "[]" fails.
            if (line.back() != ']' || line.size() < 3) {
                SetLastError(ERROR_INVALID_DATA);
                return FALSE;
            }
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        InfFile f;
        // A file line before any header, or one that ParseFile rejects, fails the whole open and
        // leaves the previous sections in place.
        if (sections.empty() || !ParseFile(line, &f)) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        sections.back().second.push_back(f);
    }
    std::lock_guard g(C().lock);
    C().sections = std::move(sections);
    return TRUE;
}

void ResetCopyList()
{
    std::lock_guard g(C().lock);
    C().list.clear();
}

BOOL FAddSectionFilesToCopyList(LPCSTR section, LPCSTR sourceFolder, LPCSTR destinationFolder)
{
    if (!section || !sourceFolder || !destinationFolder) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard g(C().lock);
    // Section names match case-insensitively. Only the first match is used, and a section with no
    // files still succeeds.
    for (const auto& [name, files] : C().sections) {
        if (strcasecmp(name.c_str(), section) != 0)
            continue;
        // Folder and name are joined with one backslash: "A:" and app.dll give "A:\app.dll". A
        // file without SIZE= is measured now, so a source missing at this moment costs 0.
        std::string src = WithSlash(sourceFolder), dst = WithSlash(destinationFolder);
        for (const InfFile& f : files)
            C().list.push_back(
                {src + f.name, dst + (f.rename.empty() ? f.name : f.rename), f.size < 0 ? SourceSize(src + f.name) : f.size});
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Starts each drive at its count from the extra list and adds each listed file to its destination
// drive, rounded up to whole 4096-byte clusters. It then compares every drive with a nonzero cost
// against that drive's free space. For example, 5000 bytes round up to 8192, and with 4096 free on
// C, C needs 4096. Per-drive costs and shortfalls go to costList and needList, and the summed
// shortfall is returned, capped at 0x7FFFFFFF.
LCB LcbGetCopyListCost(LPCSTR extraList, LPCSTR costList, LPCSTR needList)
{
    std::vector<long long> cost;
    if (!ReadCounts(extraList, &cost)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    {
        std::lock_guard g(C().lock);
        for (const CopyItem& i : C().list) {
            int d = DriveIndex(i.destination);
            if (d >= 0)
                cost[d] = AddCount(cost[d], Clusters(i.size));
        }
    }
    std::vector<long long> need(26, 0);
    long long lacking = 0;
    for (int d = 0; d < 26; ++d) {
        if (!cost[d])
            continue;
        LCB free = LcbFreeDrive(CHAR('A' + d));
        // A drive whose free space cannot be read counts its whole cost as lacking.
        long long short_ = free < 0 ? cost[d] : cost[d] - free;
        if (short_ > 0)
            need[d] = short_, lacking = AddCount(lacking, short_);
    }
    WriteCounts(costList, cost);
    WriteCounts(needList, need);
    return LCB(lacking > 0x7FFFFFFF ? 0x7FFFFFFF : lacking);
}

GRC GrcCopyFilesInCopyList(HINSTANCE)
{
    // Works on a copy of the list so that no lock is held while message boxes wait for the user.
    std::vector<CopyItem> list;
    {
        std::lock_guard g(C().lock);
        list = C().list;
    }
    for (const CopyItem& i : list) {
        // Asks for the disk until the source appears. Cancel ends the run with grcUserQuit and
        // keeps the files already copied.
        while (!FileThere(i.source)) {
            std::string text = "Setup cannot find the file " + i.source + ".\n\nInsert the disk that holds it.";
            if (DoMsgBox(text.c_str(), "Setup", MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
                return grcUserQuit;
        }
        size_t cut = i.destination.rfind('\\');
        for (;;) {
            // Creates the destination's folder, which is the text before its last backslash, then
            // copies. On failure, Retry repeats both steps and Cancel returns grcNotOkay.
            if (FCreateDir(i.destination.substr(0, cut).c_str()) && CopyExpanded(i.source, i.destination))
                break;
            std::string text = "Setup cannot copy " + i.source + " to " + i.destination + ".";
            if (DoMsgBox(text.c_str(), "Setup", MB_RETRYCANCEL | MB_ICONSTOP) != IDRETRY)
                return grcNotOkay;
        }
    }
    return grcOkay;
}

BOOL FCopyOneFile(LPCSTR source, LPCSTR destination)
{
    if (!source || !destination) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Copies without creating the destination folder.
    return CopyExpanded(source, destination) ? TRUE : FALSE;
}

}  // extern "C"
