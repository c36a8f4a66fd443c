// Assembly of HXL commands inside the writer.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "render/hxl/hxl.h"

namespace hxlw {

// A binary command built in a small local buffer, operands big-endian.
struct Command {
    BYTE bytes[64];
    size_t n = 0;

    void Byte(LONG v) { bytes[n++] = BYTE(v); }
    void Word(LONG v);
    void Dword(LONG v);
    // A coordinate: 16 bits in the short form, 32 in the long form.
    void Coord(LONG v, bool longForm) { longForm ? Dword(v) : Word(v); }
};

// Collects the results of the pieces of one writer call.
class Out {
public:
    Out(PDEV* pdev, HXLBUF* buffer) : pdev_(pdev), buffer_(buffer) {}
    void Put(const void* bytes, size_t length);
    void Put(const Command& c) { Put(c.bytes, c.n); }
    void Text(const char* text);
    // Formats one command line (at most 255 characters) and puts it.
    void Format(const char* format, ...);
    bool Ok() const { return ok_; }
    // TRUE/FALSE for the stream; bytes placed (or -1) for a buffer.
    int Result() const;

private:
    PDEV* pdev_;
    HXLBUF* buffer_;
    int total_ = 0;
    bool ok_ = true;
};

inline bool Binary(const PDEV* pdev) { return pdev->hxl.binary != 0; }
bool FitsShort(LONG v);
// Long form: asked by the page, or needed by a coordinate that a short operand cannot hold.
bool LongForm(const PDEV* pdev, std::initializer_list<LONG> coords);
bool LongFormPoints(const PDEV* pdev, const POINTL* points, size_t count);
inline BYTE OpFor(BYTE op, bool longForm) { return longForm ? BYTE(op | hxl::kLongForm) : op; }

// A command without operands: the opcode, or its text form.
int Simple(PDEV* pdev, BYTE op, const char* text, HXLBUF* buffer);
// A state command of one byte or word operand, written only when it differs from cached.
int CachedState(PDEV* pdev, DWORD& cached, DWORD value, BYTE op, bool word, const char* format,
                HXLBUF* buffer = nullptr);
// Text written as the show commands escape it: '"' and '\' get a '\' in front.
void PutEscaped(Out& out, const BYTE* text, size_t length);

}  // namespace hxlw
