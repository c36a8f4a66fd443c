// Texts the driver hands in: a string id of this module or a far pointer to ANSI text.
#include <cstring>

#include "apalette.h"
#include "module_state.h"
#include "win/user.h"
#include "win/wow.h"

void LoadTextOrFar(DWORD, DWORD value, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (value < 0x10000) {
        LoadStringA(hxt::ui9x::Module(), value, out, int(size));
        return;
    }
    // Byte by byte within the segment's limit: the text may end right before it.
    const DWORD selector = value & 0xFFFF0000u, offset = value & 0xFFFFu;
    size_t n = 0;
    while (n + 1 < size && offset + n <= 0xFFFF) {
        const auto* c = static_cast<const char*>(WOWGetVDMPointer(selector | DWORD(offset + n), 1, TRUE));
        if (!c || *c == 0)
            break;
        out[n++] = *c;
    }
    out[n] = 0;
}
