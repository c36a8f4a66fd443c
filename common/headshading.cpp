/*
 * Gets the printer card's head-shading reply by running the system's FTP client on a generated
 * script, and checks and rearranges such a reply into the stored record layout.
 * FetchHeadShadingFile checks the host text and login words before anything is created. It then
 * makes a new private folder under the temporary folder, names a script and a data file in it,
 * writes the script, runs the client with a time-out and reads the data file. The script, the data
 * file and the folder are deleted before it returns. HeadShadingRecordFromReply works on bytes
 * alone and shares no state with the fetch.
 */
#include "common/headshading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "win/file.h"
#include "win/folders.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/sysinfo.h"

namespace {

// Offsets in a reply. The marker sits at 56 in the normal layout and at 36 in the shifted one, 20
// bytes earlier because the shifted reply has its block at 16 instead of 36. The 32-bit length
// sits at 88 of the rebuilt record.
constexpr size_t kMarkerNormal = 56, kMarkerShifted = 36, kLengthField = 88;
// Grace period after TerminateProcess, before the handles are closed.
constexpr DWORD kEndWaitMs = 5000;  // for a client that was killed

bool MarkerAt(const BYTE* bytes, size_t size, size_t at)
{
    // The size test comes first, so a short reply is never read past its end.
    return size >= at + 16 && std::memcmp(bytes + at, kHeadShadingMarker, 16) == 0;
}

// Most significant byte first: bytes 00 00 39 40 give 0x3940 = 14656.
DWORD BigEndian(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Dot-separated labels of letters, digits and inner hyphens (dotted IPv4 included).
bool IsHostName(std::string_view s)
{
    if (s.empty() || s.size() > 253) return false;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view label = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty label rejects a leading, trailing or doubled dot. Numeric labels, such as those
        // of a dotted IPv4 address, pass as ordinary labels.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!IsAlnum(c) && c != '-') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool IsIpv6(std::string_view s)
{
    // Only the character set, a length of 2 to 45 and at least one colon are checked.
    if (s.size() < 2 || s.size() > 45 || s.find(':') == std::string_view::npos) return false;
    for (char c : s)
        if (!IsHex(c) && c != ':' && c != '.') return false;
    return true;
}

bool IsPort(std::string_view s)
{
    // At most five digits are taken, so v cannot overflow; 0 and values above 65535 are refused.
    if (s.empty() || s.size() > 5) return false;
    unsigned v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        v = v * 10 + unsigned(c - '0');
    }
    return v >= 1 && v <= 65535;
}

// A login word the script can carry: no blank, quote or control character.
bool IsScriptWord(const std::string& s)
{
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c == '"' || c == 0x7F) return false;
    return true;
}

bool WriteAll(HANDLE file, const std::string& text)
{
    DWORD written = 0;
    // WriteFile can succeed with fewer bytes written, so the count is compared too.
    return WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
}

// A new folder of our own under the temporary folder ("...\HSF<n>", without the backslash).
bool MakePrivateFolder(std::string& folder)
{
    char temp[256] = {};
    DWORD n = GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns the needed size when the buffer is too short, so n >= 256 means the
    // path did not fit.
    if (!n || n >= sizeof temp) return false;
    std::string base(temp, n);
    if (!base.empty() && base.back() == '\\') base.pop_back();
    DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
    for (DWORD i = 0; i < 32; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\HSF%08X", unsigned(seed + i * 7919u));
        // CreateDirectoryA fails when the name already exists, so only a folder this call created
        // is used. Up to 32 names are tried, each 7919 apart, starting from the seed.
        if (CreateDirectoryA((base + name).c_str(), nullptr)) {
            folder = base + name;
            return true;
        }
    }
    return false;
}

// The client by its absolute path in the system folder.
std::string ClientPath()
{
    char system[256] = {};
    UINT n = GetSystemDirectoryA(system, sizeof system);
    // Falls back to a fixed path when the system folder cannot be read or does not fit.
    std::string dir = n && n < sizeof system ? std::string(system, n) : std::string("C:\\WINDOWS\\SYSTEM32");
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir + "\\FTP.EXE";
}

// Runs the client on the script and waits at most timeoutMs; a client still running then is
// ended. False when it could not be started.
HeadShadingFetch RunClient(const std::string& script, DWORD timeoutMs)
{
    std::string client = ClientPath();
    // -n keeps the client from logging in on its own, so the script's user line does it, and -s:
    // names the script. CreateProcessA needs the writable buffer that data() gives.
    std::string line = "\"" + client + "\" -n -s:\"" + script + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(client.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                        &startup, &info))
        return HeadShadingFetch::NoClient;
    HeadShadingFetch result = HeadShadingFetch::Received;
    if (WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        // Gives the ended client up to 5 seconds to exit before its files are deleted by the
        // caller.
        WaitForSingleObject(info.hProcess, kEndWaitMs);
        result = HeadShadingFetch::TimedOut;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return result;
}

bool ReadReply(const std::string& path, std::vector<BYTE>& reply)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    std::vector<BYTE> bytes(kHeadShadingReplyLimit);
    DWORD total = 0;
    bool ok = true;
    // ReadFile can return fewer bytes than asked, so the loop reads until end of file (got 0) or
    // the 65536-byte limit. A longer file is cut there.
    while (total < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(f, bytes.data() + total, DWORD(bytes.size()) - total, &got, nullptr)) {
            ok = false;
            break;
        }
        if (!got) break;
        total += got;
    }
    CloseHandle(f);
    // On a read error, reply is left as it was.
    if (!ok) return false;
    bytes.resize(total);
    reply.swap(bytes);
    return true;
}

}  // namespace

