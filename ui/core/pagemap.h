// The preset editor's pages are written once for two modules: the printer interface and the
// Windows 95 UI module show them with other control ids, strings, commands, pictures and
// apply rule. A PageMap carries everything that differs.
#pragma once

#include <vector>

#include "win/types.h"

struct PageMap {
    bool ansi;          // texts go to the controls as ANSI (else UTF-16)
    WORD dialogs[4];    // quality, special effects, colour adjustment, title
    WORD restore;       // the "Valeurs par défaut" button
    WORD refresh;       // the command that refills a page from the entry
    bool storeOnApply;  // apply runs the store step and reports to the hosting sheet
    bool placeholderPicture;  // pictures start as an 8 x 8 monochrome bitmap; the control's own
                              // picture is put back when the page goes
    struct {
        WORD media, pattern, diffusion, picture, shading;
        WORD patternIcon, diffusionIcon, patternBitmap, diffusionBitmap;
    } quality;
};

extern const PageMap kInterfacePages;  // hxtui
extern const PageMap kWin95Pages;      // ui9x32

// Help contexts of a page as (control, context) pairs ending with (0, 0), under the map's ids.
const DWORD* QualityHelp(const PageMap& map);
