#include "render/layout/extspool.h"

#include "render/layout/job.h"
#include "win/eng.h"

namespace {

// Writes through EngWritePrinter in pieces its 32-bit count can carry; bytes taken.
size_t WritePrinter(HANDLE printer, const BYTE* bytes, size_t length, bool* failed)
{
    size_t done = 0;
    *failed = false;
    while (done < length) {
        size_t left = length - done;
        DWORD piece = left > 0x40000000u ? 0x40000000u : DWORD(left);
        DWORD written = 0;
        BOOL ok = EngWritePrinter(printer, const_cast<BYTE*>(bytes + done), piece, &written);
        done += written < piece ? written : piece;
        if (!ok) {
            *failed = true;
            return done;
        }
        if (written < piece)
            return done;
    }
    return done;
}

}  // namespace

LONG_PTR CsExtSpool::WriteSpool(CsJob* job, const void* bytes, size_t length)
{
    bool failed = false;
    CgByteStr& pending = job->PendingOutput();
    if (!pending.Empty()) {
        size_t n = WritePrinter(job->Key(), pending.Pointer(), pending.Length(), &failed);
        if (n < pending.Length()) {
            // Keep only what the spooler has not taken, so that a retry sends no byte twice.
            pending.DropFront(n);
            return failed ? -1 : 0;
        }
        pending.Delete();
    }
    if (length == 0)
        return 0;
    size_t n = WritePrinter(job->Key(), static_cast<const BYTE*>(bytes), length, &failed);
    return failed ? -1 : LONG_PTR(n);
}
