// CsPageHeader: the segments of one page header and their kinds.
#pragma once

#include "render/layout/bytestr.h"

// One segment as the driver hands it over; segments of a header are pieces of one text.
struct HEADERSEGMENT {
    DWORD length;
    const BYTE* data;
    LONG kind;  // bit 0x4 every page; otherwise written when it differs (kind 0: when asked)
};

class CsPageHeader : public KvObject {
public:
    CsPageHeader() = default;
    ~CsPageHeader() { Clear(); }
    CsPageHeader(const CsPageHeader&) = delete;
    CsPageHeader& operator=(const CsPageHeader&) = delete;

    // Copies the segments; false (and empty) when out of memory.
    bool Set(const HEADERSEGMENT* segments, size_t count);
    bool CopyFrom(const CsPageHeader& other);
    void Clear();

    size_t Count() const { return segments_ ? segments_->Count() : 0; }
    const CgByteStr* Segment(size_t i) const { return segments_ ? (*segments_)[i] : nullptr; }
    LONG Kind(size_t i) const { return i < Count() ? kinds_[i] : 0; }

private:
    CgByteStrArray* segments_ = nullptr;
    LONG* kinds_ = nullptr;
};
