// CsExtSpool: the layout engine's writer to the spooler, the only caller of EngWritePrinter.
#pragma once

#include <cstddef>

#include "render/layout/kvmem.h"
#include "win/types.h"

class CsJob;

class CsExtSpool : public KvObject {
public:
    // Writes the job's pending output, then the bytes. Bytes written; 0 when the pending
    // output could not be written whole (its unwritten rest is kept); -1 when a write fails.
    LONG_PTR WriteSpool(CsJob* job, const void* bytes, size_t length);
    LONG StartSpoolPage(CsJob*) { return 1; }
    LONG EndSpoolPage(CsJob*) { return 1; }
    LONG CloseJob(CsJob*) { return 1; }
    LONG DeleteJob(CsJob*) { return 1; }
};
