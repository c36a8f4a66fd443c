// Rectangle helpers shared by the drawing code.
#include <algorithm>
#include <cstdint>

#include "render/image_vector/image.h"
#include "render/numbers.h"

namespace {


}  // namespace

// Stores the four edges exactly as given, with no check that left <= right or top <= bottom;
// always returns TRUE.
BOOL SetRectl(RECTL* rect, LONG left, LONG top, LONG right, LONG bottom)
{
    *rect = {left, top, right, bottom};
    return TRUE;
}

BOOL SetRectlEmpty(RECTL* rect) { return SetRectl(rect, 0, 0, 0, 0); }

// Each edge is summed in 64 bits before Clamp32, so the addition itself cannot overflow a LONG.
BOOL OffsetRectl(RECTL* rect, LONG dx, LONG dy)
{
    *rect = {Clamp32(int64_t(rect->left) + dx), Clamp32(int64_t(rect->top) + dy), Clamp32(int64_t(rect->right) + dx),
             Clamp32(int64_t(rect->bottom) + dy)};
    return TRUE;
}

// Right and bottom are exclusive, so a zero or negative width or height is empty; {5, 5, 5, 9} has
// zero width.
BOOL IsRectlEmpty(const RECTL* rect) { return !(rect->left < rect->right && rect->top < rect->bottom); }

BOOL EqualRectl(const RECTL* a, const RECTL* b)
{
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL IntersectRectl(RECTL* dest, const RECTL* a, const RECTL* b)
{
    RECTL r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
            std::min(a->bottom, b->bottom)};
    // On no overlap the destination is zeroed rather than left as it was. Touching rectangles
    // {0..10} and {10..20} meet at left 10 = right 10, which is empty.
    if (IsRectlEmpty(&r)) {
        SetRectlEmpty(dest);
        return FALSE;
    }
    *dest = r;
    return TRUE;
}

// Grows the rectangle to cover pixel (x, y); right and bottom take x + 1 and y + 1 because they
// are exclusive. {3, 3, 4, 4} with (7, 1) becomes {3, 1, 8, 4}.
BOOL PtRectl(RECTL* rect, LONG x, LONG y)
{
    rect->left = std::min(rect->left, x);
    rect->top = std::min(rect->top, y);
    rect->right = std::max(rect->right, Clamp32(int64_t(x) + 1));
    rect->bottom = std::max(rect->bottom, Clamp32(int64_t(y) + 1));
    return TRUE;
}
