/*
 * Maps Windows-style paths onto a host directory tree under one root. The root comes from HXT_ROOT
 * or defaults to "hxt-root", and each path component is resolved against existing entries by
 * case-insensitive name or by a generated 8.3 short name. An in-use set of host paths is kept as a
 * text file under that root; it is guarded by its own mutex and rewritten whole on every change.
 * Two step counters let tests make the Nth registry save or file step fail, or end the process at
 * that step.
 */
#include "win/sandbox.h"

#include <dirent.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <set>
#include <mutex>
#include <vector>

#include "fault_control.h"
#include "win/codepage.h"

namespace hxt::sandbox {
namespace {

// Never destroyed, so it stays valid for calls made during program exit.
std::mutex& Lock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// Guarded by Lock(); empty means no root is chosen yet, and Root() fills it on first use.
std::string& RootRef()
{
    static std::string* r = new std::string;
    return *r;
}

// Creates every prefix that ends at a '/' and then the whole path, accepting ones that already
// exist; "a/b" makes "a" then "a/b", and a leading '/' yields an empty first prefix that is
// skipped.
bool MakeDirs(const std::string& path)
{
    if (path.empty())
        return true;
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!cur.empty() && mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST)  // the umask gives the mode
                return false;
        }
        if (i < path.size())
            cur += path[i];
    }
    return true;
}

// ASCII only; bytes above 0x7F pass through unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Expects an upper-cased character; any byte with the high bit set counts as allowed.
bool ShortChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("$%'-_@~`!(){}^#&", c) ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether a name is already an 8.3 name (before upper-casing).
bool IsShortName(const std::string& name)
{
    if (name == "." || name == "..")
        return true;
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // Base must have 1 to 8 characters, extension at most 3, and only one dot is allowed: "a.b.c"
    // fails because its extension "b.c" still holds a dot.
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    for (char c : base + ext)
        if (!ShortChar(Upper(c)))
            return false;
    return true;
}

// Splits at the last dot, treating a leading dot as part of the base, then upper-cases and drops
// disallowed characters; "My File.html" gives stem "MYFILE" and extension "HTM".
std::string Stem(const std::string& name, std::string* ext)
{
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string e = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    std::string b, x;
    for (char c : base)
        if (ShortChar(Upper(c)))
            b += Upper(c);
    for (char c : e)
        if (ShortChar(Upper(c)) && x.size() < 3)
            x += Upper(c);
    *ext = x;
    return b.substr(0, 6);
}

}  // namespace

std::string ShortName(const std::string& hostDir, const std::string& name)
{
    // Names that already fit 8.3 are only upper-cased.
    if (IsShortName(name)) {
        std::string up;
        for (char c : name)
            up += Upper(c);
        return up;
    }
    std::string ext;
    std::string stem = Stem(name, &ext);
    std::vector<std::string> same;
    if (DIR* d = opendir(hostDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name, x;
            // Numbers the long names in hostDir that share this stem and extension, in byte order,
            // so "Program Data" becomes PROGRA~1 and "Program Files" PROGRA~2. A name not found in
            // the directory, or in a directory that cannot be opened, gets the number after all of
            // them.
            if (!IsShortName(n) && Stem(n, &x) == stem && x == ext)
                same.push_back(n);
        }
        closedir(d);
    }
    std::sort(same.begin(), same.end());
    size_t index = std::find(same.begin(), same.end(), name) - same.begin() + 1;
    std::string number = std::to_string(index);
    // Shortens the stem so stem, '~' and number fit in 8 characters: number 12 leaves 5, giving
    // "PROGR~12".
    std::string out = stem.substr(0, std::min(stem.size(), 7 - number.size())) + "~" + number;
    return ext.empty() ? out : out + "." + ext;
}

