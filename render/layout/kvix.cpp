/*
 * Implements the flat engine functions: each finds its job by handle in the process-wide layouter
 * and forwards to the job's schedule, internal spool or placement block. OnJob returns -1 when the
 * engine or job is missing, OnBlock returns -5 when no block can be had, and EndJob removes and
 * destroys the job whatever its Close or Delete returns. The conversion functions take no job:
 * they place page 1 of a given layout record through VPageLayout.
 */
#include "render/layout/kvix.h"

#include "render/layout/block.h"
#include "render/layout/job.h"
#include "render/layout/layouter.h"
#include "render/layout/placement.h"

namespace {

// Largest piece handed to a page at once.
constexpr size_t kWritePiece = 0x40000000;

template <class F>
LONG_PTR OnJob(HANDLE handle, F f)
{
    // The lookup takes the layouter's lock, but f runs after it is released.
    CsLayouter* l = Layouter();
    if (!l || !handle)
        return -1;
    CsJob* job = l->FindJob(handle);
    return job ? f(*job) : -1;
}

// Runs f on the job's placement block, creating it when needed.
template <class F>
LONG OnBlock(HANDLE handle, F f)
{
    return LONG(OnJob(handle, [&](CsJob& job) -> LONG_PTR {
        CsBlock* block = job.Schedule().Block();
        return block ? f(job, *block) : -5;
    }));
}

// Ends a job's life: Close or Delete runs, then the job leaves the list and is destroyed.
template <class F>
LONG EndJob(HANDLE handle, F f)
{
    return LONG(OnJob(handle, [&](CsJob& job) -> LONG_PTR {
        LONG r = f(job);
        // The job leaves the list before it is destroyed, so the handle can open a new job at
        // once.
        Layouter()->RemoveJob(&job);
        delete &job;
        return r;
    }));
}

}  // namespace

LONG_PTR Kvix_OpenJob(HANDLE handle, const LAYOUT* layout, const PAPERFORMAT2* paper)
{
    // Failing to create the engine gives 0, apart from the -1 of bad arguments.
    if (!InitLayouter())
        return 0;
    if (!handle || !layout || !paper || layout->layoutVersion > kLayoutVersion)
        return -1;
    CsLayouter* l = Layouter();
    auto* job = new (std::nothrow) CsJob(handle, *layout, *paper, l->ExtSpool());
    if (!job)
        return -5;
    if (!l->AddJob(job)) {
        // A job not listed could never be found, so it is freed here.
        delete job;
        return -5;
    }
    return LONG_PTR(handle);
}

LONG Kvix_StartSpoolPage(HANDLE handle)
{
    return LONG(OnJob(handle, [](CsJob& job) -> LONG_PTR { return job.Schedule().StartSpoolPage(); }));
}

LONG_PTR Kvix_WriteSpool(HANDLE handle, const void* bytes, size_t length)
{
    // A null buffer with length 0 passes; the do-while still makes one call with a piece of 0
    // bytes.
    if (!bytes && length)
        return -1;
    return OnJob(handle, [&](CsJob& job) -> LONG_PTR {
        size_t done = 0;
        do {
            // Pieces are at most 0x40000000 bytes: a length of 0x50000000 goes as 0x40000000 then
            // 0x10000000, each under the schedule's current page number.
            size_t piece = length - done < kWritePiece ? length - done : kWritePiece;
            LONG_PTR r = job.IntSpool().WriteSpool(job.Schedule().PageNumber(),
                                                   static_cast<const BYTE*>(bytes) + done, piece);
            // A piece taken short gives -1, and earlier pieces stay written without their count
            // being returned.
            if (r < 0 || size_t(r) != piece)
                return r < 0 ? r : -1;
            done += piece;
        } while (done < length);
        return LONG_PTR(length);
    });
}

LONG Kvix_EndSpoolPage(HANDLE handle)
{
    return LONG(OnJob(handle, [](CsJob& job) -> LONG_PTR { return job.Schedule().EndSpoolPage(); }));
}

LONG Kvix_CloseJob(HANDLE handle)
{
    return EndJob(handle, [](CsJob& job) { return job.Close(); });
}

LONG Kvix_DeleteJob(HANDLE handle)
{
    return EndJob(handle, [](CsJob& job) { return job.Delete(); });
}

LONG Kvix_ChangePaperFormat(HANDLE handle, const PAPERFORMAT2* paper)
{
    if (!paper)
        return -1;
    return LONG(OnJob(handle, [&](CsJob& job) -> LONG_PTR { return job.ChangePaperFormat(*paper); }));
}

LONG Kvix_ChangeLayoutData(HANDLE handle, const LAYOUT* layout)
{
    if (!layout || layout->layoutVersion > kLayoutVersion)
        return -1;
    return LONG(OnJob(handle, [&](CsJob& job) -> LONG_PTR { return job.ChangeLayoutData(*layout); }));
}

