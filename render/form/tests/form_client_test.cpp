// The form-overlay client's own rules: which form names a device mode may use, the records
// it stores, and the band hand-over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "render/form/formclient.h"
#include "render/setup/papertable.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/registry.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

// Every field starts at zero, so printer is null and form names resolve against the default folder
// C:\FORMS.
std::unique_ptr<PDEV> BlankPdev()
{
    auto pdev = std::make_unique<PDEV>();
    std::memset(pdev.get(), 0, sizeof(PDEV));
    SetBaseDevMode(&pdev->devmode, u"HXT");
    return pdev;
}

}  // namespace

class FormClient : public hxt::test::SandboxTest {};

// Each refused case is stopped by one rule: "sub\LOGO.olf" by a folder that is not the forms
// folder, "LOGO.olf.exe" by the extension, "a..olf" by "..", "C:LOGO.olf" and
// "LOGO.olf:stream.olf" by a colon, "CON.olf" and "Com9 .olf" by the device check.
TEST_F(FormClient, FormNamesStayInTheFormsFolder)
{
    auto pdev = BlankPdev();
    struct Case {
        const char* name;
        const char16_t* path;  // nullptr: refused
    } cases[] = {
        {"LOGO.olf", u"C:\\FORMS\\LOGO.olf"},
        {"logo.OLF", u"C:\\FORMS\\logo.OLF"},
        {"c:\\forms\\Logo.olf", u"C:\\FORMS\\Logo.olf"},
        {"Sales 2026.olf", u"C:\\FORMS\\Sales 2026.olf"},
        {"", nullptr},
        {".olf", nullptr},
        {"LOGO", nullptr},
        {"LOGO.olf.exe", nullptr},
        {"sub\\LOGO.olf", nullptr},
        {"C:\\FORMS\\sub\\LOGO.olf", nullptr},
        {"C:\\FORMS\\..\\WINDOWS\\LOGO.olf", nullptr},
        {"..\\LOGO.olf", nullptr},
        {"a..olf", nullptr},
        {"C:\\WINDOWS\\SYSTEM32\\LOGO.olf", nullptr},
        {"C:LOGO.olf", nullptr},
        {"\\\\server\\share\\LOGO.olf", nullptr},
        {"\\\\.\\LPT1", nullptr},
        {"CON.olf", nullptr},
        {"lpt1.olf", nullptr},
        {"Com9 .olf", nullptr},
        {"LOGO.olf:stream.olf", nullptr},
        {"LO*GO.olf", nullptr},
        {"LOGO\x01.olf", nullptr},
    };
    // SCOPED_TRACE puts the failing case's name into any failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormFilePath(pdev.get(), c.name), c.path ? std::u16string(c.path) : std::u16string());
    }
    // A name filling the whole 128-byte field has no terminator and is refused.
    char full[128];
    std::memset(full, 'A', sizeof full);
    // All 128 bytes are filled, with ".olf" in the last four, so strnlen returns the field size
    // and the name is refused.
    std::memcpy(full + 124, ".olf", 4);
    std::memcpy(pdev->devmode.main.overlayFormName, full, sizeof full);
    EXPECT_EQ(FormFilePath(pdev.get(), pdev->devmode.main.overlayFormName), u"");
}

// The folder is stored as REG_SZ with its terminator, hence (size + 1) * 2 bytes, and with a
// trailing backslash that FormsFolder drops.
TEST_F(FormClient, FormsFolderFromPrinterData)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Forms", u"hxtdrv", u"FILE:"));
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Forms", &printer, nullptr));
    const std::u16string folder = u"D:\\Shared\\Forms\\";
    ASSERT_EQ(SetPrinterDataW(printer, u"FormFolder", REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                              DWORD((folder.size() + 1) * 2)),
              DWORD(ERROR_SUCCESS));
    auto pdev = BlankPdev();
    pdev->printer = printer;
    // The stored folder replaces the default: a lower-case spelling of it is accepted and gives
    // the stored spelling, while C:\FORMS is now refused.
    EXPECT_EQ(FormFilePath(pdev.get(), "LOGO.olf"), u"D:\\Shared\\Forms\\LOGO.olf");
    EXPECT_EQ(FormFilePath(pdev.get(), "d:\\shared\\forms\\LOGO.olf"), u"D:\\Shared\\Forms\\LOGO.olf");
    EXPECT_EQ(FormFilePath(pdev.get(), "C:\\FORMS\\LOGO.olf"), u"");
    ClosePrinter(printer);
}

