/*
 * Splits the printer's reply into PJL tokens. Get refills a 1024-byte buffer from ReadPrinter,
 * polling once a second, and returns -1 after 15 seconds without a byte since Restart or the last
 * read. Next builds identifiers, numbers, quoted strings, character constants or single other
 * characters from those bytes. One character of push-back lets Next stop on the character after a
 * token without losing it.
 */
#include "pjlreader.h"

#include <cctype>

#include "win/kernel.h"
#include "win/spool.h"

namespace hxt::ui9x {

void PjlReader::Restart()
{
    lastByte_ = GetTickCount();
}

int PjlReader::Get()
{
    // -2 marks an empty push-back, so a pushed -1 is returned once as end of input.
    if (pushed_ != -2) {
        const int c = pushed_;
        pushed_ = -2;
        return c;
    }
    while (at_ == have_) {
        DWORD got = 0;
        if (ReadPrinter(printer_, input_, kReadSize, &got) && got > 0) {
            have_ = got;
            at_ = 0;
            lastByte_ = GetTickCount();
            break;
        }
        if (GetTickCount() - lastByte_ >= kSilenceMs)
            return -1;
        Sleep(kPauseMs);
    }
    return (unsigned char)input_[at_++];
}

PjlToken PjlReader::Next()
{
    PjlToken t;
    int c = Get();
    while (c == ' ' || c == '\t')
        c = Get();
    if (c < 0)
        return t;
    if (std::isalpha(c) || c == '_') {
        t.kind = PjlToken::Identifier;
        while (c >= 0 && (std::isalnum(c) || c == '_')) {
            t.text += char(c);
            c = Get();
        }
        Unget(c);
    } else if (std::isdigit(c) || c == '+' || c == ',' || c == '-') {
        t.kind = PjlToken::Number;
        const bool negative = c == '-';
        if (std::isdigit(c))
            t.number = c - '0';
        c = Get();
        while (c >= 0 && std::isdigit(c)) {
            if (t.number < 100000000)
                t.number = t.number * 10 + (c - '0');
            c = Get();
        }
        Unget(c);
        if (negative)
            t.number = -t.number;
    } else if (c == '"') {
        t.kind = PjlToken::String;
        for (c = Get(); c >= 0 && c != '"'; c = Get()) {
            if (c == '\\')
                c = Get();
            if (c < 0)
                break;
            if (t.text.size() < kMaxToken)
                t.text += char(c);
        }
    } else if (c == '\'') {
        t.kind = PjlToken::Character;
        c = Get();
        if (c == '\\')
            c = Get();
        t.ch = c;
        if (c >= 0 && (c = Get()) != '\'')
            Unget(c);
    } else {
        t.kind = PjlToken::Other;
        t.ch = c;
    }
    return t;
}

}  // namespace hxt::ui9x
