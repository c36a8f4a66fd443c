// Pixels of three bytes turned between red-first and blue-first order.
#pragma once

#include <cstddef>

namespace hxt::sample {

// Red and blue of each of n pixels of three bytes exchanged, in place.
void SwapRedBlue(unsigned char* pixels, size_t n);

}  // namespace hxt::sample
