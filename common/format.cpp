// The suite's ANSI formatter: the driver's output and the printer interface's texts.
#include "common/format.h"

#include <cstdint>
#include <cstring>

namespace {

// Appends to a bounded destination, always leaving room for the NUL.
struct Sink {
    // Writes characters into a bounded destination and drops whatever does not fit.
    char* dest;
    // Starts at size - 1 and falls by one for each character placed. At zero, further characters
    // are dropped, so length never exceeds size - 1 and the NUL written after the loop always
    // fits.
    size_t room;  // characters that still fit before the NUL
    int length = 0;

    void Put(char c)
    {
        if (room == 0)
            return;
        dest[length++] = c;
        --room;
    }
    void Put(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            Put(s[i]);
    }
    void Pad(char pad, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            Put(pad);
    }
};

// Writes digits of value in base into the end of buf; returns the first digit.
char* Digits(uint64_t value, unsigned base, char* end)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char* p = end;
    // This is a do-while, so a value of zero still yields the single digit "0".
    do {
        *--p = kDigits[value % base];
        value /= base;
    } while (value);
    return p;
}

void PutPadded(Sink& out, const char* text, size_t n, char pad, size_t width)
{
    if (width > n)
        out.Pad(pad, width - n);
    out.Put(text, n);
}

void PutDecimal(Sink& out, int64_t value, char pad, size_t width)
{
    char buf[24];
    char* end = buf + sizeof buf;
    bool neg = value < 0;
    // The value comes from a 32-bit argument, so negating it in 64 bits cannot overflow. The 24
    // bytes hold any such number with its sign.
    char* p = Digits(uint64_t(neg ? -value : value), 10, end);
    if (neg)
        *--p = '-';
    PutPadded(out, p, size_t(end - p), pad, width);
}

void PutHex(Sink& out, uint32_t value, char pad, size_t width)
{
    char buf[16];
    char* end = buf + sizeof buf;
    char* p = Digits(value, 16, end);
    // A single hex digit gets a leading zero before any width padding, so 0xA prints as "0A".
    if (end - p < 2)
        *--p = '0';
    PutPadded(out, p, size_t(end - p), pad, width);
}

// Fixed point with 8 fraction bits, thousandths rounded, no trailing zeros.
void PutFixed(Sink& out, int32_t value)
{
    // The value is widened first so that negating the most negative 32-bit value does not
    // overflow.
    int64_t v = value;
    if (v < 0) {
        out.Put('-');
        v = -v;
    }
    PutDecimal(out, v >> 8, ' ', 0);
    uint32_t frac = uint32_t(v & 0xFF);
    if (frac == 0)
        return;
    // Scales the 8-bit fraction to thousandths with rounding. Value 384 (0x180) gives integer 1
    // and fraction 128: ((128*100000 >> 8) + 50) / 100 = 500, shown as "1.5" once trailing zeros
    // go. Fraction 255 gives 996, the largest possible, so nothing ever carries into the integer
    // part.
    uint32_t thousandths = (((frac * 100000u) >> 8) + 50) / 100;
    char digits[3] = {char('0' + thousandths / 100), char('0' + thousandths / 10 % 10), char('0' + thousandths % 10)};
    size_t n = 3;
    while (n > 1 && digits[n - 1] == '0')
        --n;
    out.Put('.');
    out.Put(digits, n);
}

}  // namespace

int VSPRINTF(char* dest, size_t size, const char* format, va_list args)
{
    if (!dest || size == 0)
        return 0;
    // One byte is held back for the NUL written after the loop.
    Sink out{dest, size - 1};
    for (const char* f = format ? format : ""; *f; ++f) {
        if (*f != '%') {
            out.Put(*f);
            continue;
        }
        ++f;
        char pad = ' ';
        if (*f == '0') {
            pad = '0';
            ++f;
        }
        size_t width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width * 10 + size_t(*f - '0');
            // Caps the width at the buffer size, which still fills the output and keeps the
            // accumulation from overflowing on long digit runs.
            if (width > size)
                width = size;
            ++f;
        }
        // A format ending in "%", or in "%0" and digits, stops here without taking an argument.
        if (!*f)
            break;
        switch (*f) {
        case 'd':
        // 'l' is a conversion of its own, formatted like 'd', not a length modifier.
        case 'l':
            PutDecimal(out, int32_t(va_arg(args, int)), pad, width);
            break;
        case 'u':
            PutDecimal(out, uint32_t(va_arg(args, unsigned)), pad, width);
            break;
        case 'x':
        case 'X':
            PutHex(out, uint32_t(va_arg(args, unsigned)), pad, width);
            break;
        case 'f':
            // Pad and width are ignored for this conversion.
            PutFixed(out, int32_t(va_arg(args, int)));
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            if (s)
                out.Put(s, std::strlen(s));
            break;
        }
        case 'c':
            out.Put(char(va_arg(args, int)));
            break;
        case 'b':
            if (va_arg(args, int))
                out.Put("true", 4);
            else
                out.Put("false", 5);
            break;
        // Any other letter is copied as it stands and takes no argument, so "%%" prints "%".
        default:
            out.Put(*f);
            break;
        }
    }
    dest[out.length] = '\0';
    return out.length;
}

int SPRINTF(char* dest, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VSPRINTF(dest, size, format, args);
    va_end(args);
    return n;
}