namespace {

// Finds an entry of dir whose name equals name ignoring case, or whose short (8.3) name it is.
std::string MatchEntry(const std::string& dir, const std::string& name)
{
    DIR* d = opendir(dir.c_str());
    // An unreadable or missing directory keeps the caller's spelling, so components below a
    // missing directory are passed through unchanged.
    if (!d)
        return name;
    std::string found = name;
    bool matched = false;
    std::vector<std::string> entries;
    while (dirent* e = readdir(d)) {
        entries.push_back(e->d_name);
        // An exact match ends the scan; otherwise the last case-insensitive match read wins.
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            matched = true;
            if (found == name)
                break;
        }
    }
    closedir(d);
    // Short names are tried only for names containing '~' and only when no case-insensitive match
    // exists; ShortName reopens the directory for each entry it checks.
    if (!matched && name.find('~') != std::string::npos)
        for (const auto& entry : entries)
            if (entry != "." && entry != ".." && strcasecmp(ShortName(dir, entry).c_str(), name.c_str()) == 0)
                return entry;
    return found;
}

}  // namespace

const std::string& Root()
{
    std::lock_guard g(Lock());
    std::string& r = RootRef();
    if (r.empty()) {
        const char* env = std::getenv("HXT_ROOT");
        // The default is relative to the working directory; trailing slashes are stripped, but a
        // lone "/" is kept.
        r = env && *env ? env : "hxt-root";
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        MakeDirs(r);
    }
    // The reference points at the shared string, which a later SetRoot call replaces.
    return r;
}

bool RootChosen()
{
    const char* env = std::getenv("HXT_ROOT");
    std::lock_guard g(Lock());
    // True when HXT_ROOT is set, or when a stored root differs from the default.
    return (env && *env) || (!RootRef().empty() && RootRef() != "hxt-root");
}

void SetRoot(const std::string& root)
{
    std::lock_guard g(Lock());
    // Not trimmed like Root(); an empty root makes the next Root() call choose again.
    RootRef() = root;
    MakeDirs(root);
}

std::string ExpandEnvironment(const std::string& p)
{
    static const struct { const char* name; const char* value; } vars[] = {
        {"%TEMP%", "C:\\WINDOWS\\TEMP"}, {"%TMP%", "C:\\WINDOWS\\TEMP"},
        {"%WINDIR%", "C:\\WINDOWS"},     {"%SYSTEMROOT%", "C:\\WINDOWS"},
    };
    std::string out = p;
    for (const auto& v : vars) {
        size_t len = std::string(v.name).size();
        // Case-insensitive replacement of four fixed names; other %...% text is left as it is.
        // Skipping past the inserted value keeps it from being scanned again.
        for (size_t pos = 0; (pos = out.size() >= len ? out.find('%', pos) : std::string::npos) != std::string::npos;) {
            if (strncasecmp(out.c_str() + pos, v.name, len) == 0) {
                out.replace(pos, len, v.value);
                pos += std::string(v.value).size();
            } else {
                ++pos;
            }
        }
    }
    return out;
}

std::string MapPath(const std::string& windowsPath)
{
    std::string p = ExpandEnvironment(windowsPath);
    for (char& c : p)
        if (c == '/')
            c = '\\';
    if (p.rfind("\\??\\", 0) == 0 || p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\DosDevices\\", 0) == 0)
        p = p.substr(p.find('\\', 1) + 1);
    if (p.rfind("\\\\", 0) == 0)
        return "";  // UNC and device namespaces are not mapped
    char drive = 'c';
    // Paths without a drive letter map to drive c; the letter is lower-cased, and anything other
    // than a letter is refused with an empty result.
    if (p.size() >= 2 && p[1] == ':') {
        char d = p[0];
        if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')))
            return "";
        drive = char(d | 0x20);
        p = p.substr(2);
    }
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '\\') {
            // ".." above the drive root is dropped, so "C:\..\x" maps to root/c/x; empty and "."
            // components vanish.
            if (cur == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!cur.empty() && cur != ".") {
                parts.push_back(cur);
            }
            cur.clear();
        } else {
            cur += p[i];
        }
    }
    std::string host = Root() + "/" + std::string(1, drive);
    for (const auto& part : parts)
        host += "/" + MatchEntry(host, part);
    return host;
}

// Converted to UTF-8 before mapping.
std::string MapPath(const std::u16string& windowsPath) { return MapPath(hxt::Utf16ToUtf8(windowsPath)); }

