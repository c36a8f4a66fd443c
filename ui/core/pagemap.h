// The preset editor's pages are written once for two modules: the printer interface and the
// Windows 95 UI module show them with other control ids, strings, tables, commands, pictures
// and apply rule. A PageMap carries everything that differs.
#pragma once

#include <vector>

#include "common/devmode.h"
#include "optionrow.h"
#include "win/types.h"
#include "win/user.h"

// The option tables a page shows; each ends with its end row.
struct PageTables {
    const std::vector<OPTIONROW>* media;
    const std::vector<OPTIONROW>* matching;
    const std::vector<OPTIONROW>* profile;
    const std::vector<OPTIONROW>* imageEffect;
    const std::vector<OPTIONROW>* monoColor;
    const std::vector<OPTIONROW>* gamma;
};

// What a page edits, as its module keeps it.
struct PageEdit {
    AUTOPALETTEITEM* entry;          // the working entry
    const AUTOPALETTEITEM* opening;  // the entry as the editor opened: the restore button's values
    LPCWSTR caption;                 // of the page's messages
    LPCWSTR helpFile;
};

// The module hosting the pages: where a page finds its editor, what its apply does and which
// option tables it shows. Pages are numbered quality 0, special effects 1, colour 2, title 3.
struct PageHost {
    // WM_INITDIALOG: the page takes its editor from its PROPSHEETPAGE's parameter.
    void (*start)(HWND page, LPARAM psp, int pageIndex);
    // The page's editor; false before the start and for a page without one.
    bool (*edit)(HWND page, PageEdit* edit);
    // PSN_APPLY: the dialog result, with the page's message result set.
    INT_PTR (*apply)(HWND page, int pageIndex);
    PageTables (*tables)(HWND page);
};

struct PageMap {
    bool ansi;          // texts go to and come from the controls as ANSI (else UTF-16)
    WORD dialogs[4];    // quality, special effects, colour adjustment, title
    WORD restore;       // the "Valeurs par défaut" button
    WORD refresh;       // the command that refills a page from the entry
    const PageHost* host;
    bool placeholderPicture;  // pictures start as an 8 x 8 monochrome bitmap; the control's own
                              // picture is put back when the page goes
    bool dragScrollsVertically;  // a dragged preset scrolls the saved-settings list both ways
                                 // (else horizontally only)
    struct {
        WORD media, pattern, diffusion, picture, shading;
        WORD patternIcon, diffusionIcon, patternBitmap, diffusionBitmap;
    } quality;
    struct {
        WORD picture, group, autoSpeed, speed, slow, fast, colour, mono, effectOn, effect, monoList;
        WORD neutralBitmap;
        int listChars;  // characters of a name in the two lists
    } effects;
    struct {
        WORD labels[4], edits[4], bars[4];  // cyan, magenta, yellow, black
        WORD matchingLabel, profileLabel, gammaLabel, matching, profile, gamma;
        WORD offsetLabel, offsetEdit, offsetBar, lightIcon, darkIcon, lightIconId, darkIconId;
        WORD colorSetting;  // the check box of colorSetting3; 0: none
        WORD tableHelp;     // a control the help table names that the page does not show; 0: none
        WORD rangeMessage, names[5];  // the range warning, the four inks and the intensity
        WORD gammaNames[4];
    } colour;
    struct {
        WORD title, icons, description;
    } title;
};

extern const PageMap kInterfacePages;  // hxtui
extern const PageMap kWin95Pages;      // ui9x32

// The gamma rows under the map's four names, with their end row.
std::vector<OPTIONROW> GammaRows(const WORD (&names)[4]);

// Help contexts of a page as (control, context) pairs ending with (0, 0), under the map's ids;
// a context of -1 marks a control without help.
const DWORD* QualityHelp(const PageMap& map);
const DWORD* EffectsHelp(const PageMap& map);
const DWORD* ColourHelp(const PageMap& map);
const DWORD* TitleHelp(const PageMap& map);
