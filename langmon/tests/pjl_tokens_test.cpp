/*
 * Checks the PJL reply parser. CPjlTokenList::MakePJLTokens splits a byte buffer into replies that
 * each end with a form feed. Its return value says whether any reply was evaluated for status, and
 * Status() then holds the printer status bits mapped from the CODE and ONLINE fields.
 * ParsePjlToken classifies one reply into a numeric kind by the first name it matches. Both tests
 * are table-driven, and each expectation carries the case name so a failure shows which case
 * broke.
 */
#include <gtest/gtest.h>

#include <string>

#include "pjl_tokens.h"
#include "win/spool.h"

namespace {

// One table row: the raw reply bytes, whether MakePJLTokens should report an evaluated status, and
// the status bits expected afterwards.
struct Case {
    const char* name;
    std::string bytes;
    BOOL evaluated;
    DWORD status;
};

// Builds a complete USTATUS DEVICE reply ending in a form feed. The code and online text are
// pasted in unchanged, so malformed values such as "-1" or " +40022" reach the parser as written.
std::string Device(const char* code, const char* online)
{
    return std::string("@PJL USTATUS DEVICE\r\nCODE=") + code + "\r\nDISPLAY=\"x\"\r\nONLINE=" + online + "\r\n\f";
}

TEST(PjlTokens, StatusRepliesGiveTheMappedBits)
{
    // Rows also show how several replies combine. In "timed then device", 10006 and 10003 add
    // TONER_LOW and WARMING_UP together. In "device then timed", DOOR_OPEN from 40021 stays, but
    // the later ONLINE=FALSE sets OFFLINE and the intervention bit is gone. Only USTATUS replies
    // ending in a form feed count as evaluated.
    const Case cases[] = {
        {"ready", Device("10001", "TRUE"), TRUE, 0},
        {"offline alone", Device("40079", "FALSE"), TRUE, PRINTER_STATUS_OFFLINE},
        {"paper out range", Device("41234", "FALSE"), TRUE,
         PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_USER_INTERVENTION | PRINTER_STATUS_OFFLINE},
        {"jam", Device("40022", "TRUE"), TRUE, PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_USER_INTERVENTION},
        {"first row of two wins", Device("40000", "TRUE"), TRUE, PRINTER_STATUS_POWER_SAVE},
        {"low paper range", Device("11005", "TRUE"), TRUE, PRINTER_STATUS_PAPER_OUT},
        {"timed then device",
         "@PJL USTATUS TIMED\r\nCODE=10006\r\nONLINE=FALSE\r\n\f" + Device("10003", "TRUE"), TRUE,
         PRINTER_STATUS_TONER_LOW | PRINTER_STATUS_WARMING_UP},
        {"device then timed: the last decides intervention and on line",
         Device("40021", "TRUE") + "@PJL USTATUS TIMED\r\nCODE=10001\r\nONLINE=FALSE\r\n\f", TRUE,
         PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_OFFLINE},
        {"info status alone", "@PJL INFO STATUS\r\nCODE=40022\r\nONLINE=FALSE\r\n\f", FALSE, 0},
        {"no CODE counts as 0 and not on line", "@PJL USTATUS DEVICE\r\nONLINE=TRUE\r\n\f", TRUE,
         PRINTER_STATUS_OFFLINE},
        {"negative code counts as 0", Device("-1", "TRUE"), TRUE, 0},
        {"code beyond 99999 counts as 0", Device("4294967295", "TRUE"), TRUE, 0},
        {"signed positive code", Device(" +40022", "TRUE"), TRUE,
         PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_USER_INTERVENTION},
        {"cut off before the form feed", "@PJL USTATUS DEVICE\r\nCODE=40022\r\nONLINE=TRUE\r\n", FALSE, 0},
        {"noise around a reply", "xx@PJ" + Device("40019", "TRUE") + "@PJL USTATUS DEV", TRUE,
         PRINTER_STATUS_OUTPUT_BIN_FULL | PRINTER_STATUS_USER_INTERVENTION},
        {"ONLINE before CODE is not read", "@PJL USTATUS DEVICE\r\nONLINE=TRUE\r\nCODE=10001\r\n\f", TRUE,
         PRINTER_STATUS_OFFLINE},
    };
    // A fresh list per row, so no status bits carry over from the previous case.
    for (const Case& c : cases) {
        CPjlTokenList list;
        // The parser takes bytes and a length, not a string. The form feed must lie inside that
        // length, or the reply counts as cut off.
        BOOL r = list.MakePJLTokens(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(r, c.evaluated) << c.name;
        EXPECT_EQ(list.Status(), c.status) << c.name;
    }
}

TEST(PjlTokens, KindsComeFromTheFirstMatchingName)
{
    // Kinds run 1 to 10 in the order below. A reply matching none of the names, such as ECHO, gets
    // kind 0.
    const struct {
        const char* text;
        DWORD kind;
    } cases[] = {
        {"@PJL INQUIRE\f", 1},          {"@PJL INFO CONFIG\f", 2},    {"@PJL INFO STATUS\f", 3},
        {"@PJL INFO MEMORY\f", 4},      {"@PJL INFO USTATUS\f", 5},   {"@PJL USTATUS JOB\f", 6},
        {"@PJL USTATUS DEVICE\f", 7},   {"@PJL USTATUS TIMED\f", 8},  {"@PJL PASSTHROUGH\f", 9},
        {"@PJL HEADSHADING DATA\f", 10}, {"@PJL ECHO x\f", 0},
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        CPjlToken token = ParsePjlToken(reinterpret_cast<const BYTE*>(t.data()), t.size());
        EXPECT_EQ(token.kind, c.kind) << c.text;
    }
    // Two replies give two tokens even though neither is a USTATUS reply, so the call returns
    // FALSE while still keeping both.
    std::string two = "@PJL INFO STATUS\f@PJL ECHO\f";
    CPjlTokenList list;
    EXPECT_FALSE(list.MakePJLTokens(reinterpret_cast<const BYTE*>(two.data()), two.size()));
    EXPECT_EQ(list.Tokens().size(), 2u);
}

}  // namespace
