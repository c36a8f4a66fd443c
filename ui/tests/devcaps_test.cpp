// Device capabilities for every index, the print-job check and its error-text formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devcaps.h"
#include "devmode_ui.h"
#include "modeltables.h"
#include "ui_fixture.h"
#include "win/codepage.h"

namespace {

class DevCaps : public hxt::test::UiTest {
protected:
    DWORD Caps(WORD index, void* out = nullptr, DEVMODEW* dm = nullptr)
    {
        return DrvDeviceCapabilities(printer_, const_cast<LPWSTR>(u"HXT Label"), index, out, dm);
    }
    DRIVERDEVMODE Defaults()
    {
        DRIVERDEVMODE dm;
        SetDefaultDevMode(&dm, printer_, u"HXT Label");
        return dm;
    }
};

TEST_F(DevCaps, EveryIndexWithTheBuiltInPapers)
{
    struct Row {
        WORD index;
        DWORD answer;
    };
    // Answers without an output: counts and values.
    const Row rows[] = {
        {DC_FIELDS, 0x1490F},
        {DC_PAPERS, 17},
        {DC_PAPERSIZE, 17},
        {DC_MINEXTENT, DWORD(130 | 381 << 16)},
        {DC_MAXEXTENT, DWORD(1090 | 10000 << 16)},
        {DC_BINS, 1},
        {DC_DUPLEX, 0},
        {DC_SIZE, 220},
        {DC_EXTRA, 3064},
        {DC_VERSION, 0x401},
        {DC_DRIVER, 0x400},
        {DC_BINNAMES, 1},
        {DC_ENUMRESOLUTIONS, 1},
        {DC_FILEDEPENDENCIES, 0},
        {DC_TRUETYPE, 5},
        {DC_PAPERNAMES, 17},
        {DC_ORIENTATION, 90},
        {DC_COPIES, 9999},
        {0, GDI_ERROR},
        {19, GDI_ERROR},
        {0xFFFF, GDI_ERROR},
    };
    for (const Row& r : rows) EXPECT_EQ(Caps(r.index), r.answer) << "index " << r.index;
}

TEST_F(DevCaps, OutputsHoldIdsSizesNamesBinsAndResolution)
{
    std::vector<WORD> ids(17, 0xEEEE);
    ASSERT_EQ(Caps(DC_PAPERS, ids.data()), 17u);
    const auto& rows = ModelTables().papers.rows;
    for (size_t i = 0; i < 17; ++i) EXPECT_EQ(ids[i], WORD(rows[i].id));

    std::vector<LONG> sizes(34);
    ASSERT_EQ(Caps(DC_PAPERSIZE, sizes.data()), 17u);
    const auto at = std::find(ids.begin(), ids.end(), 257) - ids.begin();
    ASSERT_LT(at, 17);
    EXPECT_EQ(sizes[2 * at], 973);  // paper 257 is fed turned: (length, width)
    EXPECT_EQ(sizes[2 * at + 1], 762);

    std::vector<WCHAR> names(17 * 64, 0xEEEE);
    ASSERT_EQ(Caps(DC_PAPERNAMES, names.data()), 17u);
    EXPECT_TRUE(std::u16string(names.data()) == u"\"4x3\" Etiquette label/blanc");
    EXPECT_EQ(names[64 - 1], 0);  // each slot filled to its end

    WORD bin = 0;
    EXPECT_EQ(Caps(DC_BINS, &bin), 1u);
    EXPECT_EQ(bin, 4);
    WCHAR binName[25];
    std::memset(binName, 0xEE, sizeof binName);
    EXPECT_EQ(Caps(DC_BINNAMES, binName), 1u);
    // The name fills the 24-character slot whole; nothing past it is written.
    EXPECT_TRUE(std::u16string(binName, 24) == u"Alimentation automatique");
    EXPECT_EQ(binName[24], 0xEEEE);
    LONG res[2] = {};
    EXPECT_EQ(Caps(DC_ENUMRESOLUTIONS, res), 1u);
    EXPECT_EQ(res[0], 600);
    EXPECT_EQ(res[1], 600);

    // No file dependencies: nothing is written, not even an empty string.
    WCHAR files[4] = {u'x', u'y', u'z', 0};
    EXPECT_EQ(Caps(DC_FILEDEPENDENCIES, files), 0u);
    EXPECT_TRUE(std::u16string(files) == u"xyz");
}

TEST_F(DevCaps, SamplePluginPapersAndTheCallersSlotNames)
{
    InstallPlugin("libcustom.so");
    LoadModelTables(hxt::test::kBasePath);
    EXPECT_EQ(Caps(DC_PAPERS), 12u);
    FreeModelTables();

    // A user slot renamed in the caller's device mode gives the paper its new name.
    DRIVERDEVMODE dm = Defaults();
    const auto& rows = ModelTables().papers.rows;
    const int slot = int(rows[2].flags & PRF_SLOT_MASK);
    std::strcpy(dm.main.customPaper[slot].paperName, "Mon etiquette");
    std::vector<WCHAR> names(17 * 64);
    ASSERT_EQ(Caps(DC_PAPERNAMES, names.data(), &dm.dmPublic), 17u);
    EXPECT_TRUE(std::u16string(&names[2 * 64]) == u"Mon etiquette");

    // The printer's record is the base of the merge: a caller without DM_TTOPTION keeps it.
    dm = Defaults();
    dm.dmPublic.dmFields &= ~DWORD(DM_TTOPTION);
    EXPECT_EQ(Caps(DC_TRUETYPE, nullptr, &dm.dmPublic), 5u);
}

TEST_F(DevCaps, RefusedDeviceModeAnswersErrorAndWritesNothing)
{
    DRIVERDEVMODE dm = Defaults();
    dm.dmPublic.dmSize = 100;  // no version this driver knows
    dm.dmPublic.dmSpecVersion = 0;
    std::vector<WORD> ids(17, 0xEEEE);
    EXPECT_EQ(Caps(DC_PAPERS, ids.data(), &dm.dmPublic), GDI_ERROR);
    EXPECT_EQ(ids[0], 0xEEEE);
}

TEST_F(DevCaps, PrintJobCheck)
{
    DEVQUERYPRINT_INFO info{sizeof info, 1, printer_, nullptr, nullptr, 0, 0};
    EXPECT_TRUE(DevQueryPrintEx(&info));  // no device mode

    DRIVERDEVMODE dm = Defaults();
    DEVMODEW pub = dm.dmPublic;  // 220 bytes, spec 0x401, no private part
    pub.dmDriverExtra = 0;
    info.pDevMode = &pub;
    EXPECT_TRUE(DevQueryPrintEx(&info));

    pub.dmSize = 100;
    pub.dmSpecVersion = 0;
    WCHAR text[128];
    info.pszErrorStr = text;
    info.cchErrorStr = 128;
    EXPECT_FALSE(DevQueryPrintEx(&info));
    const std::u16string refused = u"Les paramètres du document ne conviennent pas à cette imprimante.";
    EXPECT_TRUE(std::u16string(text) == refused);
    EXPECT_EQ(info.cchNeeded, refused.size() + 1);

    // A short buffer gets what fits and its NUL; the needed count is still the whole text's.
    WCHAR shortText[8];
    info.pszErrorStr = shortText;
    info.cchErrorStr = 8;
    EXPECT_FALSE(DevQueryPrintEx(&info));
    EXPECT_TRUE(std::u16string(shortText) == refused.substr(0, 7));
    EXPECT_EQ(info.cchNeeded, refused.size() + 1);
}

TEST(FormatErrorText, Directives)
{
    WCHAR out[64];
    DWORD needed = 0;
    // Each directive with its argument.
    FormatErrorText(nullptr, out, 64, &needed, u"%d|%u|%x|%X", -12, 4000000000u, 0xBEEFu, 0xBEEFu);
    EXPECT_TRUE(std::u16string(out) == u"-12|4000000000|beef|BEEF");
    EXPECT_EQ(needed, 25u);
    FormatErrorText(nullptr, out, 64, &needed, u"%s-%c-%%-%q-100%", u"texte", u'Z');
    EXPECT_TRUE(std::u16string(out) == u"texte-Z-%-q-100");
}

TEST(FormatErrorText, BufferLimits)
{
    // Size 0 writes nothing at all, not even the terminator.
    WCHAR guard[4] = {u'a', u'b', u'c', 0};
    DWORD needed = 0;
    EXPECT_EQ(FormatErrorText(nullptr, guard + 1, 0, &needed, u"xyz"), 0);
    EXPECT_TRUE(std::u16string(guard) == u"abc");
    EXPECT_EQ(needed, 4u);
    // Size 1: only the NUL.
    WCHAR one[2] = {u'q', u'r'};
    EXPECT_EQ(FormatErrorText(nullptr, one, 1, nullptr, u"xyz"), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], u'r');
    // A full buffer without a needed count stops the walk; its count of written characters.
    WCHAR four[4];
    EXPECT_EQ(FormatErrorText(nullptr, four, 4, nullptr, u"abcdef"), 3);
    EXPECT_TRUE(std::u16string(four) == u"abc");
    // No buffer: the count alone.
    EXPECT_EQ(FormatErrorText(nullptr, nullptr, 10, &needed, u"ab%d", 7), 0);
    EXPECT_EQ(needed, 4u);
}

}  // namespace
