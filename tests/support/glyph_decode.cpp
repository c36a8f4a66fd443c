// Decoding of glyph data blocks.
#include "glyph_decode.h"

#include "image_decode.h"

namespace hxt::glyphdecode {

// Each unit of the code is a head byte and then its replacement bytes: the top three bits give the
// count less one (1 to 8 bytes), the low five bits the skip before them. A skip of 31 goes on in
// extra bytes that are added to it, until one below 255 ends it. Example: head 0x45 replaces 3
// bytes after skipping 5.
bool ApplyDeltaRow(const std::vector<uint8_t>& code, std::vector<uint8_t>* row, std::string* error)
{
    size_t at = 0, i = 0;
    while (i < code.size()) {
        const uint8_t head = code[i++];
        size_t count = size_t(head >> 5) + 1, offset = head & 31;
        if (offset == 31) {
            uint8_t more;
            do {
                if (i >= code.size()) {
                    *error = "delta offset runs past the chunk";
                    return false;
                }
                more = code[i++];
                offset += more;
            } while (more == 255);
        }
        // The skip counts from the end of the previous replacement, because `at` carries over from
        // unit to unit.
        at += offset;
        // Both the code and the row are checked before any byte is copied, so a unit that runs
        // over leaves the row unchanged.
        if (i + count > code.size() || at + count > row->size()) {
            *error = "delta replacement runs past the row or the chunk";
            return false;
        }
        for (size_t k = 0; k < count; ++k)
            (*row)[at + k] = code[i + k];
        at += count;
        i += count;
    }
    return true;
}

bool DecodeGlyph(const jobreader::Command& command, size_t rowBytes, size_t height, bool firstRowPlain,
                 std::vector<uint8_t>* bits, std::string* error)
{
    bits->clear();
    if (!command.hasData) {
        *error = command.name + " has no data block";
        return false;
    }
    switch (command.compression) {
    case 0:
        *bits = command.Data();
        break;
    case 10: {
        std::vector<imagedecode::Bytes> rows;
        if (!imagedecode::DecodeRows(command, rowBytes, &rows, error))
            return false;
        for (const auto& r : rows)
            bits->insert(bits->end(), r.begin(), r.end());
        break;
    }
    case 1: {
        // The seed starts as a zero row. Each later chunk is applied to the row decoded before it,
        // which `row` keeps from one pass to the next.
        std::vector<uint8_t> row(rowBytes, 0);
        for (size_t k = 0; k < command.chunks.size(); ++k) {
            if (k == 0 && firstRowPlain)
                row = command.chunks[0];
            else if (!ApplyDeltaRow(command.chunks[k], &row, error))
                return false;
            if (row.size() != rowBytes) {
                *error = "plain first row of the wrong length";
                return false;
            }
            bits->insert(bits->end(), row.begin(), row.end());
        }
        break;
    }
    default:
        *error = "unknown glyph compression " + std::to_string(command.compression);
        return false;
    }
    // This total holds for every compression, so a missing or extra row fails here. For
    // compression 0 it is the only check made.
    if (bits->size() != rowBytes * height) {
        *error = "glyph has " + std::to_string(bits->size()) + " bytes, expected " + std::to_string(rowBytes * height);
        return false;
    }
    return true;
}

}  // namespace hxt::glyphdecode
