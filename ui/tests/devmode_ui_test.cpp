// The interface's device modes: defaults, paper rows and slots, DrvConvertDevMode in its
// modes, the copy handed back, the upgrade of a stored device mode, and the per-open state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devmode_ui.h"
#include "docsheet.h"
#include "module_state.h"
#include "papertables.h"
#include "presets.h"
#include "printerstore.h"
#include "ui_fixture.h"
#include "uistate.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

namespace ut = hxt::user::test;

class DevModeUi : public hxt::test::UiTest {
protected:
    // A state that may change the printer, its preset list loaded and a preset "Mine" added.
    UISTATE* StateWithAPresetAdded()
    {
        UISTATE* s = CreateUiState(printer_, nullptr);
        if (!s)
            return nullptr;
        s->mayChange = TRUE;
        s->presets = LoadPresetList(printer_);
        AUTOPALETTEITEM mine{};
        std::strcpy(mine.title, "Mine");
        LONG r = 0;
        AddPreset(s->presets, mine, 0, &r);
        return s;
    }
    DRIVERDEVMODE Defaults()
    {
        DRIVERDEVMODE dm;
        EXPECT_TRUE(SetDefaultDevMode(&dm, printer_, u"HXT Label"));
        return dm;
    }
    std::vector<BYTE> StoredDevMode()
    {
        std::vector<BYTE> info;
        EXPECT_TRUE(GetPrinterInfo2(printer_, info));
        const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
        if (!pi->pDevMode) return {};
        const auto* b = reinterpret_cast<const BYTE*>(pi->pDevMode);
        return std::vector<BYTE>(b, b + pi->pDevMode->dmSize + pi->pDevMode->dmDriverExtra);
    }
    void Store(const void* dm, size_t size)
    {
        ASSERT_TRUE(hxt::test::AddPrinter(u"HXT", u"HXT Label", u"LPT1:", dm, size));
    }
};

TEST_F(DevModeUi, DefaultsAtTheirValues)
{
    const DRIVERDEVMODE dm = Defaults();
    const DEVMODEW& p = dm.dmPublic;
    EXPECT_TRUE(std::u16string(p.dmDeviceName) == u"HXT Label");
    EXPECT_EQ(p.dmSpecVersion, 0x401);
    EXPECT_EQ(p.dmDriverVersion, 0x400);
    EXPECT_EQ(p.dmSize, 220);
    EXPECT_EQ(p.dmDriverExtra, 3064);
    EXPECT_EQ(p.dmFields, 0x1490Fu);
    EXPECT_EQ(p.dmPaperSize, 257);
    EXPECT_EQ(p.dmPaperLength, 762);  // the row of 257 fed turned: its width
    EXPECT_EQ(p.dmPaperWidth, 973);
    EXPECT_EQ(p.dmColor, 2);  // "Texte"'s colour mode
    EXPECT_EQ(p.dmDefaultSource, 7);
    EXPECT_EQ(p.dmTTOption, 3);
    EXPECT_EQ(p.dmFormName[0], 0);
    const auto* raw = reinterpret_cast<const BYTE*>(&dm);
    auto word = [&](size_t at) { return WORD(raw[at] | raw[at + 1] << 8); };
    auto dword = [&](size_t at) { return DWORD(word(at) | DWORD(word(at + 2)) << 16); };
    EXPECT_EQ(dword(220), 3064u);
    EXPECT_EQ(dword(224), 0x35D9FA16u);
    EXPECT_EQ(dword(228), 0x10601u);
    EXPECT_EQ(word(232), 4);
    EXPECT_EQ(word(234), 100);
    EXPECT_EQ(word(236), 1);    // overlay mode
    EXPECT_EQ(word(238), 4);    // overlay logic
    EXPECT_EQ(word(380), 2);    // head-shading print
    EXPECT_EQ(word(382), 100);  // legacy words
    EXPECT_EQ(word(384), 3);
    EXPECT_EQ(word(386), 257);
    EXPECT_EQ(word(2540), 640);
    EXPECT_TRUE(std::u16string(dm.palette.paletteName) == u"Texte");
    EXPECT_EQ(word(2804), 756);
    EXPECT_EQ(word(2810), 2);  // raster
    EXPECT_EQ(word(2814), 3);
    EXPECT_STREQ(dm.palette.palette.title, "Texte");
    EXPECT_EQ(dm.palette.palette.halftoneMode, 3);
    EXPECT_EQ(word(3180), 12);
    EXPECT_EQ(dword(3184), 8u);
    EXPECT_EQ(word(3188), 180);
    EXPECT_EQ(word(3190), 0xFFFF);
    EXPECT_EQ(word(3192), 72);
    EXPECT_EQ(dword(3196), 0x304C6BA0u);
    EXPECT_EQ(word(3264), 20);
    EXPECT_EQ(dword(3268), 198u);
    EXPECT_EQ(word(3272), 3);
    EXPECT_EQ(word(3278), 1);
    EXPECT_EQ(word(3280), 1);

    // Slot 0 from paper 257: unit 1, 383 x 300, margins top 10, left 6, bottom 8, right 6,
    // gap 12, blank 8, spacing 9; and fed turned again when read back as a row.
    const CUSTOMPAPER& s = dm.main.customPaper[0];
    EXPECT_STREQ(s.paperName, "\"4x3\" Etiquette label/blanc");
    const WORD got[] = {s.unit, s.width, s.length, s.marginTop, s.marginLeft, s.marginBottom, s.marginRight,
                        s.gap, s.blank, s.spacing, s.sheetType};
    const WORD want[] = {1, 383, 300, 10, 6, 8, 6, 12, 8, 9, 1};
    EXPECT_EQ(std::memcmp(got, want, sizeof want), 0);
    PAPERROW row;
    std::string name;
    GetPaperRow(ModelTables().papers, &row, 257, dm, &name);
    EXPECT_EQ(row.flags & PRF_FEED_MASK, PRF_FEED_TURNED);
    EXPECT_EQ(dm.main.customPaper[16].width, 200);   // slot 16: paper 273, fed as it stands:
    EXPECT_EQ(dm.main.customPaper[16].length, 800);  // (1200 + 3) / 6 and (4800 + 3) / 6
    EXPECT_EQ(dm.main.customPaper[17].width, 0);     // no row names slots 17 to 24
}

