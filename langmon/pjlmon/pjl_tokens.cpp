/*
 * Turns the bytes of one printer read into PJL replies and a spooler status word. MakePJLTokens
 * cuts each reply from its "@PJL " prefix to the next form feed and hands it to ParsePjlToken.
 * ParsePjlToken names the reply's kind from kPjlReplyKinds and, for USTATUS DEVICE and TIMED
 * replies only, reads the CODE= and ONLINE= fields. Evaluate then folds those status replies, in
 * order, into printer-status bits through kPjlStatusMap and fixed code ranges. Both tables end in
 * a zero row that stops the scans.
 */
#include "pjl_tokens.h"

#include <cstring>

#include "win/spool.h"

// Names are matched as prefixes right after "@PJL ", first row first; the empty last row matches
// any reply, which so gets kind 0.
const PjlReplyKind kPjlReplyKinds[11] = {
    {1, "INQUIRE"},
    {2, "INFO CONFIG"},
    {3, "INFO STATUS"},
    {4, "INFO MEMORY"},
    {5, "INFO USTATUS"},
    {6, "USTATUS JOB"},
    {7, "USTATUS DEVICE"},
    {8, "USTATUS TIMED"},
    {9, "PASSTHROUGH"},
    {10, "HEADSHADING DATA"},
    {0, ""},
};

// The first row with a matching code gives the bit; an unlisted code adds no bit from this table.
const PjlStatusMap kPjlStatusMap[16] = {
    {10003, PRINTER_STATUS_WARMING_UP},
    {10006, PRINTER_STATUS_TONER_LOW},
    {30016, PRINTER_STATUS_OUT_OF_MEMORY},
    {35078, PRINTER_STATUS_POWER_SAVE},
    {40000, PRINTER_STATUS_POWER_SAVE},
    {40010, PRINTER_STATUS_NO_TONER},
    {40019, PRINTER_STATUS_OUTPUT_BIN_FULL},
    {40020, PRINTER_STATUS_NO_TONER},
    {40021, PRINTER_STATUS_DOOR_OPEN},
    {40022, PRINTER_STATUS_PAPER_JAM},
    {40005, PRINTER_STATUS_PAPER_PROBLEM},
    {40023, PRINTER_STATUS_PAPER_PROBLEM},
    {40034, PRINTER_STATUS_PAPER_PROBLEM},
    {40038, PRINTER_STATUS_TONER_LOW},
    {40079, PRINTER_STATUS_OFFLINE},
    {0, 0},
};

namespace {

const char kPjl[] = "@PJL ";
constexpr size_t kPjlLength = 5;

// The first index at or after `from` where `what` begins, within length; -1 for none.
long Find(const BYTE* text, size_t length, size_t from, const char* what)
{
    size_t n = std::strlen(what);
    for (size_t i = from; i + n <= length; ++i)
        if (std::memcmp(text + i, what, n) == 0)
            return long(i);
    return -1;
}

// A signed decimal after optional blanks; codes outside 0 to 99999 count as 0.
DWORD ParseCode(const BYTE* text, size_t length, size_t at)
{
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < length && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    long long value = 0;
    bool digits = false;
    while (at < length && text[at] >= '0' && text[at] <= '9') {
        digits = true;
        // Digits past 99999 are consumed but not added, so "123456" ends above the limit and gives
        // 0, and the value cannot overflow; "+40022" gives 40022, and "-5" gives 0.
        if (value <= 99999)
            value = value * 10 + (text[at] - '0');
        ++at;
    }
    if (!digits || negative || value > 99999)
        return 0;
    return DWORD(value);
}

}  // namespace

CPjlToken ParsePjlToken(const BYTE* start, size_t length)
{
    CPjlToken token;
    size_t after = kPjlLength;
    for (const PjlReplyKind& row : kPjlReplyKinds) {
        size_t n = std::strlen(row.name);
        if (kPjlLength + n <= length && std::memcmp(start + kPjlLength, row.name, n) == 0) {
            token.kind = row.kind;
            after = kPjlLength + n;
            break;
        }
    }
    if (token.kind != kPjlReplyUstatusDevice && token.kind != kPjlReplyUstatusTimed)
        return token;
    long code = Find(start, length, after, "CODE=");
    if (code < 0)
        return token;
    token.code = ParseCode(start, length, size_t(code) + 5);
    // ONLINE= counts only after CODE=, and only a literal TRUE right after it gives 1;
    // "ONLINE=FALSE" or a missing field gives 0.
    long online = Find(start, length, size_t(code) + 5, "ONLINE=");
    if (online < 0)
        return token;
    size_t value = size_t(online) + 7;
    token.online = value + 4 <= length && std::memcmp(start + value, "TRUE", 4) == 0 ? 1 : 0;
    return token;
}

BOOL CPjlTokenList::MakePJLTokens(const BYTE* buffer, size_t n)
{
    long start = -1;
    for (size_t i = 0; i < n; ++i) {
        // A "@PJL " inside an open reply belongs to that reply; bytes before a prefix and a last
        // reply with no form feed are dropped, and tokens_ is added to, never cleared.
        if (start < 0) {
            if (i + kPjlLength <= n && std::memcmp(buffer + i, kPjl, kPjlLength) == 0)
                start = long(i);
        } else if (buffer[i] == 0x0C) {
            tokens_.push_back(ParsePjlToken(buffer + start, i - size_t(start) + 1));
            start = -1;
        }
    }
    if (tokens_.empty())
        return FALSE;
    return Evaluate();
}

BOOL CPjlTokenList::Evaluate()
{
    // Table bits add up over the replies, while each reply sets or clears USER_INTERVENTION and
    // OFFLINE, so the last one decides those two. Code 40022 online gives PAPER_JAM and
    // USER_INTERVENTION; 40079 offline gives only OFFLINE.
    status_ = 0;
    BOOL seen = FALSE;
    for (const CPjlToken& t : tokens_) {
        if (t.kind != kPjlReplyUstatusDevice && t.kind != kPjlReplyUstatusTimed)
            continue;
        seen = TRUE;
        for (const PjlStatusMap* row = kPjlStatusMap; row->code; ++row) {
            if (row->code == t.code) {
                status_ |= row->status;
                break;
            }
        }
        // A code such as 11005, or any code in 11000–11999 or 41000–41999, adds PAPER_OUT.
        if ((t.code >= 11000 && t.code <= 11999) || (t.code >= 41000 && t.code <= 41999))
            status_ |= PRINTER_STATUS_PAPER_OUT;
        if (t.code > 40000 && t.code != 40079)
            status_ |= PRINTER_STATUS_USER_INTERVENTION;
        else
            status_ &= ~DWORD(PRINTER_STATUS_USER_INTERVENTION);
        if (t.online)
            status_ &= ~DWORD(PRINTER_STATUS_OFFLINE);
        else
            status_ |= PRINTER_STATUS_OFFLINE;
    }
    return seen;
}
