// A document file as pages of enhanced metafiles: an EMF file as it is, PostScript and PDF
// through pstoedit (one metafile a page), with each page's frame set to its page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DocumentPage {
    std::vector<uint8_t> emf;
    double width = 0, height = 0;  // the page's frame in hundredths of a millimetre
};

// The pages of the file, or false with the reason. PostScript and PDF need pstoedit and
// Ghostscript (gs), started with argument vectors, no shell.
// `notes` receives what the converter said the pages will lack (empty when nothing).
bool LoadDocument(const std::string& path, std::vector<DocumentPage>* pages, std::string* error,
                  std::string* notes = nullptr);

// The rectangle, centred in width x height pixels, that the page fills at its own aspect.
struct FitRect {
    int32_t left, top, right, bottom;
};
FitRect FitPage(const DocumentPage& page, int32_t width, int32_t height);
