// WININIT.INI's [rename] section: the file work that Windows does at its next start.
#include <strings.h>

#include <vector>

#include "portrest.h"
#include "win/file.h"

namespace portrest {

// Returns the offset of the first line that begins with header, compared without regard to case
// over header's length, or npos. Only line starts are tested, so "x=[rename]" is not a header.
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

// Returns the position of the LF that ends the section's last line: the first LF after header that
// is followed by the end of text, an empty line or '['. Example: in "[rename]\r\nNUL=B\r\n\r\n",
// the LF after NUL=B is followed by '\r', so it is returned. Returns npos when no LF follows
// header, as in "[rename]" alone.
size_t FindSectionEnd(const std::string& text, size_t header)
{
    for (size_t lf = text.find('\n', header); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
        if (lf + 1 == text.size())
            return lf;
        char next = text[lf + 1];
        // Both '\r' and '\n' start an empty line, whether the text uses CRLF or bare LF.
        if (next == '\n' || next == '\r' || next == '[')
            return lf;
    }
    return std::string::npos;
}

namespace {

std::string WininitPath() { return WindowsDir() + "\\WININIT.INI"; }

// The file's text; false when it cannot be opened or read. Opened for writing, not shared,
// and made when it is missing; else only read, and a missing file reads as empty.
bool ReadWininit(std::string* text, bool forWriting)
{
    // For writing, the file is opened without sharing and with OPEN_ALWAYS, so a missing file is
    // created and another holder of the file makes the open fail.
    HANDLE file = CreateFileA(WininitPath().c_str(), forWriting ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                              forWriting ? 0 : FILE_SHARE_READ, nullptr, forWriting ? OPEN_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // When reading, a file that is not found is success with empty text. Any other open failure,
    // and every failure when writing, returns false.
    if (file == INVALID_HANDLE_VALUE)
        return !forWriting && GetLastError() == ERROR_FILE_NOT_FOUND;
    char buf[4096];
    DWORD got = 0;
    bool ok = true;
    // The loop ends at a zero-byte read, which is end of file, or at a failed read, which leaves
    // ok false.
    while ((ok = ReadFile(file, buf, sizeof buf, &got, nullptr) != 0) && got > 0)
        text->append(buf, got);
    CloseHandle(file);
    return ok;
}

// The new text goes to a new file that then replaces the old one.
bool WriteWininit(const std::string& text)
{
    // The whole text goes to WININIT.NEW first and is moved over WININIT.INI only after a complete
    // write. On any failure the partial file is deleted and the old file is left as it was.
    std::string part = WindowsDir() + "\\WININIT.NEW";
    HANDLE out = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    if (!CloseHandle(out))
        ok = false;
    if (!ok || !MoveFileExA(part.c_str(), WininitPath().c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool InsertWininitLine(const std::string& source, const std::string& target)
{
    // Example: source "C:\A.TXT" with an empty target gives "NUL=C:\A.TXT\r\n". A move gives
    // "target=source\r\n".
    std::string line = (target.empty() ? std::string("NUL") : target) + "=" + source + "\r\n";
    std::string text;
    if (!ReadWininit(&text, true))
        return false;
    size_t header = FindSectionLine(text, "[rename]");
    if (header != std::string::npos) {
        size_t end = FindSectionEnd(text, header);
        // npos means the header line has no LF, so a CRLF is added before the line to end the
        // header.
        if (end != std::string::npos)
            text.insert(end + 1, line);
        else
            text += "\r\n" + line;
    } else {
        // Text that does not end in LF gets a CRLF, so the new header starts on its own line.
        if (!text.empty() && text.back() != '\n')
            text += "\r\n";
        text += "[rename]\r\n" + line;
    }
    return WriteWininit(text);
}

// Removes every "NUL=file" line in [rename], ignoring case and a trailing CR. A missing file or a
// missing section returns true without writing, and the file is rewritten only if a line was
// dropped.
bool DropWininitDeletion(const std::string& file)
{
    std::string text;
    if (!ReadWininit(&text, false))
        return false;
    size_t header = FindSectionLine(text, "[rename]");
    if (header == std::string::npos)
        return true;
    const std::string line = "NUL=" + file;
    bool dropped = false;
    size_t at = text.find('\n', header);
    // at is the LF that ends the previous line. After an erase at stays put, so the line that
    // moved up is checked next and back-to-back matches are all removed. The scan stops at the end
    // of text or at the next '[' line.
    while (at != std::string::npos && at + 1 < text.size() && text[at + 1] != '[') {
        size_t start = at + 1, end = text.find('\n', start);
        size_t length = (end == std::string::npos ? text.size() : end) - start;
        std::string entry = text.substr(start, length);
        if (!entry.empty() && entry.back() == '\r')
            entry.pop_back();
        if (SameNoCase(entry, line)) {
            // A last line without an LF is erased to the end of the text, which leaves at+1 equal
            // to the size and ends the loop.
            text.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
            dropped = true;
        } else {
            at = end;
        }
    }
    return !dropped || WriteWininit(text);
}

}  // namespace portrest