LONG Kvix_SetPageHeader(HANDLE handle, const void* segments, LONG count)
{
    if (count < 0 || (!segments && count > 0))
        return -1;
    return LONG(OnJob(handle, [&](CsJob& job) -> LONG_PTR {
        // Versions up to 0x100 pass plain bytes: they become one segment of count bytes with kind
        // 4, the bit LastPageHeader takes even when unchanged; count 0 passes no segment.
        if (job.LayoutVersion() <= 0x100) {
            HEADERSEGMENT plain{DWORD(count), static_cast<const BYTE*>(segments), 4};
            return job.IntSpool().SetPageHeader(&plain, count ? 1 : 0);
        }
        return job.IntSpool().SetPageHeader(static_cast<const HEADERSEGMENT*>(segments), size_t(count));
    }));
}

LONG Kvix_SetPageFooter(HANDLE handle, const void* bytes, size_t length)
{
    if (!bytes && length)
        return -1;
    return LONG(OnJob(handle, [&](CsJob& job) -> LONG_PTR { return job.IntSpool().SetPageFooter(bytes, length); }));
}

LONG Kvix_SetJobHeader(HANDLE handle, const void* bytes, size_t length)
{
    if (!bytes && length)
        return -1;
    return LONG(OnJob(handle, [&](CsJob& job) -> LONG_PTR { return job.IntSpool().SetJobHeader(bytes, length); }));
}

LONG Kvix_SetJobFooter(HANDLE handle, const void* bytes, size_t length)
{
    if (!bytes && length)
        return -1;
    return LONG(OnJob(handle, [&](CsJob& job) -> LONG_PTR { return job.IntSpool().SetJobFooter(bytes, length); }));
}

LONG Kvix_GetOffset(HANDLE handle, const PAPERFORMAT* page, POINTL* offset)
{
    if (!page || !offset)
        return -1;
    // Each getter uses the schedule's current page number and fails with -5 when no block exists.
    return OnBlock(handle, [&](CsJob& job, CsBlock& b) { return b.GetOffset(job.Schedule().PageNumber(), *page, offset); });
}

LONG Kvix_GetOrientation(HANDLE handle, const PAPERFORMAT* page, PAPERFORMAT* sheet)
{
    if (!page || !sheet)
        return -1;
    return OnBlock(handle,
                   [&](CsJob& job, CsBlock& b) { return b.GetOrientation(job.Schedule().PageNumber(), *page, sheet); });
}

LONG Kvix_GetPageOrientation(HANDLE handle, const PAPERFORMAT* page, LONG* rotation)
{
    if (!page || !rotation)
        return -1;
    return OnBlock(handle, [&](CsJob& job, CsBlock& b) {
        return b.GetPageOrientation(job.Schedule().PageNumber(), *page, rotation);
    });
}

LONG Kvix_GetPageSide(HANDLE handle, LONG* side)
{
    if (!side)
        return -1;
    return OnBlock(handle, [&](CsJob& job, CsBlock& b) {
        *side = b.GetPageSide(job.Schedule().PageNumber());
        // Once the block exists the result is always 1.
        return LONG(1);
    });
}

LONG ConvertSize(const LAYOUT* layout, const PAPERFORMAT* page, const PAPERFORMAT2* paper, PAPERFORMAT* converted)
{
    if (!Layouter() || !layout || layout->layoutVersion > kLayoutVersion)
        return -1;
    // Missing pointers give 0, not the -1 kept for a missing engine or bad version.
    if (!page || !paper || !converted)
        return 0;
    PAGEPLACEMENT p{};
    // The layout is cut to its layoutSize first, and the page format serves as both page arguments
    // for page 1.
    if (VPageLayout(TakeLayout(*layout), *page, *page, *paper, 1, p) <= 0)
        return 0;
    *converted = p.converted;
    return 1;
}

LONG ConvertRotation(const LAYOUT* layout, const PAPERFORMAT* page, const PAPERFORMAT2* paper, LONG* rotation)
{
    if (!Layouter() || !layout || layout->layoutVersion > kLayoutVersion)
        return -1;
    if (!page || !paper || !rotation)
        return 0;
    PAGEPLACEMENT p{};
    if (VPageLayout(TakeLayout(*layout), *page, *page, *paper, 1, p) <= 0)
        return 0;
    *rotation = p.rotation;
    return 1;
}

LONG TrueConvertSize(const LAYOUT* layout, const PAPERFORMAT* page, const PAPERFORMAT2* paper, PAPERFORMAT* converted)
{
    LONG r = ConvertSize(layout, page, paper, converted);
    // Only on success: when the rotated flags differ, the format is turned back and takes the
    // page's flag.
    if (r == 1 && converted->rotated != page->rotated) {
        RotatePaperFormat(*converted);
        converted->rotated = page->rotated;
    }
    return r;
}
