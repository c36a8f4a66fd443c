// FORMINFO1 and FORMINFO2: the page and settings a form is made for.
#include <cstring>

#include "render/form/formclient.h"
#include "render/setup/papertable.h"

// Fills both records from the device mode and its paper row. OpenOverlay compares FORMINFO1 byte
// for byte with the stored form's copy, so every field here decides whether a stored form is used.
void InitFormInfo(const PDEV* pdev, FORMINFO1* info1, FORMINFO2* info2)
{
    const DRIVERDEVMODE& dm = pdev->devmode;
    const AUTOPALETTEITEM& ap = dm.palette.palette;
    PAPERENTRY row{};
    GetPaperData(&row, dm.dmPublic.dmPaperSize, &dm);
    // A turned feed swaps the page width and height and takes the turned printable sizes and
    // margins.
    const bool turned = (row.paperFlags & PRF_FEED_TURNED) != 0;

    FORMINFO1& f1 = *info1;
    // Zeroed first, so that fields and padding not set here compare equal in the byte comparison.
    f1 = {};
    // A monochrome device mode records 1 colour whatever ink set is chosen.
    f1.wColors = SHORT(dm.dmPublic.dmColor == DMCOLOR_MONOCHROME ? 1 : ap.inkSet);
    f1.wSheetType = row.sheetType;
    f1.wGapDots = row.gapDots;
    f1.wBlankDots = row.blankDots;
    f1.wPageWidth = SHORT(turned ? row.sizeYDots : row.sizeXDots);
    f1.wPageHeight = SHORT(turned ? row.sizeXDots : row.sizeYDots);
    f1.wPrintableWidth = SHORT(turned ? row.printXDotsTurned : row.printXDots);
    f1.wPrintableHeight = SHORT(turned ? row.printYDotsTurned : row.printYDots);
    f1.wLeft = SHORT(turned ? row.leftDotsTurned : row.leftDots);
    f1.wTop = SHORT(turned ? row.topDotsTurned : row.topDots);
    f1.wResolution = dm.dmPublic.dmPrintQuality;
    // Records 1 for papers flagged as inch-based and 2 for all others.
    f1.wUnit = SHORT((row.paperFlags & PRF_INCH_UNIT) ? 1 : 2);

    FORMINFO2& f2 = *info2;
    f2 = {};
    const WORD settings[11] = {ap.halftoneMode, ap.mediaType, ap.colorSetting3, WORD(ap.adjust1),
                               WORD(ap.adjust2), WORD(ap.adjust3), WORD(ap.adjust4), ap.matching,
                               ap.inputSource, ap.gamma, WORD(ap.adjustOffset)};
    std::memcpy(f2.wSettings, settings, sizeof settings);
    // An imageEffectOn of 1 records 100 in place of ap.imageEffect.
    f2.wImageEffect = ap.imageEffectOn == 1 ? 100 : ap.imageEffect;
    f2.wMonoColor = ap.monoColor;
}
