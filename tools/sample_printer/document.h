// A document file as pages: an EMF file as it is (one page), PDF read by the document
// library, PostScript made PDF by Ghostscript first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf_document.h"
#include "run_folder.h"

struct DocumentPage {
    std::vector<uint8_t> emf;          // an EMF document's page; empty for a PDF page
    double width = 0, height = 0;  // the page's frame in hundredths of a millimetre
};

struct Document {
    std::vector<DocumentPage> pages;
    PdfHandle pdf;                       // PDF and PostScript: the file the pages are read from
    std::unique_ptr<RunFolder> folder;   // PostScript: the folder of the PDF made from it
};

// The pages of the file, or false with the reason (an empty file, or one that shows no page,
// has no page to print). PostScript needs Ghostscript (gs), started
// with an argument vector and no shell; it dies with the run.
bool LoadDocument(const std::string& path, Document* doc, std::string* error);

// What the document library noted in the document that loses nothing of its drawing (links
// to pages it does not hold, for one); empty when nothing.
std::string DocumentNotes(const Document& doc);

// Draws page `index` of a PDF or PostScript document onto dc into area; false with what is
// damaged in it, `noMemory` set when it was memory that ran out instead.
bool DrawDocumentPage(Document& doc, size_t index, HDC dc, const RECT& area, std::string* damage, bool* noMemory);

// The rectangle, centred in width x height pixels, that the page fills at its own aspect.
struct FitRect {
    int32_t left, top, right, bottom;
};
FitRect FitPage(const DocumentPage& page, int32_t width, int32_t height);
