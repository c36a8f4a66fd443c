// INI files as text files in the sandbox.
#include "win/inifile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "setup_internal.h"
#include "win/kernel.h"

namespace hxt::setup {
namespace {

// One mutex serializes every INI read and read-modify-save, so a write cannot interleave with
// another call. It is created on first use and never destroyed.
std::mutex& IniLock()
{
    static auto* m = new std::mutex;
    return *m;
}

std::string Trim(const std::string& s)
{
    // When the string is empty or all blanks, b is npos and "" is returned; otherwise e is found
    // as well. Example: "  a=b \r" gives "a=b".
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool Same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The file's lines, their ends dropped.
std::vector<std::string> Lines(const std::string& host)
{
    std::vector<BYTE> data;
    std::vector<std::string> lines;
    if (!ReadHostFile(host, &data))
        return lines;
    std::string cur;
    for (BYTE b : data) {
        if (b == '\n') {
            // Splitting on '\n' and dropping one '\r' before it reads both CRLF and LF files; a
            // final line without a newline is still kept.
            if (!cur.empty() && cur.back() == '\r')
                cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += char(b);
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

bool IsHeader(const std::string& line, std::string* name)
{
    std::string t = Trim(line);
    // After trimming, '[' must come first and the name ends at the first ']', so "[Setup] ; note"
    // names Setup; with no ']' the line is not a header.
    if (t.size() < 2 || t[0] != '[')
        return false;
    size_t end = t.find(']');
    if (end == std::string::npos)
        return false;
    *name = Trim(t.substr(1, end - 1));
    return true;
}

bool IsEntry(const std::string& line, std::string* key, std::string* value)
{
    std::string t = Trim(line);
    // Blank lines, ';' comments and lines starting with '[' are not entries; a line without '=' is
    // a key with an empty value.
    if (t.empty() || t[0] == ';' || t[0] == '[')
        return false;
    size_t eq = t.find('=');
    *key = Trim(eq == std::string::npos ? t : t.substr(0, eq));
    *value = eq == std::string::npos ? "" : Trim(t.substr(eq + 1));
    // One pair of enclosing double quotes is removed: key="C:\A B" gives C:\A B.
    if (value->size() >= 2 && (*value)[0] == '"' && value->back() == '"')
        *value = value->substr(1, value->size() - 2);
    return !key->empty();
}

DWORD DeliverText(const std::string& text, LPSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    // At most size-1 characters are copied and the text is always terminated; "abcdefg" into 5
    // bytes gives "abcd" and returns 4.
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return DWORD(n);
}

DWORD DeliverList(const std::vector<std::string>& items, LPSTR buffer, DWORD size)
{
    if (!buffer || size < 2) {
        if (buffer && size)
            buffer[0] = 0;
        return 0;
    }
    DWORD at = 0;
    for (const auto& item : items) {
        // Each item with its NUL must leave the last byte free for the closing NUL. Example: size
        // 10, items "abc" and "defgh": after "abc" at is 4, and 4+6 > 9, so "defg" is copied,
        // bytes 8 and 9 become NUL, and 8 is returned.
        if (at + item.size() + 1 > size - 1) {
            size_t n = size - 2 > at ? size - 2 - at : 0;
            std::memcpy(buffer + at, item.data(), n);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::memcpy(buffer + at, item.c_str(), item.size() + 1);
        at += DWORD(item.size() + 1);
    }
    // Without truncation this writes the list's final NUL; an empty list gives a lone NUL and 0.
    buffer[at] = 0;
    return at;
}

bool Save(const std::string& host, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return WriteHostFile(host, reinterpret_cast<const BYTE*>(text.data()), text.size());
}

}  // namespace

std::string IniPath(LPCSTR file)
{
    if (!file || !*file)
        return "";
    std::string f = file;
    // Only a bare name goes to the Windows folder: "SETUP.INI" becomes C:\WINDOWS\SETUP.INI, while
    // "A:\SETUP.INI" or "sub\x.ini" is mapped as given.
    if (f.find('\\') == std::string::npos && f.find('/') == std::string::npos && f.find(':') == std::string::npos)
        f = WindowsFolder() + "\\" + f;
    return HostPath(f.c_str());
}

}  // namespace hxt::setup

using namespace hxt::setup;

extern "C" {

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size, LPCSTR file)
{
    std::string host = IniPath(file);
    std::lock_guard g(IniLock());
    std::vector<std::string> lines = host.empty() ? std::vector<std::string>() : Lines(host);
    std::vector<std::string> items;
    std::string current, k, v;
    bool in = false;
    // One pass serves three requests. A null section lists the section names, and a null key lists
    // the section's key names. Otherwise the value of the first matching key is returned at once.
    for (const auto& line : lines) {
        if (IsHeader(line, &current)) {
            in = section && Same(current, section);
            if (!section)
                items.push_back(current);
            continue;
        }
        if (!in || !IsEntry(line, &k, &v))
            continue;
        if (!key)
            items.push_back(k);
        else if (Same(k, key))
            return DeliverText(v, buffer, size);
    }
    if (!section || !key)
        return DeliverList(items, buffer, size);
    // The default is trimmed of blanks before it is copied.
    std::string def = defaultText ? Trim(defaultText) : "";
    return DeliverText(def, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file)
{
    char text[64];
    // The empty default makes a missing or empty value return 0, which selects defaultValue.
    if (!section || !key || GetPrivateProfileStringA(section, key, "", text, sizeof text, file) == 0)
        return UINT(defaultValue);
    return UINT(std::strtol(text, nullptr, 10));
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR text, LPCSTR file)
{
    std::string host = IniPath(file);
    // A null key deletes the whole section, and a null text deletes only the key.
    if (host.empty() || !section || !*section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard g(IniLock());
    std::vector<std::string> lines = Lines(host), out;
    std::string current, k, v;
    bool in = false, found = false, done = false;
    size_t sectionEnd = 0;  // where a new key of the section goes: after its last entry
    for (const auto& line : lines) {
        if (IsHeader(line, &current)) {
            in = Same(current, section);
            if (in) {
                found = true;
                if (!key)
                    continue;
                out.push_back(line);
                sectionEnd = out.size();
                continue;
            }
        }
        if (in && !key)
            continue;
        // The first line with the key is replaced by key=text; later ones in any matching section
        // are dropped.
        if (in && key && IsEntry(line, &k, &v) && Same(k, key)) {
            if (text && !done)
                out.push_back(std::string(key) + "=" + text);
            done = true;
            sectionEnd = out.size();
            continue;
        }
        out.push_back(line);
        // Blank lines do not advance sectionEnd, so a new key goes after the section's last
        // non-blank line, ahead of the gap before the next header.
        if (in && !Trim(line).empty())
            sectionEnd = out.size();
    }
    if (key && text && !done) {
        if (!found) {
            if (!out.empty() && !Trim(out.back()).empty())
                out.push_back("");
            out.push_back(std::string("[") + section + "]");
            sectionEnd = out.size();
        }
        // Example: "[A]","x=1","","[B]" with key y in A gives sectionEnd 2, so y=text is inserted
        // before the blank line.
        out.insert(out.begin() + long(sectionEnd), std::string(key) + "=" + text);
    }
    return Save(host, out) ? TRUE : FALSE;
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size)
{
    return GetPrivateProfileStringA(section, key, defaultText, buffer, size, "WIN.INI");
}

BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR text)
{
    return WritePrivateProfileStringA(section, key, text, "WIN.INI");
}

}  // extern "C"
