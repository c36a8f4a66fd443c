// Test controls of the GDI objects. System code never includes this header.
#pragma once

#include <cstddef>

namespace hxt::test {

// Pens, brushes, fonts, bitmaps, regions and icons created and not yet deleted (stock
// objects not counted).
size_t LiveGdiObjects();

}  // namespace hxt::test
