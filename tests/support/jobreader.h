// Reads a print job back into its commands: PJL lines, HXL commands in the text and the
// binary encoding with their operands, data blocks and writedata payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hxt::jobreader {

enum class Kind {
    Uel,  // the universal exit language sequence
    Pjl,  // one PJL line, without its line end
    Hxl,  // one HXL command
};

struct Command {
    Kind kind = Kind::Hxl;
    std::string name;       // HXL command name, or the PJL line
    bool binary = false;    // came in the binary encoding
    bool longForm = false;  // binary opcode with the long-operand marker
    // Numeric operands in order. show, xyshow and findfont carry their text in `text`
    // instead of a count; polyline keeps its point count first.
    std::vector<int64_t> operands;
    std::string text;
    bool hasLineEnd = false;  // text form ended with CR LF
    bool hasData = false;     // followed by a data block
    int compression = -1;
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> payload;  // writedata bytes
    size_t offset = 0;             // first byte in the job
    size_t size = 0;               // bytes taken, data block and payload included

    // All chunk bytes joined.
    std::vector<uint8_t> Data() const;
};

struct Job {
    std::vector<Command> commands;
    bool ok = true;
    std::string error;  // what could not be read, and where
    size_t errorOffset = 0;

    // Names of the HXL commands in order.
    std::vector<std::string> HxlNames() const;
    // The HXL commands with this name.
    std::vector<const Command*> Find(std::string_view name) const;
    // The value of the job header's "@PJL SET name=value" line, or empty.
    std::string PjlSetting(std::string_view name) const;
};

Job ReadJob(const uint8_t* data, size_t size);
inline Job ReadJob(const std::vector<uint8_t>& bytes) { return ReadJob(bytes.data(), bytes.size()); }
inline Job ReadJob(std::string_view bytes)
{
    return ReadJob(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Reads HXL commands alone (no PJL around them), starting in the given encoding.
Job ReadHxl(const uint8_t* data, size_t size, bool binary);
inline Job ReadHxl(const std::vector<uint8_t>& bytes, bool binary) { return ReadHxl(bytes.data(), bytes.size(), binary); }

}  // namespace hxt::jobreader
