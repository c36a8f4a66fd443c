// Glyph bitmaps of a job read back: the data block of a setbitmapfont or of a glyph's
// imagemask decoded into rows of bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobreader.h"

namespace hxt::glyphdecode {

// The rows of a glyph's data block, height rows of rowBytes each, joined: compression 0
// (plain bits), 10 (one run-length chunk a row) or 1 (one delta-row chunk a row, each coded
// against the row before it; the first against a zero row, or sent plain when firstRowPlain).
bool DecodeGlyph(const jobreader::Command& command, size_t rowBytes, size_t height, bool firstRowPlain,
                 std::vector<uint8_t>* bits, std::string* error);

// One delta-coded row applied to a copy of its seed.
bool ApplyDeltaRow(const std::vector<uint8_t>& code, std::vector<uint8_t>* row, std::string* error);

}  // namespace hxt::glyphdecode
