// Small numeric helpers shared by the driver's modules.
#pragma once

#include <algorithm>
#include <cstdint>

#include "win/eng.h"

// A 64-bit intermediate saturated to the 32-bit range.
inline LONG Clamp32(int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Bits per pixel of an engine bitmap format; 0 for a format the driver does not know.
inline LONG FormatBits(ULONG format)
{
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

// p turned by a rotation of 0, 90, 180 or 270 degrees within a frame of w x h pixels.
inline POINTL Turn(LONG rotation, LONG w, LONG h, POINTL p)
{
    switch (rotation) {
    case 90: return {p.y, Clamp32(int64_t(w) - p.x)};
    case 180: return {Clamp32(int64_t(w) - p.x), Clamp32(int64_t(h) - p.y)};
    case 270: return {Clamp32(int64_t(h) - p.y), p.x};
    default: return p;
    }
}

// The inverse of Turn: p in the turned w x h frame back into the frame it was turned from.
inline POINTL TurnBack(LONG rotation, LONG w, LONG h, POINTL p)
{
    switch (rotation) {
    case 90: return {Clamp32(int64_t(h) - p.y), p.x};
    case 180: return {Clamp32(int64_t(w) - p.x), Clamp32(int64_t(h) - p.y)};
    case 270: return {p.y, Clamp32(int64_t(w) - p.x)};
    default: return p;
    }
}