bool HeadShadingRecordFromReply(const BYTE* reply, size_t size, bool keepRows, std::vector<BYTE>& record)
{
    if (!reply) return false;
    // The record starts zeroed, so in the shifted layout bytes 16..35 stay zero.
    std::vector<BYTE> out(kHeadShadingRecordSize, 0);
    // A normal reply longer than 14692 bytes keeps only its first 14692.
    if (MarkerAt(reply, size, kMarkerNormal) && size >= kHeadShadingRecordSize) {
        std::memcpy(out.data(), reply, kHeadShadingRecordSize);
    } else if (MarkerAt(reply, size, kMarkerShifted) && size >= kHeadShadingShiftedSize) {
        std::memcpy(out.data(), reply, 16);
        std::memcpy(out.data() + 36, reply + 16, kHeadShadingBlockLength);
        keepRows = false;
    } else {
        return false;
    }
    // The length is checked on the rebuilt record, so both layouts are held to the same offset 88.
    if (BigEndian(out.data() + kLengthField) != kHeadShadingBlockLength) return false;
    if (!keepRows) {
        // The rows are 12 bytes each, at 0, 12 and 24: row 0 overwrites rows 1 and 2.
        std::memcpy(out.data() + 12, out.data(), 12);
        std::memcpy(out.data() + 24, out.data(), 12);
    }
    record.swap(out);
    return true;
}

std::string HeadShadingFtpHost(std::string_view text)
{
    std::string_view host = text, port;
    // Bracketed form: "[fe80::1]:21" gives host fe80::1 and port 21, returned as "fe80::1 21".
    // Anything after ']' other than ':' or a blank followed by a valid port is refused.
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return "";
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':' && rest.front() != ' ') return "";
            port = rest.substr(1);
            if (!IsPort(port)) return "";
        }
        return IsIpv6(host) ? std::string(host) + (port.empty() ? "" : " " + std::string(port)) : "";
    }
    // A bare IPv6 address needs two or more colons, so "abc:21", though all hex, is split below as
    // host abc and port 21.
    if (IsIpv6(text) && text.find(' ') == std::string_view::npos && std::count(text.begin(), text.end(), ':') > 1)
        return std::string(text);
    // Splits at the first colon or blank: "printer:2121" and "printer 2121" both give "printer
    // 2121".
    size_t cut = text.find_first_of(": ");
    if (cut != std::string_view::npos) {
        host = text.substr(0, cut);
        port = text.substr(cut + 1);
        if (!IsPort(port)) return "";
    }
    if (!IsHostName(host)) return "";
    return std::string(host) + (port.empty() ? "" : " " + std::string(port));
}

HeadShadingFetch FetchHeadShadingFile(std::string_view hostText, const HeadShadingFtpSettings& settings,
                                      std::vector<BYTE>& reply)
{
    // Cleared first, so every result other than Received leaves reply empty.
    reply.clear();
    std::string host = HeadShadingFtpHost(hostText);
    if (host.empty()) return HeadShadingFetch::BadHost;
    if (!IsScriptWord(settings.user) || !IsScriptWord(settings.password)) return HeadShadingFetch::BadSettings;
    std::string folder;
    if (!MakePrivateFolder(folder)) return HeadShadingFetch::NoFolder;
    char script[MAX_PATH] = {}, data[MAX_PATH] = {};
    // Stays NoFolder when a name cannot be built, the script file cannot be created or its write
    // fails.
    HeadShadingFetch result = HeadShadingFetch::NoFolder;
    // With a nonzero unique number, GetTempFileNameA only builds the names and creates no file.
    if (GetTempFileNameA(folder.c_str(), "HSD", 256, script) && GetTempFileNameA(folder.c_str(), "HSG", 256, data)) {
        // Deleted so that a data file found after the run can only have been written by the
        // client.
        DeleteFileA(data);
        // CREATE_NEW fails if a file of the script's name already exists.
        HANDLE f = CreateFileA(script, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            std::string text = "open " + host + "\nuser " + settings.user + " " + settings.password + "\nbin\nlcd \"" +
                               folder + "\"\nget \"" + data + "\"\nbye\n";
            bool written = WriteAll(f, text);
            // Overwrites the script text, which holds the password, once it has been written.
            std::fill(text.begin(), text.end(), '\0');
            CloseHandle(f);
            if (written) {
                result = RunClient(script, settings.timeoutMs);
                if (result == HeadShadingFetch::Received && !ReadReply(data, reply)) result = HeadShadingFetch::NoFile;
            }
            DeleteFileA(script);
        }
        DeleteFileA(data);
    }
    // RemoveDirectoryA removes only an empty folder, so this comes after the script and data file
    // are deleted.
    RemoveDirectoryA(folder.c_str());
    return result;
}
