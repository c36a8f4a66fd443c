// A page picture as a PNG file.
#pragma once

#include <string>

#include "page_view.h"

namespace jobview {

// false (with a reason) when the file cannot be written; a file that was there stays whole.
bool WritePng(const hxt::pageview::PagePicture& picture, const std::string& path, std::string* error);

}  // namespace jobview
