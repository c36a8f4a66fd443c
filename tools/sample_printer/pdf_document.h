// PDF files read by the document library (MuPDF): their pages' sizes, and each page's
// drawing walked onto a printer context as an application's calls.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "win/wingdi.h"

struct PdfFile;
struct PdfFileDeleter {
    void operator()(PdfFile* file) const;
};
using PdfHandle = std::unique_ptr<PdfFile, PdfFileDeleter>;

// The file opened, or null with why not: damage named as the library reports it, a file
// that forbids printing, a page that draws from another file, no pages. What the library
// says about links and outlines, or a stream's wrong length, is no damage: PdfNotes keeps
// it. `sizes` receives each page's size in points. The file's bytes, when given, are taken
// and read (the name is never opened again); else `opened` is read. `path` names it in
// messages.
PdfHandle OpenPdf(const std::string& opened, std::vector<uint8_t>* bytes, const std::string& path,
                  std::vector<std::pair<double, double>>* sizes, std::string* error);

// Draws page `index` (from 0) onto dc, scaled into area (device pixels). False when the page
// could not be drawn whole: `damage` says what the library found, `noMemory` whether memory
// ran out on the way (the file may well be sound).
bool DrawPdfPage(PdfFile& file, size_t index, HDC dc, const RECT& area, std::string* damage, bool* noMemory);

// What the library said so far that loses nothing of the drawing (a link to a page the file
// does not hold, for one), "; " between messages; empty when nothing.
std::string PdfNotes(const PdfFile& file);
