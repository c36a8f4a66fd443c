// Documents of any content given to the sample printer: loaded, fitted to a page and played
// onto a small memory context. PostScript and PDF are left out: they go to outside programs.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document.h"
#include "fuzz_sandbox.h"
#include "win/wingdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if ((size >= 2 && std::memcmp(data, "%!", 2) == 0) || (size >= 4 && std::memcmp(data, "%PDF", 4) == 0))
        return 0;
    fuzzsandbox::Put("C:\\DOC.EMF", data, size);
    std::vector<DocumentPage> pages;
    std::string error;
    if (!LoadDocument(fuzzsandbox::HostPath("C:\\DOC.EMF"), &pages, &error))
        return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 48, 64);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (const DocumentPage& page : pages) {
        const FitRect f = FitPage(page, 48, 64);
        HENHMETAFILE emf = SetEnhMetaFileBits(UINT(page.emf.size()), page.emf.data());
        if (!emf)
            continue;
        const RECT area{f.left, f.top, f.right, f.bottom};
        PlayEnhMetaFile(dc, emf, &area);
        DeleteEnhMetaFile(emf);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}