// The test expects wColors to be the ink set (4) for colour jobs and 1 for monochrome, and
// wImageEffect to be 100 with imageEffectOn at 1 but the imageEffect value (5) with it at 2.
TEST_F(FormClient, InfoRecordsFromTheDeviceMode)
{
    auto pdev = BlankPdev();
    DRIVERDEVMODE& dm = pdev->devmode;
    dm.dmPublic.dmPaperSize = 43;
    dm.dmPublic.dmColor = DMCOLOR_COLOR;
    AUTOPALETTEITEM& ap = dm.palette.palette;
    ap.inkSet = 4;
    ap.halftoneMode = 257, ap.adjust1 = -3, ap.adjustOffset = 9, ap.imageEffectOn = 1, ap.imageEffect = 5;
    ap.monoColor = 2;
    PAPERENTRY row{};
    GetPaperData(&row, 43, &dm);
    FORMINFO1 f1;
    FORMINFO2 f2;
    InitFormInfo(pdev.get(), &f1, &f2);
    EXPECT_EQ(f1.wColors, 4);
    EXPECT_EQ(f1.wSheetType, row.sheetType);
    EXPECT_EQ(f1.wPageWidth, row.sizeXDots);
    EXPECT_EQ(f1.wPrintableHeight, row.printYDots);
    EXPECT_EQ(f1.wResolution, 600);
    // The unit expected is 1 for paper marked as inch-based and 2 otherwise.
    EXPECT_EQ(f1.wUnit, (row.paperFlags & PRF_INCH_UNIT) ? 1 : 2);
    EXPECT_EQ(f2.wSettings[0], 257);
    // The slot is read back as a signed short so that the negative adjustment compares as -3.
    EXPECT_EQ(SHORT(f2.wSettings[3]), -3);
    EXPECT_EQ(f2.wSettings[10], 9);
    EXPECT_EQ(f2.wImageEffect, 100);
    EXPECT_EQ(f2.wMonoColor, 2);
    dm.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    ap.imageEffectOn = 2;
    InitFormInfo(pdev.get(), &f1, &f2);
    EXPECT_EQ(f1.wColors, 1);
    EXPECT_EQ(f2.wImageEffect, 5);
}

// The band is 4 pixels wide and 3 rows tall, with 16 bytes a row; the test expects
// AddBitmapOverlay to report 3, the band's height, and 0 without a client.
TEST_F(FormClient, BandsBecomePicturesOfTheForm)
{
    FORMINFO1 info{};
    info.wPageWidth = 200, info.wPageHeight = 100, info.wPrintableWidth = 200, info.wPrintableHeight = 100;
    info.wResolution = 600;
    FORMCLIENT client{};
    client.form = Form_Create(u"c:\\band.olf", "t", "s", &info, sizeof info, nullptr, 0);
    ASSERT_NE(client.form, nullptr);
    client.formCopyBits = Form_CopyBits;
    client.formWrite = Form_Write;
    const RECTL rect{10, 20, 14, 23};  // 4 × 3
    std::vector<BYTE> bits(16 * 3, 0x80);
    EXPECT_EQ(AddBitmapOverlay(&client, &rect, bits.data()), 3);
    EXPECT_EQ(AddBitmapOverlay(nullptr, &rect, bits.data()), 0);
    // AddDataOverlay reports the 3 bytes it wrote, and the header's dwDataLength checked below
    // counts the same 3 bytes.
    EXPECT_EQ(AddDataOverlay(&client, reinterpret_cast<const BYTE*>("HXL"), 3), 3u);
    EXPECT_EQ(AddDataOverlay(nullptr, reinterpret_cast<const BYTE*>("HXL"), 3), 0u);
    ASSERT_TRUE(Form_Close(client.form));

    std::ifstream in(hxt::sandbox::MapPath(std::string("c:\\band.olf")), std::ios::binary);
    std::vector<BYTE> file{std::istreambuf_iterator<char>(in), {}};
    FORMHEADER fh;
    ASSERT_GE(file.size(), sizeof fh);
    std::memcpy(&fh, file.data(), sizeof fh);
    EXPECT_EQ(fh.dwDataLength, 3u);
    // Header record, comment, stretch mode, then the picture at the band's place.
    size_t at = fh.dwEmfOffset + 200 + 20 + 12;
    // The file must hold the whole record plus the 40-byte bitmap header that follows it.
    ASSERT_LE(at + sizeof(EMRSTRETCHDIBITS) + 40, file.size());
    EMRSTRETCHDIBITS r;
    std::memcpy(&r, file.data() + at, sizeof r);
    EXPECT_EQ(r.emr.iType, DWORD(EMR_STRETCHDIBITS));
    EXPECT_EQ(r.xDest, 10);
    EXPECT_EQ(r.yDest, 20);
    EXPECT_EQ(r.cxDest, 4);
    EXPECT_EQ(r.cyDest, 3);
    BITMAPINFOHEADER bih;
    // The bitmap header is read 80 bytes into the record, right after the fixed part of
    // EMRSTRETCHDIBITS.
    std::memcpy(&bih, file.data() + at + 80, sizeof bih);
    EXPECT_EQ(bih.biWidth, 4);
    EXPECT_EQ(bih.biHeight, 3);
    EXPECT_EQ(bih.biBitCount, 1);  // one colour
}

// InitForm fills formCopyBits when it binds; the test unloads the module image itself afterwards.
TEST_F(FormClient, BindingNeedsTheModule)
{
    // Without a driver path the module is looked up by its name alone, beside the build.
    FORMCLIENT client{};
    HANDLE image = InitForm(&client, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(client.formCopyBits, nullptr);
    EngUnloadImage(image);

    const char* bin = std::getenv("HXT_BIN");
    const std::string saved = bin ? bin : "";
    // With HXT_BIN pointed at the sandbox root, the test expects the module lookup to fail and
    // InitForm to return null.
    setenv("HXT_BIN", root().c_str(), 1);
    FORMCLIENT missing{};
    EXPECT_EQ(InitForm(&missing, nullptr), nullptr);
    setenv("HXT_BIN", saved.c_str(), 1);
    // Null clients are accepted: closing one reports success and sending from one reports 0.
    EXPECT_TRUE(CloseOverlay(nullptr));
    EXPECT_EQ(DataSendOverlay(nullptr, nullptr), 0);
}