TEST_F(DevModeUi, DefaultPaletteIsTheFirstPresetWithoutATexte)
{
    InstallPlugin("libhxtuitestplugin.so");
    LoadModelTables(hxt::test::kBasePath);
    const DRIVERDEVMODE dm = Defaults();
    EXPECT_STREQ(dm.palette.palette.title, "Maison");
    EXPECT_TRUE(std::u16string(dm.palette.paletteName) == u"Maison");
    EXPECT_EQ(dm.dmPublic.dmColor, 1);
    // Paper 257 is not in this table: the first row (700) gives the sizes.
    EXPECT_EQ(dm.dmPublic.dmPaperLength, 1524);  // 600 x 254 / 100
    EXPECT_EQ(dm.dmPublic.dmPaperWidth, 1016);
    // Its second paper is user-defined (slot 0): in 1/100 inch from its dots.
    EXPECT_EQ(dm.main.customPaper[0].unit, 1);
    EXPECT_EQ(dm.main.customPaper[0].width, 400);
    EXPECT_EQ(dm.main.customPaper[0].length, 600);
}

TEST_F(DevModeUi, SlotFromAMillimetreRowAndPaperFields)
{
    PAPERROW row{};
    row.name = reinterpret_cast<TEXTFIELD>("Carte");
    row.flags = PRF_ALWAYS | PRF_FEED_AS_IS | PRF_USER_DEFINED;
    row.sheetType = 4;
    row.width = 1000, row.length = 1480, row.printableWidth = 960, row.printableLength = 1450;
    row.widthDots = 2362, row.lengthDots = 3496, row.leftDots = 47, row.topDots = 35, row.pitchDots = 2400;
    CUSTOMPAPER s;
    PaperRowToSlot(&s, row);
    EXPECT_STREQ(s.paperName, "Carte");
    EXPECT_EQ(s.unit, 2);
    EXPECT_EQ(s.width, 1000);
    EXPECT_EQ(s.marginLeft, 20);    // (47 x 254 + 300) / 600
    EXPECT_EQ(s.marginTop, 15);     // (35 x 254 + 300) / 600
    EXPECT_EQ(s.marginRight, 20);   // 1000 - 960 - 20
    EXPECT_EQ(s.marginBottom, 15);  // 1480 - 1450 - 15
    EXPECT_EQ(s.spacing, 16);       // (38 x 254 + 300) / 600

    DRIVERDEVMODE dm = Defaults();
    dm.dmPublic.dmPaperSize = 260;  // 4x8, fed as it stands, slot 3
    SetPaperFields(ModelTables().papers, &dm);
    EXPECT_EQ(dm.dmPublic.dmPaperLength, 2032);
    EXPECT_EQ(dm.dmPublic.dmPaperWidth, 973);
    EXPECT_TRUE(std::u16string(dm.dmPublic.dmFormName) == u"\"4x8\" Etiquette label/blanc");
}

