// Helpers shared by the install and the restore.
#include <strings.h>

#include <vector>

#include "portrest.h"
#include "win/file.h"
#include "win/sysinfo.h"

namespace portrest {

// GetWindowsDirectoryA returns the length without the terminating null, 0 on failure, or the
// needed size when the buffer is too small; both failure cases fall back to "C:\WINDOWS".
std::string WindowsDir()
{
    char buf[MAX_PATH];
    UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string("C:\\WINDOWS");
}

std::string SystemDir()
{
    char buf[MAX_PATH];
    UINT n = GetSystemDirectoryA(buf, sizeof buf);
    // The same length check as WindowsDir; on failure the path is built from WindowsDir plus
    // "\SYSTEM".
    return n && n < sizeof buf ? std::string(buf, n) : WindowsDir() + "\\SYSTEM";
}

bool InfInOtherFolder()
{
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    // True only for version 4.0 whose service string is exactly " B" or " C", ignoring case; a
    // failed GetVersionExA gives false.
    return GetVersionExA(&v) && v.dwMajorVersion == 4 && v.dwMinorVersion == 0 &&
           (SameNoCase(v.szCSDVersion, " B") || SameNoCase(v.szCSDVersion, " C"));
}

bool SameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool ReadText(HKEY key, const char* name, std::string* value)
{
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // One byte more than the reported size, so a value stored without its terminating null still
    // ends in one.
    std::vector<BYTE> data(size + 1);
    if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // Terminates at the size the second query reports, never past the extra byte.
    data[std::min<size_t>(size, data.size() - 1)] = 0;
    *value = reinterpret_cast<const char*>(data.data());
    return true;
}

bool WriteText(HKEY key, const char* name, const std::string& value)
{
    // The size counts the terminating null, as REG_SZ data needs.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD(value.size() + 1)) == ERROR_SUCCESS;
}

namespace {

// The parts of a backslash path; false when one is empty.
bool Parts(const std::string& path, std::vector<std::string>* parts)
{
    parts->clear();
    size_t at = 0;
    while (true) {
        size_t next = path.find('\\', at);
        // An empty part comes from an empty path, doubled backslashes, or a leading or trailing
        // one: "Enum\A\B\C" gives four parts, "Enum\A\" fails.
        std::string part = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (part.empty())
            return false;
        parts->push_back(part);
        if (next == std::string::npos)
            return true;
        at = next + 1;
    }
}

}  // namespace

bool IsDeviceNodePath(const std::string& path)
{
    std::vector<std::string> parts;
    return Parts(path, &parts) && parts.size() == 4 && SameNoCase(parts[0], "Enum");
}

bool IsClassReference(const std::string& driver)
{
    std::vector<std::string> parts;
    return Parts(driver, &parts) && parts.size() == 2;
}

std::string FilePart(const std::string& path)
{
    // The last backslash, slash or colon ends the folder: "C:x.inf" gives "x.inf"; a name with
    // none comes back whole.
    size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path)
{
    // Zero access only tests that the file opens; any open failure, not only absence, gives false.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool ReadWhole(const std::string& path, std::string* bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bytes->clear();
    char buf[4096];
    DWORD got = 0;
    bool ok;
    // Reads until ReadFile reports zero bytes; a failed read returns false with the bytes read so
    // far kept. An empty file gives true and an empty string.
    while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr) != 0) && got > 0)
        bytes->append(buf, got);
    CloseHandle(h);
    return ok;
}

bool IsPackageCopy(const std::string& file)
{
    std::string a, b;
    // A byte-for-byte match with qelpt.upd; false when either file cannot be read.
    return ReadWhole(file, &a) && ReadWhole(SystemDir() + "\\qelpt.upd", &b) && a == b;
}

}  // namespace portrest
