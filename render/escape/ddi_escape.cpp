// DrvEscape and DrvDrawEscape. Every buffer is checked against its stated size before it is
// read or written: a buffer that is too small fails with last error 87.
#include <cstring>

#include "ddi.h"
#include "pdev.h"
#include "render/escape/escape.h"
#include "render/setup/setup.h"

namespace {

// Sets last error 87 and gives 0, the failure answer of every escape that has a buffer too small.
ULONG InvalidParameter()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// The queried code: the low 16 bits at the input.
bool ReadQueriedCode(ULONG size, const void* in, ULONG* code)
{
    // Only the first two bytes are read, so a four-byte input is judged by its low word:
    // 0x7FFFFFFF becomes 0xFFFF and is unsupported.
    if (!in || size < sizeof(WORD))
        return false;
    WORD v;
    std::memcpy(&v, in, sizeof v);
    *code = v;
    return true;
}

ULONG QueryEscSupport(ULONG inSize, const void* in)
{
    ULONG code = 0;
    if (!ReadQueriedCode(inSize, in, &code))
        return InvalidParameter();
    // SETCOPYCOUNT is answered with the largest copy count instead of 1.
    if (code == SETCOPYCOUNT)
        return kQueryCopyCount;
    return isSupported(code) ? 1 : 0;
}

ULONG GetTechnology(ULONG outSize, void* out)
{
    // Four bytes including the NUL, so the output buffer must hold at least 4.
    static const char kTechnology[4] = {'H', 'X', 'L', '\0'};
    if (!out || outSize < sizeof kTechnology)
        return InvalidParameter();
    std::memcpy(out, kTechnology, sizeof kTechnology);
    return 1;
}

ULONG SetCopyCount(PDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out)
{
    // A missing input gives -1 and leaves last error untouched, unlike a short one.
    if (!in)
        return ULONG(-1);
    // Both sizes are checked before anything changes, so a refused call leaves the copy count as
    // it was.
    if (inSize < sizeof(DWORD) || (out && outSize < sizeof(DWORD)))
        return InvalidParameter();
    DWORD requested;
    std::memcpy(&requested, in, sizeof requested);
    // Counts beyond the largest LONG are as many copies as can be had.
    SetCopies(pdev, requested > DWORD(kMaxCopies) ? kMaxCopies : LONG(requested));
    if (out) {
        // Reports the count the record holds after setting it, which can differ from the request:
        // a request of 0 is reported as 1.
        const DWORD inForce = DWORD(GetCopies(pdev));
        std::memcpy(out, &inForce, sizeof inForce);
    }
    return 1;
}

ULONG GetDeviceUnits(PDEV* pdev, ULONG outSize, void* out)
{
    // A missing output gives 0 without last error.
    if (!out)
        return 0;
    if (outSize < 4 * sizeof(DWORD))
        return InvalidParameter();
    // The left and top offsets are reported only while a page is open, and as 0 otherwise.
    const bool open = (pdev->flags & PDEVF_PAGEOPEN) != 0;
    const LONG units[4] = {pdev->pageFormat.printXDots, pdev->pageFormat.printYDots,
                           open ? pdev->pageFormat.leftDots : 0, open ? pdev->pageFormat.topDots : 0};
    std::memcpy(out, units, sizeof units);
    return 1;
}

}  // namespace

// Shared by DrvEscape, which drops unknown codes, and by the support query.
BOOL isSupported(ULONG code)
{
    switch (code) {
    case QUERYESCSUPPORT:
    case SETCOPYCOUNT:
    case GETTECHNOLOGY:
    case GETDEVICEUNITS:
    case kEscapeAccept:
    case kEscapeNoPages:
        return TRUE;
    default:
        return FALSE;
    }
}

extern "C" {

// QUERYESCSUPPORT and GETTECHNOLOGY are answered before the record lookup, so they work with a
// null surface.
ULONG DrvEscape(SURFOBJ* so, ULONG code, ULONG inSize, PVOID in, ULONG outSize, PVOID out)
{
    if (!isSupported(code))
        return 0;
    if (code == QUERYESCSUPPORT)
        return QueryEscSupport(inSize, in);
    if (code == GETTECHNOLOGY)
        return GetTechnology(outSize, out);

    // Sets last error 87 when neither dhpdev nor dhsurf is a valid record.
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev)
        return 0;
    switch (code) {
    case SETCOPYCOUNT:
        return SetCopyCount(pdev, inSize, in, outSize, out);
    case GETDEVICEUNITS:
        return GetDeviceUnits(pdev, outSize, out);
    case kEscapeNoPages:
        pdev->flags |= PDEVF_PRIVESCAPE;
        return 1;
    // isSupported has filtered the codes, so only kEscapeAccept reaches this branch.
    default:  // kEscapeAccept
        return 1;
    }
}

ULONG DrvDrawEscape(SURFOBJ*, ULONG code, CLIPOBJ*, RECTL*, ULONG inSize, PVOID in)
{
    ULONG queried = 0;
    if (code != QUERYESCSUPPORT)
        return 0;
    if (!ReadQueriedCode(inSize, in, &queried))
        return InvalidParameter();
    return queried == QUERYESCSUPPORT ? 1 : 0;
}

}  // extern "C"
