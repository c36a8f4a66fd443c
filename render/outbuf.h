// The device record's output stream buffer and the HXL writer's encoding state.
#pragma once

#include "win/types.h"

constexpr DWORD kOutBufCapacity = 3686;

struct OUTBUF {
    DWORD capacity;  // 3686
    BYTE* writePtr;  // next free byte of data
    DWORD length;    // bytes held
    BYTE data[kOutBufCapacity];
};

// Encoding state of the HXL command writer; the writer owns its cached graphics state.
struct HXLSTATE {
    BOOL binary;       // binary encoding for this job
    BOOL longOperand;  // coordinates need the long operand form
    DWORD colorState;  // last colour record sent
};
