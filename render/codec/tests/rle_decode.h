// Test-side decoders of the run-length streams, as a printer reads them.
#pragma once

#include "win/types.h"

#include <cstring>
#include <vector>

namespace rletest {

using Bytes = std::vector<BYTE>;

// Each returns false on any control byte the coder must not write.
inline bool unpack_packbits(const Bytes& in, Bytes* out)
{
    // Control byte n from 0 to 127 copies the next n+1 bytes; n from -1 to -127 repeats the next
    // byte 1-n times, so "FE 43" gives three bytes 0x43.
    for (size_t i = 0; i < in.size();) {
        int8_t n = int8_t(in[i++]);
        if (n == -128)
            return false;
        if (n >= 0) {
            // Reject a literal that runs past the end of the stream rather than reading beyond it.
            if (i + n + 1 > in.size())
                return false;
            out->insert(out->end(), in.begin() + i, in.begin() + i + n + 1);
            i += n + 1;
        } else {
            if (i >= in.size())
                return false;
            out->insert(out->end(), 1 - n, in[i++]);
        }
    }
    return true;
}

inline bool unpack_runlength(const Bytes& in, Bytes* out)
{
    for (size_t i = 0; i < in.size();) {
        int8_t n = int8_t(in[i++]);
        // Unlike PackBits, a literal count is exact and a run needs at least three bytes, so "FD
        // 41" gives three bytes 0x41 and "02 41 42" gives two literals.
        if (n >= 1) {
            if (i + n > in.size())
                return false;
            out->insert(out->end(), in.begin() + i, in.begin() + i + n);
            i += n;
        } else if (n <= -3 && n >= -127) {
            if (i >= in.size())
                return false;
            out->insert(out->end(), -n, in[i++]);
        } else {
            return false;  // 0, -1, -2 and 0x80 are not part of the code
        }
    }
    return true;
}

inline bool apply_deltas(const Bytes& in, Bytes* row)
{
    size_t pos = 0;
    for (size_t i = 0; i < in.size();) {
        BYTE cmd = in[i++];
        // The top three bits give one to eight bytes and the low five give the skip from the end
        // of the previous write; a skip of 31 adds extension bytes until one below 255, so "1F 09
        // 5A" writes 0x5A at offset 40.
        size_t count = (cmd >> 5) + 1, offset = cmd & 31;
        if (offset == 31) {
            BYTE extra;
            do {
                if (i >= in.size())
                    return false;
                extra = in[i++];
                offset += extra;
            } while (extra == 255);
        }
        pos += offset;
        // Bytes not named by any command keep their seed values in row.
        if (i + count > in.size() || pos + count > row->size())
            return false;
        std::memcpy(row->data() + pos, in.data() + i, count);
        i += count;
        pos += count;
    }
    return true;
}

}  // namespace rletest
