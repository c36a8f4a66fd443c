// WININIT.INI's [rename] section: the file work that Windows does at its next start.
#include <strings.h>

#include <vector>

#include "portrest.h"
#include "win/file.h"

namespace portrest {

size_t FindSectionLine(const std::string& text, const char* header)
{
    size_t n = std::char_traits<char>::length(header);
    for (size_t at = 0; at < text.size();) {
        if (text.size() - at >= n && strncasecmp(text.c_str() + at, header, n) == 0)
            return at;
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos)
            break;
        at = lf + 1;
    }
    return std::string::npos;
}

size_t FindSectionEnd(const std::string& text, size_t header)
{
    for (size_t lf = text.find('\n', header); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
        if (lf + 1 == text.size())
            return lf;
        char next = text[lf + 1];
        if (next == '\n' || next == '\r' || next == '[')
            return lf;
    }
    return std::string::npos;
}

bool InsertWininitLine(const std::string& source, const std::string& target)
{
    std::string line = (target.empty() ? std::string("NUL") : target) + "=" + source + "\r\n";
    std::string path = WindowsDir() + "\\WININIT.INI";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string text;
    char buf[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buf, sizeof buf, &got, nullptr) != 0) && got > 0)
        text.append(buf, got);
    CloseHandle(file);
    if (!ok)
        return false;
    size_t header = FindSectionLine(text, "[rename]");
    if (header != std::string::npos) {
        size_t end = FindSectionEnd(text, header);
        if (end != std::string::npos)
            text.insert(end + 1, line);
        else
            text += "\r\n" + line;
    } else {
        if (!text.empty() && text.back() != '\n')
            text += "\r\n";
        text += "[rename]\r\n" + line;
    }
    // The new text goes to a new file that then replaces the old one.
    std::string part = WindowsDir() + "\\WININIT.NEW";
    HANDLE out = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    ok = WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(out);
    if (!ok || !MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(part.c_str());
        return false;
    }
    return true;
}

}  // namespace portrest
