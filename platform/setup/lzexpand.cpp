// The LZ expansion library over the kernel's _l* files: SZDD files are expanded by LZCopy.
#include "win/lzexpand.h"

#include <cstring>
#include <string>

#include "win/kernel.h"

namespace hxt::setup {

namespace {
const BYTE kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr size_t kHeader = 14;
}  // namespace

bool IsSzdd(const BYTE* data, size_t size) { return size >= kHeader && std::memcmp(data, kMagic, 8) == 0; }

// Header: the magic, 'A' (the only method), the last character of the name that the
// compressed name lost, the expanded length (32 bits). Then groups of a flag byte (low bit
// first: 1 a literal byte, 0 a two-byte match of a 12-bit window position and a length of
// 3 to 18) over a 4096-byte window filled with blanks whose write position starts at 4080.
bool ExpandSzdd(const BYTE* data, size_t size, std::vector<BYTE>* out)
{
    if (!IsSzdd(data, size) || data[8] != 'A')
        return false;
    uint32_t length = uint32_t(data[10]) | uint32_t(data[11]) << 8 | uint32_t(data[12]) << 16 | uint32_t(data[13]) << 24;
    BYTE window[4096];
    std::memset(window, ' ', sizeof window);
    unsigned pos = 4096 - 16;
    out->clear();
    out->reserve(std::min<size_t>(length, size * 9));
    size_t at = kHeader;
    while (at < size) {
        BYTE flags = data[at++];
        for (int bit = 0; bit < 8 && at < size; ++bit) {
            if (flags & (1u << bit)) {
                if (out->size() >= length)
                    return false;
                BYTE c = data[at++];
                out->push_back(c);
                window[pos] = c;
                pos = (pos + 1) & 4095;
            } else {
                if (at + 2 > size)
                    return false;
                unsigned from = data[at] | unsigned(data[at + 1] & 0xF0) << 4;
                unsigned count = (data[at + 1] & 0x0F) + 3u;
                at += 2;
                if (out->size() + count > length)
                    return false;
                for (unsigned i = 0; i < count; ++i) {
                    BYTE c = window[(from + i) & 4095];
                    out->push_back(c);
                    window[pos] = c;
                    pos = (pos + 1) & 4095;
                }
            }
        }
    }
    return out->size() == length;
}

}  // namespace hxt::setup

extern "C" {

INT LZOpenFileA(LPSTR path, LPOFSTRUCT info, WORD style)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return LZERROR_BADINHANDLE;
    }
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->cBytes = sizeof *info;
        std::strncpy(info->szPathName, path, OFS_MAXPATHNAME - 1);
    }
    HFILE f = (style & OF_CREATE) ? _lcreat(path, 0) : _lopen(path, style & 0x7F);
    if (f == HFILE_ERROR) {
        if (info)
            info->nErrCode = WORD(GetLastError());
        return LZERROR_BADINHANDLE;
    }
    if (style & OF_EXIST) {
        _lclose(f);
        return 1;
    }
    return f;
}

LONG LZCopy(INT source, INT target)
{
    if (source <= 0)
        return LZERROR_BADINHANDLE;
    if (target <= 0)
        return LZERROR_BADOUTHANDLE;
    std::vector<BYTE> in;
    BYTE buf[65536];
    while (true) {
        UINT n = _lread(source, buf, sizeof buf);
        if (n == UINT(HFILE_ERROR))
            return LZERROR_READ;
        if (n == 0)
            break;
        in.insert(in.end(), buf, buf + n);
    }
    std::vector<BYTE> expanded;
    const std::vector<BYTE>* out = &in;
    if (hxt::setup::IsSzdd(in.data(), in.size())) {
        if (in[8] != 'A')
            return LZERROR_UNKNOWNALG;
        if (!hxt::setup::ExpandSzdd(in.data(), in.size(), &expanded))
            return LZERROR_READ;
        out = &expanded;
    }
    size_t at = 0;
    while (at < out->size()) {
        UINT chunk = UINT(std::min<size_t>(out->size() - at, 65536));
        UINT n = _lwrite(target, reinterpret_cast<LPCSTR>(out->data() + at), chunk);
        if (n != chunk)
            return LZERROR_WRITE;
        at += chunk;
    }
    return LONG(out->size());
}

void LZClose(INT file)
{
    if (file > 0)
        _lclose(file);
}

}  // extern "C"
