// The check a stored form's data section passes before it goes into a job.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/hxl.h"
#include "common/pjl.h"
#include "render/form/formclient.h"

namespace {

// A recorded page ends with endpage and escape, in either encoding.
const char kTextEnd[] = "endpage()\r\nescape()";
const BYTE kBinaryEnd[] = {hxl::kEndPage, hxl::kEscape};
constexpr size_t kTailBytes = sizeof kTextEnd - 1;

bool EndsWith(const BYTE* tail, size_t have, const void* end, size_t length)
{
    return have >= length && std::memcmp(tail + have - length, end, length) == 0;
}

}  // namespace

int CheckFormData(PFN_Form_Read read, HFORM form)
{
    if (!read || !form)
        return kFormDataUnreadable;
    char start[64];
    const int startLength = std::snprintf(start, sizeof start, pjl::kFormOverlay, "ADDFORM", 0);
    auto* piece = static_cast<BYTE*>(EngAllocMem(0, kFormReadPiece, kMemTag));
    if (!piece)
        return kFormDataUnreadable;
    BYTE tail[kTailBytes];
    size_t total = 0, kept = 0;
    bool shortPiece = false;
    int result = kFormDataWhole;
    for (LONG n; (n = read(form, piece, LONG(kFormReadPiece))) != 0;) {
        if (n < 0 || n > LONG(kFormReadPiece)) {
            result = kFormDataUnreadable;
            break;
        }
        // Every piece but the last is as long as asked: a short one with more after it means
        // the section is not the length its header gives.
        if (shortPiece) {
            result = kFormDataShort;
            break;
        }
        shortPiece = n < LONG(kFormReadPiece);
        if (total < size_t(startLength)) {
            const size_t take = std::min(size_t(n), size_t(startLength) - total);
            if (std::memcmp(piece, start + total, take) != 0)
                result = kFormDataNoStart;
        }
        total += size_t(n);
        if (result != kFormDataWhole)
            break;
        // The last bytes seen so far.
        const size_t fresh = std::min(size_t(n), kTailBytes);
        const size_t stay = std::min(kept, kTailBytes - fresh);
        std::memmove(tail, tail + kept - stay, stay);
        std::memcpy(tail + stay, piece + n - fresh, fresh);
        kept = stay + fresh;
    }
    EngFreeMem(piece);
    if (result != kFormDataWhole || total == 0)
        return result;  // an empty data section is whole: it sends nothing
    if (total < size_t(startLength))
        return kFormDataNoStart;
    if (!EndsWith(tail, kept, kTextEnd, kTailBytes) && !EndsWith(tail, kept, kBinaryEnd, sizeof kBinaryEnd))
        return kFormDataNoEnd;
    return kFormDataWhole;
}

const char* FormDataProblemText(int check)
{
    switch (check) {
    case kFormDataWhole: return "";
    case kFormDataNoStart: return "its data section does not begin with the form's PJL line";
    case kFormDataNoEnd: return "its data section does not end with the form's page end";
    case kFormDataShort: return "its data section is not as long as its header says";
    default: return "its data section cannot be read";
    }
}
