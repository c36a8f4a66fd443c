// Host and queue checks, cleaned names and the control file.
#include "names.h"

#include <cstdio>

#include "win/codepage.h"

namespace lprmon {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first byte of a double-byte character in the ANSI code page.
bool LeadByte(unsigned char c)
{
    // Only the code pages listed here have lead bytes; in any other code page every byte is a
    // whole character.
    switch (GetACP()) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936: case 949: case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
    }
}

}  // namespace

bool IsDottedQuad(std::string& text)
{
    if (text.empty() || !Digit(text[0]))
        return false;
    unsigned parts[4];
    int count = 0;
    size_t i = 0;
    while (count < 4) {
        if (i >= text.size() || !Digit(text[i]))
            return false;
        unsigned v = 0;
        while (i < text.size() && Digit(text[i])) {
            v = v * 10 + unsigned(text[i] - '0');
            if (v > 255)
                return false;
            ++i;
        }
        parts[count++] = v;
        if (count < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    if (i != text.size())
        return false;
    char out[16];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    text = out;
    return true;
}

bool IsHostName(const std::string& text)
{
    // Must start with a letter and be under 64 characters.
    if (text.empty() || !Letter(text[0]) || text.size() >= 64)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!Letter(c) && !Digit(c) && c != '-' && c != '.')
            return false;
        // Each dot must be followed by a letter, so "a..b" and "a.1b" fail; a '-' just before a
        // dot fails too, as in "a-.b".
        if (i > 0 && text[i - 1] == '.' && !Letter(c))
            return false;
        if (c == '.' && i > 0 && text[i - 1] == '-')
            return false;
    }
    char last = text.back();
    return last != '-' && last != '.';
}

bool IsQueueName(const std::string& text)
{
    // Must start with a letter; after that only letters, digits and '_' are allowed.
    if (text.empty() || !Letter(text[0]))
        return false;
    for (char c : text)
        if (!Letter(c) && !Digit(c) && c != '_')
            return false;
    return true;
}

std::string CleanName(const std::string& text, bool blanksToo)
{
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control characters, and spaces too when blanksToo is set, become '_', so a name cannot
        // break a line of the control file.
        if (u < 0x20 || u == 0x7F || (blanksToo && c == ' '))
            c = '_';
    }
    return out;
}

std::string CutText(const std::string& text, size_t limit)
{
    size_t i = 0;
    while (i < text.size()) {
        // Never splits a double-byte character: with limit 3 and a lead byte at index 2, only two
        // bytes are kept. A lead byte in the last position counts as one byte.
        size_t step = LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (i + step > limit)
            break;
        i += step;
    }
    return text.substr(0, i);
}

// The longest host and user name a control file carries (RFC 1179).
constexpr size_t kNameLimit = 31;

// The computer's name as a part of a file name: cleaned, no folder separator in it, cut.
static std::string FileHost(const std::string& computer)
{
    std::string host = CleanName(computer, true);
    // Slashes in either direction become '_' as well, so the name stays a single file name.
    for (char& c : host)
        if (c == '/' || c == '\\')
            c = '_';
    return CutText(host, kNameLimit);
}

static std::string FileName(const char* prefix, unsigned jobId, const std::string& computer)
{
    char number[8];
    // Only the job id's last three digits are used: job 1234 gives "cfA234" followed by the host.
    std::snprintf(number, sizeof number, "%03u", jobId % 1000);
    return prefix + std::string(number) + FileHost(computer);
}

std::string ControlFileName(unsigned jobId, const std::string& computer) { return FileName("cfA", jobId, computer); }
std::string DataFileName(unsigned jobId, const std::string& computer) { return FileName("dfA", jobId, computer); }

std::string BuildControlFile(const std::string& computer, const std::string& user, const std::string& document,
                             unsigned jobId)
{
    // One line per command letter: H for host, P for user, J and N for the document (at most 99
    // and 131 bytes), and l and U for the data file name, each line ending in LF.
    std::string data = DataFileName(jobId, computer), doc = CleanName(document, false);
    return "H" + CutText(CleanName(computer, false), kNameLimit) + "\nP" + CutText(CleanName(user, false), kNameLimit) +
           "\nJ" + CutText(doc, 99) + "\nN" +
           CutText(doc, 131) + "\nl" + data + "\nU" + data + "\n";
}

}  // namespace lprmon
