// Internals of the eight-bit edition.
#pragma once

#include "color/vayo25.h"

namespace vayo25 {

// Ink-used flags, process-wide: set by the conversion, read by the halftone.
extern BYTE ColorFlag[6];

// Planes of a record: 1 for monochrome, else 4 or 6 by the ink set.
inline size_t PlaneCount(const tagCMMInfo* info)
{
    return info->wMono == 1 ? 1 : (info->dwColors == kVayo25FourInks ? 4 : 6);
}

// The record's tables as the bytes they are (the record's fields are typed for the main library).
inline const BYTE* Bytes(const void* p) { return static_cast<const BYTE*>(p); }

}  // namespace vayo25
