// An input file of a program read whole, up to a stated limit: a larger file is refused with
// the limit named, a FIFO without a writer is refused rather than waited on, a device is
// refused before anything is read from it, and a file that is not a regular file (a FIFO, a
// pipe) is taken only when the caller reads streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hxt::tools {

struct InputLimits {
    size_t maxBytes;       // a file larger than this is refused
    bool streams = false;  // FIFOs and pipes are read too (else refused)
    int idleSeconds = 30;  // a stream that sends nothing for this long is refused
};

// The whole file, or false with the reason (which names the file).
bool ReadInput(const std::string& path, const InputLimits& limits, std::vector<uint8_t>* bytes, std::string* error);

// A size in the units a person reads ("512 MiB").
std::string SizeText(size_t bytes);

}  // namespace hxt::tools
