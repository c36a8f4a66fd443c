// The utility's settings file.
#include "settings.h"

#include <sstream>
#include <vector>

#include "protocol.h"
#include "win/file.h"
#include "win/folders.h"

namespace {

// Opens the file for reading only if it already exists and gives an empty string when it cannot be
// opened. Reading stops at end of file, on a read error, or once 65536 bytes are held, so up to
// 65536 + 4095 bytes can come back.
std::string ReadAll(const std::string& path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return {};
    std::string data;
    char chunk[4096];
    DWORD got = 0;
    while (data.size() < 65536 && ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0)
        data.append(chunk, got);
    CloseHandle(f);
    return data;
}

std::string Trim(std::string s)
{
    // Strips spaces, tabs and carriage returns. The carriage return matters because getline leaves
    // the "\r" of a CRLF line in place. For example, " Community = site7\r" becomes "Community =
    // site7", and an all-blank line becomes "".
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Compares without regard to ASCII letter case by setting bit 0x20 on both sides. It is true only
// when both strings end at the same point, so "SNMPX" does not match "SNMP".
bool SameText(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return i == a.size() && !b[i];
}

}  // namespace

std::string CommunityDefault()
{
    char folder[260];
    // GetWindowsDirectoryA returns the size it needs when the buffer is too small, so n >= sizeof
    // folder means the path did not fit. In that case, and on failure (0), the default community
    // is used without reading the file.
    UINT n = GetWindowsDirectoryA(folder, sizeof folder);
    if (n == 0 || n >= sizeof folder)
        return kDefaultCommunity;
    std::istringstream in(ReadAll(std::string(folder) + "\\CARDCFG.INI"));
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The section name is taken between '[' and the first ']' and trimmed, so "[ snmp ]"
            // opens the SNMP section. If there is no ']', find gives npos, and npos - 1 makes
            // substr take the rest of the line.
            inSection = SameText(Trim(line.substr(1, line.find(']') - 1)), "SNMP");
            continue;
        }
        size_t eq = line.find('=');
        // Outside [SNMP], lines without '=' and keys other than Community are skipped. Once the
        // first Community key in that section is reached, either its value or the default is
        // returned, and later keys are never looked at.
        if (!inSection || eq == std::string::npos || !SameText(Trim(line.substr(0, eq)), "Community"))
            continue;
        std::string value = Trim(line.substr(eq + 1));
        // A value the forms could not send stays unused.
        if (!value.empty() && value.size() <= kLongestCommunityName && IsSafeCommunityName(value))
            return value;
        return kDefaultCommunity;
    }
    return kDefaultCommunity;
}
