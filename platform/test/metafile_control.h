// What the last metafile call of this thread found: SetEnhMetaFileBits's reason for refusing
// data, or PlayEnhMetaFile's count of records played, passed over (unknown) and failed.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace hxt::test {

struct MetafileReport {
    uint32_t records = 0;  // records read, the header and the end record included
    uint32_t played = 0;
    uint32_t unknown = 0;  // of a type playback does not know, passed over
    uint32_t failed = 0;   // known but damaged or refused by the call they make
    bool complete = false;  // reached the end-of-file record
    std::map<uint32_t, uint32_t> unknownTypes;  // type -> count
    std::string problem;  // the first thing that went wrong, with the record and its offset
    std::string note;     // how the picture was placed, when not by its frame
};

const MetafileReport& LastMetafileReport();

}  // namespace hxt::test
