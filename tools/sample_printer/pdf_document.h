// PDF files read by the document library (MuPDF): their pages' sizes, and each page's
// drawing walked onto a printer context as an application's calls.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "win/wingdi.h"

struct PdfFile;
struct PdfFileDeleter {
    void operator()(PdfFile* file) const;
};
using PdfHandle = std::unique_ptr<PdfFile, PdfFileDeleter>;

// The file opened, or null with why not (damage named as the library reports it).
// `sizes` receives each page's size in points.
PdfHandle OpenPdf(const std::string& path, std::vector<std::pair<double, double>>* sizes, std::string* error);

// Draws page `index` (from 0) onto dc, scaled into area (device pixels). False when the page
// could not be read whole: `damage` says what the library found.
bool DrawPdfPage(PdfFile& file, size_t index, HDC dc, const RECT& area, std::string* damage);
