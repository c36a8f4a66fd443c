// CsSpoolFile: the temporary file that keeps a page's data for later outputs.
#pragma once

#include <cstddef>

#include "render/layout/kvmem.h"
#include "win/types.h"

class CsSpoolFile : public KvObject {
public:
    CsSpoolFile() = default;
    ~CsSpoolFile() { Discard(); }
    CsSpoolFile(const CsSpoolFile&) = delete;
    CsSpoolFile& operator=(const CsSpoolFile&) = delete;

    // Appends bytes behind what the file holds: bytes written, -1 discarded, -4 file
    // failure, -5 no memory.
    LONG Append(const void* bytes, DWORD length);
    // Reads from position (-1: the read position) and advances it; bytes read.
    LONG Read(void* buffer, DWORD size, LONG position = -1);
    // Empties and removes the file; later appends fail.
    void Discard();
    // Back to the start for reading: 1, -1 when discarded.
    LONG Flush();

    DWORD Size() const { return size_; }
    DWORD ReadPosition() const { return readPos_; }
    bool Discarded() const { return discarded_; }
    const WCHAR* Name() const { return name_; }

private:
    bool MakeName();
    void Remove();

    WCHAR* name_ = nullptr;
    DWORD size_ = 0;
    DWORD readPos_ = 0;
    bool discarded_ = false;
    bool created_ = false;
};
