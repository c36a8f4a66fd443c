// wsprintf: USER's formatter into a buffer of at most 1024 characters (%d %i %u %x %X %c %s
// %ls %hs, flags "-" and "0", a width, a precision for texts, "%%").
#include <cstdarg>
#include <string>

#include "user_internal.h"
#include "win/codepage.h"

namespace {

// Cap on output length, counting the terminator, and the ceiling applied to parsed width and
// precision so that long digit runs cannot overflow.
constexpr size_t kLimit = 1024;

template <class Ch>
int Format(Ch* out, const Ch* fmt, va_list args)
{
    std::u16string o;
    auto text = [&](const Ch* p) -> std::u16string {
        if constexpr (sizeof(Ch) == 1)
            return hxt::user::Wide(reinterpret_cast<const char*>(p));
        else
            return std::u16string(reinterpret_cast<const char16_t*>(p));
    };
    // Stops early once the output reaches the limit; a last piece may still overshoot, which the
    // trim after the loop removes. A null format yields an empty result.
    for (const Ch* f = fmt; f && *f && o.size() < kLimit; ++f) {
        if (*f != '%') {
            // Going through the unsigned type keeps narrow bytes above 127 from sign-extending, so
            // byte 0xE9 becomes U+00E9 rather than 0xFFE9.
            o += char16_t(static_cast<std::make_unsigned_t<Ch>>(*f));
            continue;
        }
        ++f;
        if (*f == '%') {
            o += u'%';
            continue;
        }
        bool left = false, zero = false;
        // Flags may repeat in any order; "-" wins over "0" when padding.
        for (; *f == '-' || *f == '0'; ++f)
            (*f == '-' ? left : zero) = true;
        size_t width = 0, prec = SIZE_MAX;
        for (; *f >= '0' && *f <= '9'; ++f)
            width = std::min<size_t>(width * 10 + size_t(*f - '0'), kLimit);
        if (*f == '.') {
            // A bare "." means precision 0, so "%.s" prints nothing from the text.
            prec = 0;
            for (++f; *f >= '0' && *f <= '9'; ++f)
                prec = std::min<size_t>(prec * 10 + size_t(*f - '0'), kLimit);
        }
        int size = 0;  // 1: l (wide text), -1: h (narrow text)
        if (*f == 'l')
            size = 1, ++f;
        else if (*f == 'h')
            size = -1, ++f;
        std::u16string piece;
        switch (*f) {
        case 'd':
        case 'i': piece = hxt::Utf8ToUtf16(std::to_string(va_arg(args, int))); break;
        case 'u': piece = hxt::Utf8ToUtf16(std::to_string(va_arg(args, unsigned))); break;
        case 'x':
        case 'X': {
            // Digits are prepended from the lowest nibble: 0x2A yields "a", then "2a". The
            // do-while makes zero print as "0".
            unsigned v = va_arg(args, unsigned);
            const char* digits = *f == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            do {
                piece.insert(piece.begin(), char16_t(digits[v & 15]));
                v >>= 4;
            } while (v);
            break;
        }
        case 'c': piece = std::u16string(1, char16_t(va_arg(args, int))); break;
        case 's': {
            // Without a size letter, %s takes the same character width as the format string; l
            // forces wide and h forces narrow.
            bool wide = size == 1 || (size == 0 && sizeof(Ch) == 2);
            const void* p = va_arg(args, const void*);
            if (!p)
                piece = u"(null)";
            else if (wide)
                piece = reinterpret_cast<const char16_t*>(p);
            else
                piece = hxt::user::Wide(static_cast<const char*>(p));
            // Precision only truncates texts; numbers ignore it.
            if (piece.size() > prec)
                piece.resize(prec);
            break;
        }
        // The format ended right after '%' or its flags; stepping back lets the loop's increment
        // land on the terminator and stop.
        case 0: --f; continue;
        // An unknown conversion letter is printed as itself and consumes no argument.
        default: piece = std::u16string(1, char16_t(*f)); break;
        }
        if (piece.size() < width) {
            // Zeros pad only on the left; "%-05d" with 42 gives "42   ".
            std::u16string pad(width - piece.size(), zero && !left ? u'0' : u' ');
            piece = left ? piece + pad : pad + piece;
        }
        o += piece;
    }
    // Leaves room for the terminator; out must hold kLimit elements.
    if (o.size() > kLimit - 1)
        o.resize(kLimit - 1);
    (void)text;
    if constexpr (sizeof(Ch) == 1) {
        // The limit is applied again to the converted bytes, since their count need not match the
        // UTF-16 length.
        std::string a = hxt::user::Ansi(o);
        if (a.size() > kLimit - 1)
            a.resize(kLimit - 1);
        std::copy(a.begin(), a.end(), out);
        out[a.size()] = 0;
        // Returns the count written, excluding the terminator.
        return int(a.size());
    } else {
        std::copy(o.begin(), o.end(), out);
        out[o.size()] = 0;
        return int(o.size());
    }
}

}  // namespace

extern "C" {

// A null out returns 0 without reading the format or the arguments.
int wvsprintfW(LPWSTR out, LPCWSTR format, va_list args) { return out ? Format<char16_t>(out, format, args) : 0; }
int wvsprintfA(LPSTR out, LPCSTR format, va_list args) { return out ? Format<char>(out, format, args) : 0; }

// Variadic front end; the va_list form does the formatting.
int wsprintfW(LPWSTR out, LPCWSTR format, ...)
{
    va_list a;
    va_start(a, format);
    int n = wvsprintfW(out, format, a);
    va_end(a);
    return n;
}

int wsprintfA(LPSTR out, LPCSTR format, ...)
{
    va_list a;
    va_start(a, format);
    int n = wvsprintfA(out, format, a);
    va_end(a);
    return n;
}

}  // extern "C"