TEST_F(DevModeUi, ConvertDevModeInItsModes)
{
    WCHAR printer[] = u"HXT";
    DRIVERDEVMODE out{};
    LONG size = 3283;
    SetLastError(0);
    EXPECT_FALSE(DrvConvertDevMode(printer, nullptr, &out.dmPublic, &size, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(size, 3284);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(DrvConvertDevMode(printer, nullptr, &out.dmPublic, &size, CDM_DRIVER_DEFAULT));
    const DRIVERDEVMODE defaults = Defaults();
    EXPECT_EQ(std::memcmp(&out, &defaults, sizeof out), 0);
    WCHAR nobody[] = u"Nobody";
    EXPECT_FALSE(DrvConvertDevMode(nobody, nullptr, &out.dmPublic, &size, CDM_DRIVER_DEFAULT));

    // The NT 3.51 form: a 188-byte standard part, then the private part.
    std::vector<BYTE> old(188 + 3064, 0xEE);
    size = 188 + 3063;
    EXPECT_FALSE(DrvConvertDevMode(printer, &defaults.dmPublic, reinterpret_cast<DEVMODEW*>(old.data()), &size,
                                   CDM_CONVERT351));
    EXPECT_EQ(size, 3252);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(DrvConvertDevMode(printer, &defaults.dmPublic, reinterpret_cast<DEVMODEW*>(old.data()), &size,
                                  CDM_CONVERT351));
    EXPECT_EQ(size, 3252);
    const auto* o = reinterpret_cast<const DEVMODEW*>(old.data());
    EXPECT_EQ(o->dmSpecVersion, 0x320);
    EXPECT_EQ(o->dmSize, 188);
    EXPECT_EQ(o->dmDriverExtra, 3064);
    EXPECT_EQ(o->dmPaperSize, 257);
    EXPECT_EQ(std::memcmp(old.data() + 188, &defaults.main, 3064), 0);

    // An application's 212-byte record without a private part into a whole one.
    std::vector<BYTE> app(212, 0);
    std::memcpy(app.data(), &defaults, 212);
    auto* a = reinterpret_cast<DEVMODEW*>(app.data());
    a->dmSize = 212, a->dmDriverExtra = 0, a->dmSpecVersion = 0x400, a->dmCopies = 3;
    DRIVERDEVMODE whole = defaults;
    whole.dmPublic.dmCopies = 1;
    size = 3284;
    ASSERT_TRUE(DrvConvertDevMode(printer, a, &whole.dmPublic, &size, CDM_CONVERT));
    EXPECT_EQ(size, 3284);
    EXPECT_EQ(whole.dmPublic.dmCopies, 3);
    EXPECT_EQ(whole.dmPublic.dmSize, 220);
    EXPECT_EQ(whole.dmPublic.dmSpecVersion, 0x401);
    EXPECT_EQ(std::memcmp(&whole.main, &defaults.main, 3064), 0);

    // Bad calls.
    size = 3283;
    SetLastError(0);
    EXPECT_FALSE(DrvConvertDevMode(printer, a, &whole.dmPublic, &size, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(DrvConvertDevMode(printer, a, &whole.dmPublic, nullptr, CDM_CONVERT));
    EXPECT_FALSE(DrvConvertDevMode(printer, a, nullptr, &size, CDM_CONVERT));
    a->dmSize = 200, a->dmSpecVersion = 0;  // unknown version
    size = 3284;
    SetLastError(0);
    EXPECT_FALSE(DrvConvertDevMode(printer, a, &whole.dmPublic, &size, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(1234);
    EXPECT_FALSE(DrvConvertDevMode(printer, a, &whole.dmPublic, &size, 8));
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(DevModeUi, CopyOutTakesTheSmallerSizes)
{
    const DRIVERDEVMODE work = Defaults();
    std::vector<BYTE> in(188, 0), out(188 + 100, 0xCC);
    auto* i = reinterpret_cast<DEVMODEW*>(in.data());
    i->dmSize = 188, i->dmDriverExtra = 100, i->dmSpecVersion = 0x320, i->dmDriverVersion = 0x300;
    ASSERT_TRUE(ConvertDevmodeOut(work, i, reinterpret_cast<DEVMODEW*>(out.data())));
    const auto* o = reinterpret_cast<const DEVMODEW*>(out.data());
    EXPECT_EQ(o->dmSize, 188);
    EXPECT_EQ(o->dmSpecVersion, 0x320);
    EXPECT_EQ(o->dmDriverExtra, 100);
    EXPECT_EQ(o->dmDriverVersion, 0x300);
    EXPECT_EQ(o->dmPaperSize, 257);
    EXPECT_EQ(std::memcmp(out.data() + 188, &work.main, 100), 0);
    DRIVERDEVMODE whole{};
    ASSERT_TRUE(ConvertDevmodeOut(work, nullptr, &whole.dmPublic));
    EXPECT_EQ(std::memcmp(&whole, &work, sizeof whole), 0);
}

TEST_F(DevModeUi, UpgradeReplacesMissingAndOlderRecordsOnly)
{
    InstallPlugin("libcustom.so");
    // The module as installed at C:\DRV\HXTUI.DLL (any image serves: only its path counts).
    Install("libcustom.so", "C:\\DRV\\HXTUI.DLL");
    HMODULE module = LoadLibraryW(u"C:\\DRV\\HXTUI.DLL");
    ASSERT_NE(module, nullptr);
    AttachModule(module);
    hxt::ui::SetHelperModule(nullptr);  // the strings stay the test program's
    ASSERT_TRUE(ModuleBasePath() == hxt::test::kBasePath);
    ASSERT_TRUE(UpgradeDevMode(printer_));  // none stored: the defaults, and PaperData written
    std::vector<BYTE> stored = StoredDevMode();
    ASSERT_EQ(stored.size(), 3284u);
    const DRIVERDEVMODE defaults = Defaults();
    EXPECT_EQ(std::memcmp(stored.data(), &defaults, 3284), 0);
    // The upgrade found the plug-in through the module's base path: its twelve papers and the
    // end row are the printer's PaperData.
    std::vector<BYTE> paper;
    ASSERT_TRUE(ReadDataPair(printer_, PDI_PAPERDATA, paper));
    ASSERT_EQ(paper.size(), 13 * sizeof(PAPERITEM));
    const auto* items = reinterpret_cast<const PAPERITEM*>(paper.data());
    EXPECT_EQ(items[0].id, 43);
    EXPECT_STREQ(items[0].name, "Carte postale1");
    EXPECT_EQ(items[11].id, 262);
    EXPECT_EQ(items[12].id, -1);
    const BYTE marker[4] = {1, 2, 3, 4};  // PaperData as an upgrade would not leave it

    // An older driver's record (spec version 0x400): its bytes over the defaults.
    DRIVERDEVMODE older = defaults;
    older.dmPublic.dmSpecVersion = 0x400;
    older.dmPublic.dmCopies = 5;
    older.main.cutterUse = 2;
    Store(&older, sizeof older);
    ASSERT_TRUE(WriteDataPair(printer_, PDI_PAPERDATA, marker, sizeof marker));
    ASSERT_TRUE(UpgradeDevMode(printer_));
    stored = StoredDevMode();
    ASSERT_EQ(stored.size(), 3284u);
    const auto* s = reinterpret_cast<const DRIVERDEVMODE*>(stored.data());
    EXPECT_EQ(s->dmPublic.dmSpecVersion, 0x401);
    EXPECT_EQ(s->dmPublic.dmCopies, 5);
    EXPECT_EQ(s->main.cutterUse, 2);
    ASSERT_TRUE(ReadDataPair(printer_, PDI_PAPERDATA, paper));
    EXPECT_EQ(paper.size(), 13 * sizeof(PAPERITEM));  // refreshed with the record

    // A current record is left as it is.
    DRIVERDEVMODE current = defaults;
    current.dmPublic.dmCopies = 9;
    Store(&current, sizeof current);
    ASSERT_TRUE(WriteDataPair(printer_, PDI_PAPERDATA, marker, sizeof marker));
    ASSERT_TRUE(UpgradeDevMode(printer_));
    EXPECT_EQ(reinterpret_cast<const DRIVERDEVMODE*>(StoredDevMode().data())->dmPublic.dmCopies, 9);
    ASSERT_TRUE(ReadDataPair(printer_, PDI_PAPERDATA, paper));
    EXPECT_EQ(paper.size(), sizeof marker);  // not refreshed
}

TEST_F(DevModeUi, OpenStateMergesStoredAndInputRecords)
{
    // No stored device mode: the defaults alone, with the head-shading setting of the
    // printer's properties.
    PRINTERPROPERTIES props = GetPrinterProperties(printer_, nullptr);
    props.headShadingOn = 1;
    ASSERT_TRUE(WritePrinterProperties(printer_, props));
    UISTATE* s = CreateUiState(printer_, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(ValidUiState(s));
    EXPECT_TRUE(std::u16string(s->printerName) == u"HXT");
    EXPECT_TRUE(std::u16string(s->driverName) == u"HXT Label");
    EXPECT_TRUE(std::u16string(s->portName) == u"LPT1:");
    EXPECT_EQ(s->devMode.main.headShadingPrint, 1);
    EXPECT_EQ(s->properties.headShadingOn, 1);
    EXPECT_EQ(s->devMode.dmPublic.dmPaperLength, 762);
    EXPECT_FALSE(s->extendedMode);
    s->selfAgain = nullptr;
    EXPECT_FALSE(ValidUiState(s));
    s->selfAgain = s;
    EXPECT_TRUE(DestroyUiState(s));

    // A stored record with five copies, then a 220-byte input naming only its copies and its
    // orientation: nothing past its 220 bytes is read.
    DRIVERDEVMODE stored = Defaults();
    stored.dmPublic.dmCopies = 5;
    stored.main.cutterUse = 2;
    Store(&stored, sizeof stored);
    ClosePrinter(printer_);
    ASSERT_TRUE(OpenPrinterW(u"HXT", &printer_, nullptr));
    std::vector<BYTE> input(220);
    std::memcpy(input.data(), &stored, 220);
    auto* in = reinterpret_cast<DEVMODEW*>(input.data());
    in->dmDriverExtra = 0;
    in->dmFields = DM_COPIES;
    in->dmCopies = 2;
    in->dmOrientation = 2;
    s = CreateUiState(printer_, in);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->devMode.dmPublic.dmCopies, 2);
    EXPECT_EQ(s->devMode.dmPublic.dmOrientation, 1);
    EXPECT_EQ(s->devMode.main.cutterUse, 2);
    EXPECT_TRUE(DestroyUiState(s));

    HANDLE none = nullptr;
    EXPECT_EQ(CreateUiState(none, nullptr), nullptr);
}

TEST_F(DevModeUi, ExtendedModeOnlyForTheExactText)
{
    const struct { DWORD type; std::u16string text; bool on; } cases[] = {
        {REG_SZ, u"CDZ Bzegc", true},
        {REG_SZ, u"cdz bzegc", false},
        {REG_EXPAND_SZ, u"CDZ Bzegc", false},
        {REG_SZ, u"CDZ Bzegc ", false},
    };
    for (const auto& c : cases) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Print\\Printers\\HXT Label",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, kExtendedModeValue, 0, c.type, reinterpret_cast<const BYTE*>(c.text.c_str()),
                       DWORD((c.text.size() + 1) * 2));
        RegCloseKey(k);
        UISTATE* s = CreateUiState(printer_, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->extendedMode != FALSE, c.on) << int(c.type);
        DestroyUiState(s);
    }
}

TEST_F(DevModeUi, HelpFileAndPropertySheetLibrary)
{
    HANDLE heap = HeapCreate(0, kUiHeapInitial, 0);
    LPWSTR help = GetHelpFilePath(printer_, heap);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(std::u16string(help) == u"C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86\\hxt_ntui.hlp");
    HeapDestroy(heap);
    DWORD result = 0;
    EXPECT_EQ(CallCommonPropertySheet(nullptr, nullptr, 0, &result), -1);  // no compstui.dll here
}

TEST_F(DevModeUi, DestroySavesTheChangedPresetList)
{
    UISTATE* s = StateWithAPresetAdded();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(DestroyUiState(s));
    PRESETLIST* list = LoadPresetList(printer_);
    EXPECT_STREQ(list->entries[0].title, "Mine");
    SavePresetList(list, FALSE);
}

// A caller's record longer than the whole record (220 + 3100 bytes) is read up to 3284 bytes
// and merged, not refused: its copies and its private settings come through.
TEST_F(DevModeUi, AnOversizedRecordIsMergedUpToTheWholeRecord)
{
    std::vector<BYTE> big(220 + 3100, 0);
    DRIVERDEVMODE base = Defaults();
    base.dmPublic.dmCopies = 7;
    base.dmPublic.dmFields = DM_COPIES;
    base.main.cutterUse = 2;
    std::memcpy(big.data(), &base, sizeof base);
    auto* in = reinterpret_cast<DEVMODEW*>(big.data());
    in->dmDriverExtra = 3100;
    UISTATE* s = CreateUiState(printer_, in);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->devMode.dmPublic.dmCopies, 7);
    EXPECT_EQ(s->devMode.main.cutterUse, 2);
    EXPECT_EQ(s->devMode.dmPublic.dmDriverExtra, kDmExtraSize);
    EXPECT_TRUE(DestroyUiState(s));
    DRIVERDEVMODE out{};
    ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, nullptr, &out.dmPublic, nullptr, 0), LONG(sizeof out));
    DRIVERDEVMODE whole{};
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, nullptr, &whole.dmPublic, in, DM_COPY), IDOK);
    EXPECT_EQ(whole.dmPublic.dmCopies, 7);
}

