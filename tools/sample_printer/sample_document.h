// The built-in sample document: pages of text, lines, filled shapes and an image, laid out
// on a page of the given size in pixels.
#pragma once

#include <vector>

#include "win/gdihost.h"

std::vector<hxt::gdihost::Page> SampleDocument(ULONG width, ULONG height);
