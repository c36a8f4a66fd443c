// An option row of the preset editor's lists (media, matching, profile, image effect, mono
// colour, gamma) and its lookup.
#pragma once

#include <vector>

#include "win/types.h"

// A text field: a string resource id below 0x10000, else a pointer to ANSI text.
using TEXTFIELD = ULONG_PTR;

struct OPTIONROW {
    LONG code;  // -1 ends the table
    TEXTFIELD name;
    DWORD bitmap;
    DWORD index;
};

// The row holding code, before the end row; 0 when none does.
int OptionRowOfCode(const std::vector<OPTIONROW>& table, LONG code);
