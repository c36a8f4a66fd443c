// Pixels turned between red-first and blue-first order, on rows of every length around the
// sixteen pixels done at once, at every start within a word.
#include "red_blue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(RedBlue, EveryPixelOfEveryRowLengthIsTurnedAndNothingAround)
{
    for (size_t start = 0; start < 4; ++start)
        for (size_t n = 0; n <= 70; ++n) {
            std::vector<uint8_t> row(start + n * 3 + 5);
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = uint8_t(i * 7 + 1);
            std::vector<uint8_t> want = row;
            for (size_t p = 0; p < n; ++p) {
                want[start + p * 3] = row[start + p * 3 + 2];
                want[start + p * 3 + 2] = row[start + p * 3];
            }
            hxt::sample::SwapRedBlue(row.data() + start, n);
            ASSERT_EQ(row, want) << n << " pixels from byte " << start;
        }
}

}  // namespace
