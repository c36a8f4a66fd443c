// The model tables: presets, papers, option tables and paper size limits, built-in or taken
// from the paper-data plug-in once per process, read-only afterwards.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/devmode.h"
#include "papertables.h"
#include "win/types.h"

// One option row the plug-in returns (media, matching, profile, image effect).
#pragma pack(push, 1)
struct OPTIONITEM {
    SHORT code;
    CHAR name[66];
    DWORD bitmap;  // bitmap resource id, 0 for none
    DWORD index;
};
#pragma pack(pop)
static_assert(sizeof(OPTIONITEM) == 76);
static_assert(offsetof(OPTIONITEM, bitmap) == 68);
static_assert(offsetof(OPTIONITEM, index) == 72);

// Paper size limits: three groups of sheet types (1 and 4, 2 and 5, 3 and 6), each a
// (width, length) pair in 1/100 inch and one in 0.1 mm; then the PJL bounds in dots.
struct PAPERSIZELIMIT {
    DWORD group[3][4];
    DWORD widthBound;
    DWORD heightBound;
    DWORD kept[2];
};
static_assert(sizeof(PAPERSIZELIMIT) == 64);
static_assert(offsetof(PAPERSIZELIMIT, widthBound) == 48);

constexpr int kPresetSettings = 21;

struct AUTOPALETTEROW {
    SHORT id;  // also the preset's icon id; below 0 ends the table
    TEXTFIELD name;
    TEXTFIELD description;
    WORD settings[kPresetSettings];  // in AUTOPALETTEITEM order, from halftoneMode
};

struct UNITROW {
    LONG unit;  // -1 ends the table
    WORD stringId;
    WORD decimals;
};

struct MODELTABLES {
    std::vector<AUTOPALETTEROW> presets;  // each table ends with its end row
    PaperTable papers;
    std::vector<OPTIONROW> media, matching, profile, imageEffect;
    PAPERSIZELIMIT minPaper, maxPaper;
    std::deque<std::string> texts;  // texts of plug-in rows (stable addresses)
};

// The tables in use (the built-in ones until LoadModelTables replaced some).
const MODELTABLES& ModelTables();
// Builds the tables from the plug-in found as basePath + "d.dll"; without one the built-in
// tables stay. Exports that are missing, or whose fill call answers more rows than its count
// call, keep their built-in table.
void LoadModelTables(const std::u16string& basePath);
// Back to the built-in tables (module detach).
void FreeModelTables();

// Fixed tables.
const std::vector<AUTOPALETTEROW>& BuiltinPresetTable();  // the model's own presets, with the end row
const std::vector<OPTIONROW>& MonoColorTable();
const std::vector<OPTIONROW>& DotArrangementTable();
const UNITROW* UnitTable();

// Position of the first row with the code, 0 when there is none.
int MediaRowOfId(LONG code);
int ImageEffectRowOfId(LONG code);
int OptionRowOfId(LONG code);  // the mono-colour table
int DotArrangementRowOfId(LONG code);
int UnitRowOfId(LONG unit);
int PresetCount();  // rows of the preset table before its end row

// (width, length) limits for a sheet type and unit (2 = 0.1 mm, else 1/100 inch).
using SizePair = std::pair<DWORD, DWORD>;
SizePair SmallestPaperSize(int sheetType, int unit);
SizePair LargestPaperSize(int sheetType, int unit);
SizePair SmallestTotalWidth(int sheetType, int unit);
SizePair LargestTotalWidth(int sheetType, int unit);

// A preset row expanded into a record (title and description as ANSI from the row's texts).
AUTOPALETTEITEM PresetItemOfRow(const AUTOPALETTEROW& row);
// The ANSI name of a built-in preset row.
std::string PresetRowName(const AUTOPALETTEROW& row);