// A conversion to the caller's sizes that fails leaves the output untouched and is the call's
// failure, not IDOK.
TEST_F(DevModeUi, AFailedConversionLeavesTheOutputAndFails)
{
    std::vector<BYTE> odd(100, 0);
    auto* in = reinterpret_cast<DEVMODEW*>(odd.data());
    in->dmSize = 100;  // no version the conversion knows
    std::vector<BYTE> out(sizeof(DRIVERDEVMODE), 0x5A);
    const std::vector<BYTE> before = out;
    EXPECT_FALSE(ConvertDevmodeOut(Defaults(), in, reinterpret_cast<DEVMODEW*>(out.data())));
    EXPECT_EQ(out, before);
    EXPECT_LT(DrvDocumentProperties(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), in, DM_COPY), 0);
    EXPECT_EQ(out, before);
}

// A plug-in whose preset table is empty: the defaults take the first built-in preset.
TEST_F(DevModeUi, AnEmptyPresetTableFallsBackToTheFirstBuiltInPreset)
{
    setenv("HXT_TESTPLUGIN", "nopresets", 1);
    InstallPlugin("libhxtuitestplugin.so");
    LoadModelTables(hxt::test::kBasePath);
    ASSERT_EQ(PresetCount(), 0);
    const DRIVERDEVMODE dm = Defaults();
    const AUTOPALETTEITEM first = PresetItemOfRow(BuiltinPresetTable()[0]);
    EXPECT_EQ(dm.palette.palette.id, 1145);
    EXPECT_STREQ(dm.palette.palette.title, first.title);
    EXPECT_EQ(dm.dmPublic.dmColor, 2);  // the first built-in preset's colour mode
}

// A preset list that cannot be written back (a user without the right to change the printer)
// is told to the user and is the destroy call's failure.
TEST_F(DevModeUi, AFailedPresetSaveIsToldAndReturned)
{
    UISTATE* s = StateWithAPresetAdded();
    ASSERT_NE(s, nullptr);
    hxt::test::AllowPrinterAdministration(false);
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    info.UserData = reinterpret_cast<ULONG_PTR>(s);
    EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), -1);
    hxt::test::AllowPrinterAdministration(true);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text,
              u"Impossible d'enregistrer les palettes automatiques.\nLes modifications de la liste sont perdues.");
    EXPECT_EQ(ut::MessageBoxes()[0].caption, u"HXT Label");
    EXPECT_EQ(ut::MessageBoxes()[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
    PRESETLIST* list = LoadPresetList(printer_);
    EXPECT_EQ(FindPreset(list, u"Mine"), -1);  // nothing was stored
    SavePresetList(list, FALSE);
}

}  // namespace
