// Documents of any content given to the sample printer: loaded, fitted to a page and played
// onto a small memory context; PDF pages walked by the document library onto it. PostScript is
// left out: it goes to an outside program.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document.h"
#include "fuzz_sandbox.h"
#include "win/wingdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool emf = size >= 44 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
                     std::memcmp(data + 40, " EMF", 4) == 0;
    const bool pdf = std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1024)).find("%PDF-") !=
                     std::string::npos;
    if (!emf && !pdf)
        return 0;
    fuzzsandbox::Put("C:\\DOC.BIN", data, size);
    Document doc;
    std::string error;
    if (!LoadDocument(fuzzsandbox::HostPath("C:\\DOC.BIN"), &doc, &error))
        return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 48, 64);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (size_t i = 0; i < doc.pages.size() && i < 4; ++i) {
        const DocumentPage& page = doc.pages[i];
        const FitRect f = FitPage(page, 48, 64);
        const RECT area{f.left, f.top, f.right, f.bottom};
        if (page.emf.empty()) {
            std::string damage;
            bool noMemory = false;
            DrawDocumentPage(doc, i, dc, area, &damage, &noMemory);
            continue;
        }
        HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(page.emf.size()), page.emf.data());
        if (!metafile)
            continue;
        PlayEnhMetaFile(dc, metafile, &area);
        DeleteEnhMetaFile(metafile);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}
