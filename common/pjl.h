// The PJL vocabulary of the suite: the universal exit that opens and closes every job, the
// switch into the page language, and the forms of the lines that set a value.
#pragma once

namespace pjl {

constexpr char kUel[] = "\x1B%-12345X";
constexpr char kEnterHxl[] = "@PJL ENTER LANGUAGE=HXL\r\n";

// printf formats of the value lines: a name and a number or a text.
constexpr char kSetNumber[] = "@PJL SET %s=%d\r\n";
constexpr char kSetText[] = "@PJL SET %s=%s\r\n";
constexpr char kFormOverlay[] = "@PJL FORMOVERLAY %s=%d\r\n";

// The SHEETTYPE value of a paper's sheet type (1..6); "NORMAL" for any other.
constexpr const char* SheetTypeName(long sheetType)
{
    constexpr const char* names[] = {"LABELGAP", "TAGMARKER", "NOTOF", "NORMAL", "ENVELOPE", "THICK"};
    return sheetType >= 1 && sheetType <= 6 ? names[sheetType - 1] : "NORMAL";
}

}  // namespace pjl
