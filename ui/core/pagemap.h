// The preset editor's pages are written once for two modules: the printer interface and the
// Windows 95 UI module show them with other control ids, strings, tables, commands, pictures
// and apply rule. A PageMap carries everything that differs.
#pragma once

#include <vector>

#include "modeltables.h"
#include "win/types.h"

// The option tables a page shows; each ends with its end row.
struct PageTables {
    const std::vector<OPTIONROW>* media;
    const std::vector<OPTIONROW>* matching;
    const std::vector<OPTIONROW>* profile;
    const std::vector<OPTIONROW>* imageEffect;
    const std::vector<OPTIONROW>* monoColor;
    const std::vector<OPTIONROW>* gamma;
};

struct PageMap {
    bool ansi;          // texts go to and come from the controls as ANSI (else UTF-16)
    WORD dialogs[4];    // quality, special effects, colour adjustment, title
    WORD restore;       // the "Valeurs par défaut" button
    WORD refresh;       // the command that refills a page from the entry
    bool storeOnApply;  // apply runs the store step and reports to the hosting sheet
    bool placeholderPicture;  // pictures start as an 8 x 8 monochrome bitmap; the control's own
                              // picture is put back when the page goes
    bool dragScrollsVertically;  // a dragged preset scrolls the saved-settings list both ways
                                 // (else horizontally only)
    PageTables (*tables)();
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
        WORD rangeMessage, names[5];  // the range warning, the four inks and the intensity
        WORD gammaNames[4];
    } colour;
    struct {
        WORD title, icons, description;
    } title;
};

extern const PageMap kInterfacePages;  // hxtui
extern const PageMap kWin95Pages;      // ui9x32

// The Windows 95 module's tables (those its driver hands in) for the pages shown next; until
// set, and after SetWin95PageTables(nullptr), the model tables.
void SetWin95PageTables(const PageTables* tables);

// Help contexts of a page as (control, context) pairs ending with (0, 0), under the map's ids;
// a context of -1 marks a control without help.
const DWORD* QualityHelp(const PageMap& map);
const DWORD* EffectsHelp(const PageMap& map);
const DWORD* ColourHelp(const PageMap& map);
const DWORD* TitleHelp(const PageMap& map);
