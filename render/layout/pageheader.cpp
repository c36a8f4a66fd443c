/*
 * Keeps page-header segments as an array of byte strings beside a parallel array of their kinds.
 * Set and CopyFrom first release what was held and Clear again on any allocation failure, so a
 * header is either complete or empty. Count 0 leaves both arrays null.
 */
#include "render/layout/pageheader.h"

#include <cstring>

void CsPageHeader::Clear()
{
    delete segments_;
    KvFree(kinds_);
    segments_ = nullptr;
    kinds_ = nullptr;
}

bool CsPageHeader::Set(const HEADERSEGMENT* segments, size_t count)
{
    Clear();
    if (count == 0)
        return true;
    segments_ = new (std::nothrow) CgByteStrArray(count);
    kinds_ = static_cast<LONG*>(KvAlloc(count * sizeof(LONG)));
    bool ok = segments_ && segments_->Count() == count && kinds_;
    for (size_t i = 0; ok && i < count; ++i) {
        auto* s = new (std::nothrow) CgByteStr(segments[i].data, segments[i].length, true);
        *segments_->Slot(i) = s;
        // A string shorter than its segment counts as an allocation failure.
        ok = s && s->Length() == segments[i].length;
        kinds_[i] = segments[i].kind;
    }
    if (!ok)
        Clear();
    return ok;
}

bool CsPageHeader::CopyFrom(const CsPageHeader& other)
{
    // A self-copy returns before Clear, which would otherwise drop the source.
    if (this == &other)
        return true;
    Clear();
    size_t n = other.Count();
    if (n == 0)
        return true;
    segments_ = new (std::nothrow) CgByteStrArray(*other.segments_);
    kinds_ = static_cast<LONG*>(KvAlloc(n * sizeof(LONG)));
    if (!segments_ || segments_->Count() != n || !kinds_) {
        Clear();
        return false;
    }
    std::memcpy(kinds_, other.kinds_, n * sizeof(LONG));
    return true;
}
