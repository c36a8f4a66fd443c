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

}  // namespace pjl