bool MakeParents(const std::string& hostPath)
{
    size_t slash = hostPath.rfind('/');
    // A path without '/' needs no parent directories.
    return slash == std::string::npos || MakeDirs(hostPath.substr(0, slash));
}

namespace {

std::string InUseFile() { return Root() + "/inuse.txt"; }

std::mutex& InUseLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// Lower-cases A-Z only, so in-use lookups ignore ASCII case.
std::string Folded(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

// A missing file gives an empty set; callers hold InUseLock.
std::set<std::string> ReadInUse()
{
    std::set<std::string> paths;
    std::ifstream in(InUseFile());
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            paths.insert(line);
    return paths;
}

}  // namespace

bool InUse(const std::string& hostPath)
{
    std::lock_guard g(InUseLock());
    return ReadInUse().count(Folded(hostPath)) != 0;
}

void SetInUse(const std::string& hostPath, bool inUse)
{
    std::lock_guard g(InUseLock());
    std::set<std::string> paths = ReadInUse();
    if (inUse)
        paths.insert(Folded(hostPath));
    else
        paths.erase(Folded(hostPath));
    // The full set goes to a temporary file that is then renamed over the old one, so readers see
    // either the old list or the new one in full.
    std::string tmp = InUseFile() + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& p : paths)
            out << p << "\n";
    }
    std::rename(tmp.c_str(), InUseFile().c_str());
}

void ClearInUse()
{
    std::lock_guard g(InUseLock());
    // Removing the file empties the set.
    std::remove(InUseFile().c_str());
}

namespace {

struct FaultCounter {
    std::mutex lock;
    long count = 0;
    long failAt = 0;  // 0: none
    // What the step at failAt does: fails, or ends the program at once as a kill at that
    // moment would (by SIGKILL, or by _exit with kEndedAtStep for a forked child).
    enum class Hit { Fail, Kill, End } hit = Hit::Fail;
    // Returns true only on the failAt-th call since arming; later calls return false. A Kill or
    // End hit does not return.
    bool Step()
    {
        std::lock_guard g(lock);
        const bool reached = ++count == failAt;
        if (reached && hit == Hit::Kill)
            raise(SIGKILL);
        if (reached && hit == Hit::End)
            _exit(hxt::test::kEndedAtStep);
        return reached;
    }
};

FaultCounter& RegistrySaves()
{
    // Registry saves and file steps count separately.
    static auto* c = new FaultCounter;
    return *c;
}

FaultCounter& FileSteps()
{
    static auto* c = new FaultCounter;
    return *c;
}

void Arm(FaultCounter& c, long n, FaultCounter::Hit hit = FaultCounter::Hit::Fail)
{
    std::lock_guard g(c.lock);
    // Counting restarts at arming, so Arm(c, 3) makes the third Step after it hit.
    c.count = 0;
    c.failAt = n;
    c.hit = hit;
}

long Count(FaultCounter& c)
{
    std::lock_guard g(c.lock);
    return c.count;
}

}  // namespace

bool RegistrySaveFails() { return RegistrySaves().Step(); }
bool FileStepFails() { return FileSteps().Step(); }

}  // namespace hxt::sandbox

namespace hxt::test {

using Hit = hxt::sandbox::FaultCounter::Hit;

// Each hook rearms its counter and resets its count; n of 0 disarms it.
void FailNthRegistrySave(long n) { hxt::sandbox::Arm(hxt::sandbox::RegistrySaves(), n); }
void KillAtNthRegistrySave(long n) { hxt::sandbox::Arm(hxt::sandbox::RegistrySaves(), n, Hit::Kill); }
// Reports steps taken since the last arming.
long RegistrySaves() { return hxt::sandbox::Count(hxt::sandbox::RegistrySaves()); }
void FailNthFileStep(long n) { hxt::sandbox::Arm(hxt::sandbox::FileSteps(), n); }
long FileSteps() { return hxt::sandbox::Count(hxt::sandbox::FileSteps()); }
void EndAtNthRegistrySave(long n) { hxt::sandbox::Arm(hxt::sandbox::RegistrySaves(), n, Hit::End); }
void EndAtNthFileStep(long n) { hxt::sandbox::Arm(hxt::sandbox::FileSteps(), n, Hit::End); }

}  // namespace hxt::test
