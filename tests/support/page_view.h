// A job drawn as the printer would print it: every page, vector and raster alike, as an RGB
// picture of the page the job's PJL header declares (PAGEWIDTH x PAGEHEIGHT at the sheet's
// LEFTMARGIN, TOPMARGIN). The HXL commands are interpreted in order onto the picture; the
// raster data bands are composited from their ink planes where they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jobreader.h"

namespace hxt::pageview {

struct ViewOptions {
    // Device font names the job may select with findfont, each with the TrueType face that
    // draws it (the reverse of the driver's substitution table). A name not listed is an error.
    std::map<std::string, std::string> deviceFonts;
    // Largest page, and largest image or glyph, in pixels.
    uint64_t maxPixels = uint64_t(1) << 26;
};

struct PagePicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, red first, rows from the top
    bool vector = false;       // drew HXL drawing commands
    bool raster = false;       // composited data bands with ink
};

// Draws every page of a job. False, with where and why, on anything a printer would refuse:
// a command it does not know or cannot carry out, a band or image outside what the page
// holds, a page without its end, a job without endofjob and its closing UEL.
bool DrawJob(const jobreader::Job& job, const ViewOptions& options, std::vector<PagePicture>* pages,
             std::string* error);

// Parses "FACE=DEVICE" (one entry of a substitution table) into options; false when malformed.
bool AddSubstitution(const std::string& entry, ViewOptions* options);

}  // namespace hxt::pageview
