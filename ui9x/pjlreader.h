// Tokens of the printer's PJL replies, read through ReadPrinter on a job's printer handle.
#pragma once

#include <string>

#include "win/types.h"

namespace hxt::ui9x {

struct PjlToken {
    enum Kind { End, Identifier, Number, String, Character, Other } kind = End;
    std::string text;  // identifier or string
    long number = 0;
    int ch = 0;  // character constant or a character token of its own
    bool Is(char c) const { return kind == Other && ch == (unsigned char)c; }
    bool Is(const char* name) const { return kind == Identifier && text == name; }
};

class PjlReader {
public:
    static constexpr DWORD kSilenceMs = 15000;  // no byte for this long ends the input
    static constexpr DWORD kPauseMs = 1000;     // between reads that brought nothing
    static constexpr DWORD kReadSize = 1024;
    static constexpr size_t kMaxToken = 0x22000;  // a string longer than this keeps its start

    explicit PjlReader(HANDLE printer) : printer_(printer) {}
    // A new request: the silence is counted from now.
    void Restart();
    PjlToken Next();
    // A character as it comes, -1 at the end of input.
    int Get();
    void Unget(int c) { pushed_ = c; }

private:
    HANDLE printer_;
    char input_[kReadSize];
    DWORD have_ = 0, at_ = 0;
    int pushed_ = -2;
    DWORD lastByte_ = 0;
};

}  // namespace hxt::ui9x
