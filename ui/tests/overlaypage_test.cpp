// The overlay page driven by a scripted user: form paths, the description and preview of a
// form read through ovlform, the recent files, browsing, and the refusals with their messages.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "locale_control.h"
#include "overlay/ovlform/ovlform.h"
#include "overlaypage.h"
#include "ui_fixture.h"
#include "uistate.h"
#include "win/codepage.h"

using namespace hxt::user::test;

namespace {

// Creates the picture folder if needed, ignoring any failure through the error code, and returns
// the PNG path for the name.
std::string PicturePath(const std::string& name)
{
    std::filesystem::path dir = HXT_PICTURE_DIR;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return (dir / (name + ".png")).string();
}

// Reads an item's text into a zeroed buffer of 1024 characters; a longer text comes back cut.
std::u16string TextOf(int id)
{
    WCHAR buf[1024] = {};
    GetWindowTextW(Item(id), buf, 1024);
    return buf;
}

// A 4 x 3 inch label page at 600 dpi.
FORMINFO1 LabelPage()
{
    // The printable area, 2300 x 1700, sits 50 dots in from the left and top. The page's 2400 x
    // 1800 at 600 dpi is what the description shows as 4,00 and 3,00 inches.
    FORMINFO1 fi{};
    fi.wColors = 4;
    fi.wSheetType = 1;
    fi.wPageWidth = 2400;
    fi.wPageHeight = 1800;
    fi.wPrintableWidth = 2300;
    fi.wPrintableHeight = 1700;
    fi.wLeft = fi.wTop = 50;
    fi.wResolution = 600;
    fi.wUnit = 1;
    return fi;
}

// Each test gets a UI state for the fixture's printer, "," as separator, and the sandbox folder
// for C:\FORMS; TearDown destroys the state and puts "." back.
class OverlayPage : public hxt::test::UiTest {
protected:
    UISTATE* state = nullptr;
    void SetUp() override
    {
        UiTest::SetUp();
        hxt::locale::SetDecimalSeparator(u",");
        state = CreateUiState(printer_, nullptr);
        ASSERT_NE(state, nullptr);
        // Mapping a file inside C:\FORMS lets MakeParents create that folder on the host side.
        hxt::sandbox::MakeParents(hxt::sandbox::MapPath(std::string("C:\\FORMS\\x")));
    }
    void TearDown() override
    {
        if (state)
            DestroyUiState(state);
        hxt::locale::SetDecimalSeparator(u".");
        UiTest::TearDown();
    }
    // A form with a blue picture over its printable area (its title and subtitle given).
    void MakeForm(const char* path, const char* title, const char* subTitle)
    {
        FORMINFO1 fi = LabelPage();
        FORMINFO2 f2{};
        f2.wSettings[0] = 257;  // error diffusion
        HFORM h = Form_Create(path, title, subTitle, &fi, sizeof fi, &f2, sizeof f2);
        ASSERT_NE(h, nullptr);
        // Describes an 8 x 8 one-bit bitmap with a two-entry palette in RGBQUAD order (blue,
        // green, red): index 0 is white, and index 1 has blue 200, green 60, red 20.
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD c[2];
        } info{{40, 8, 8, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {{255, 255, 255, 0}, {200, 60, 20, 0}}};
        BYTE bits[32];
        // Each row of 8 one-bit pixels fills one byte but is padded to four, because DIB rows are
        // DWORD-aligned. Rows 0 to 3 are all index 1; rows 4 to 7 set only their left four pixels.
        for (int row = 0; row < 8; ++row) {
            bits[4 * row] = row < 4 ? 0xFF : 0xF0;
            bits[4 * row + 1] = bits[4 * row + 2] = bits[4 * row + 3] = 0;
        }
        // The 8 x 8 source is stretched over 2300 x 1700, the printable size of LabelPage, and the
        // call must return 1.
        ASSERT_EQ(Form_StretchDIBits(h, 0, 0, 0, 2300, 1700, 0, 0, 8, 8, bits,
                                     reinterpret_cast<const BITMAPINFO*>(&info), nullptr, SRCCOPY, nullptr, nullptr,
                                     nullptr),
                  1);
        // Checking the close makes a failed write stop the test here, before any dialog reads the
        // form.
        ASSERT_TRUE(Form_Close(h));
    }
    INT_PTR Run(WORD mode)
    {
        // The mode is written before the dialog opens. The tests use 2 to print with a form, 3 to
        // create one, and 1 for the page with its controls disabled.
        state->devMode.main.overlayMode = mode;
        CPSUICBPARAM cb{};
        cb.cbSize = sizeof cb;
        // OverlayDlgProc gets the state through UserData. The call blocks until a scripted step
        // ends the dialog, and its result is returned.
        cb.UserData = ULONG_PTR(state);
        return DialogBoxParamW(hxt::ui::HelperModule(), MAKEINTRESOURCEW(kOverlayDialog), nullptr, OverlayDlgProc,
                               LPARAM(&cb));
    }
};

}  // namespace

TEST_F(OverlayPage, FormPaths)
{
    struct Case {
        std::u16string typed;
        int check;
        std::u16string checked;
        bool ansi;
    };
    const std::u16string long123(120, u'a');  // with "C:\" and ".olf": 127 bytes
    const Case cases[] = {
        {u"C:\\FORMS\\LOGO", 0, u"C:\\FORMS\\LOGO.olf", true},
        {u"C:\\FORMS\\LOGO.OLF", 0, u"C:\\FORMS\\LOGO.OLF", true},
        {u"C:\\FORMS\\", 2, u"C:\\FORMS\\", false},
        {u"A:", 2, u"A:", false},
        {u"C:\\" + long123, 0, u"C:\\" + long123 + u".olf", true},             // 127 bytes
        {u"C:\\" + long123 + u"b", 0, u"C:\\" + long123 + u"b.olf", false},    // 128 bytes
        {u"C:\\FORMS\\\u5F62\u5F0F", 0, u"C:\\FORMS\\\u5F62\u5F0F.olf", false},  // not in the ANSI code page
        {u"C:\\FORMS\\\u00E9t\u00E9", 0, u"C:\\FORMS\\\u00E9t\u00E9.olf", true},
    };
    // CheckFormPath appends ".olf" when the name has no extension and keeps ".OLF" as typed. A
    // folder or a bare drive returns 2 and stays unchanged.
    for (const Case& c : cases) {
        WCHAR buf[260] = {};
        // The zeroed buffer gives the copied text its terminating NUL.
        std::copy(c.typed.begin(), c.typed.end(), buf);
        EXPECT_EQ(CheckFormPath(nullptr, buf, 260), c.check);
        EXPECT_EQ(std::u16string(buf), c.checked);
        // Converting the typed path works for "C:\" plus 120 letters and fails with one more
        // letter; these are the 127 and 128 bytes the checked path reaches with ".olf". Folders,
        // bare drives and characters outside the ANSI code page fail, while é converts.
        char ansi[128];
        EXPECT_EQ(FormPathToAnsi(c.typed.c_str(), ansi) != 0, c.ansi) << hxt::Utf16ToUtf8(c.typed);
    }
}

TEST_F(OverlayPage, AUserPicksAFormSeesItAndAppliesIt)
{
    MakeForm("C:\\FORMS\\LOGO.olf", "Logo", "Bleu");
    std::u16string info, title, subTitle;
    int lastValueInk = 0, edgeInk = 0;
    Do([&] {
        // Typing into combo 10101 fills the description 10103 and the title fields 10104 and
        // 10105, which are read here while the dialog is up.
        Replace(Item(10101), u"C:\\FORMS\\LOGO");
        info = TextOf(10103);
        title = TextOf(10104);
        subTitle = TextOf(10105);
        ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath("overlay-page")));
        // The values stand after the longest label and end inside the edit: the last line's
        // value ("Diffusion d'erreur") is drawn in the edit's right half, and no text runs into
        // its right edge (where a clipped one would end).
        int width = 0, height = 0;
        const std::vector<uint32_t> px = Pixels(Item(10103), &width, &height);
        auto dark = [&](int x, int y) {
            const uint32_t p = px[size_t(y) * size_t(width) + size_t(x)];
            return (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p >> 16) < 0x60;
        };
        // With 13-pixel lines starting at y = 1, the sixth line spans y 66 to 78. Its right half
        // is scanned for dark pixels, meaning red, green and blue are each under 0x60.
        const int line = 13, top = 1 + 5 * line;
        for (int y = top; y < std::min(height, top + line); ++y)
            for (int x = width / 2; x < width - 2; ++x) lastValueInk += dark(x, y);
        // The edge strip is the eight columns just before the last two, over the first six lines.
        for (int y = 2; y < std::min(height - 2, 1 + 6 * line); ++y)
            for (int x = width - 10; x < width - 2; ++x) edgeInk += dark(x, y);
        PressOk();
    });
    EXPECT_EQ(Run(2), IDOK);
    EXPECT_GT(lastValueInk, 20);
    EXPECT_EQ(edgeInk, 0);
    EXPECT_EQ(title, u"Logo");
    EXPECT_EQ(subTitle, u"Bleu");
    // The sizes use the "," set in SetUp, and setting 257 from MakeForm shows as "Diffusion
    // d'erreur".
    EXPECT_EQ(info, u"Couleur :\t4 couleurs\r\nType de papier :\tEtiquette label/blanc\r\nFormat du papier :\r\n\u00DE"
                    u"  Largeur du papier :\t4,00 pouce(s)\r\n  Longueur du papier :\t3,00 pouce(s)\r\n"
                    u"R\u00E9glage juxtaposition de points :\tDiffusion d'erreur\r\n");
    EXPECT_STREQ(state->devMode.main.overlayFormName, "C:\\FORMS\\LOGO.olf");
    // Applying the form stores its full name, extension included, as the only recent entry.
    EXPECT_EQ(ReadRecentForms(printer_), (std::vector<std::u16string>{u"C:\\FORMS\\LOGO.olf"}));
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(OverlayPage, ASixthFormPushesTheOldestOut)
{
    std::vector<std::u16string> recent;
    // Stores five recent entries, F1 to F5; the list keeps the newest first.
    for (int i = 1; i <= 5; ++i)
        recent.push_back(u"C:\\FORMS\\F" + std::u16string(1, char16_t(u'0' + i)) + u".olf");
    ASSERT_TRUE(WriteRecentForms(printer_, recent));
    MakeForm("C:\\FORMS\\NEW.olf", "New", "");
    size_t listed = 0;
    Do([&] {
        listed = size_t(SendMessageW(Item(10101), CB_GETCOUNT, 0, 0));
        Replace(Item(10101), u"C:\\FORMS\\NEW.olf");
        PressOk();
    });
    EXPECT_EQ(Run(2), IDOK);
    // The combo lists all five stored entries. After OK the new form comes first and F5, the last,
    // drops out, so the list stays at five.
    EXPECT_EQ(listed, 5u);
    EXPECT_EQ(ReadRecentForms(printer_),
              (std::vector<std::u16string>{u"C:\\FORMS\\NEW.olf", u"C:\\FORMS\\F1.olf", u"C:\\FORMS\\F2.olf",
                                           u"C:\\FORMS\\F3.olf", u"C:\\FORMS\\F4.olf"}));
}

TEST_F(OverlayPage, RefusalsKeepThePageOpen)
{
    MakeForm("C:\\FORMS\\OLD.olf", "Old", "");
    struct Case {
        const char* what;
        WORD mode;
        std::u16string typed;
        std::u16string message;
        int answer;
    };
    // The too-long path is "C:\" plus 124 characters. The last case answers IDNO to the overwrite
    // question, which also keeps the page open.
    const Case cases[] = {
        {"a folder, printing", 2, u"C:\\FORMS\\",
         u"Fichier indiqu\u00E9 incorrect. V\u00E9rifiez\n\nle chemin d'acc\u00E8s ou le nom du fichier.", IDOK},
        {"a folder, creating", 3, u"C:\\FORMS\\",
         u"Fichier indiqu\u00E9 incorrect. V\u00E9rifiez\n\nle chemin d'acc\u00E8s ou le nom du fichier.", IDOK},
        {"a path too long for the form module", 2, u"C:\\" + std::u16string(124, u'x'),
         u"Fichier indiqu\u00E9 incorrect. V\u00E9rifiez\n\nle chemin d'acc\u00E8s ou le nom du fichier.", IDOK},
        {"a missing form", 2, u"C:\\FORMS\\NONE",
         u"Fichier indiqu\u00E9 introuvable. V\u00E9rifiez\n\nle chemin d'acc\u00E8s ou le nom du fichier", IDOK},
        {"an existing form not to be overwritten", 3, u"C:\\FORMS\\OLD", u"Souhaitez-vous r\u00E9ellement l'\u00E9craser ?",
         IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset clears the scripted steps and recorded boxes of the previous case, and the form
        // name is zeroed so any write to it would show.
        Reset();
        std::memset(state->devMode.main.overlayFormName, 0, 128);
        AnswerMessageBox(c.answer);
        // The page refuses the OK press with a message box and stays open for the second step,
        // which cancels. The run therefore ends with IDCANCEL and the name still empty.
        Do([&] {
            Replace(Item(10101), c.typed);
            PressOk();
        });
        Do([] { PressCancel(); });
        EXPECT_EQ(Run(c.mode), IDCANCEL);
        ASSERT_EQ(MessageBoxes().size(), 1u);
        EXPECT_EQ(MessageBoxes()[0].text, c.message);
        EXPECT_STREQ(state->devMode.main.overlayFormName, "");
    }
}

TEST_F(OverlayPage, BrowsingToATextFileIsRefused)
{
    std::strcpy(state->devMode.main.overlayFormName, "C:\\FORMS\\KEEP.olf");
    // The file dialog is scripted to return a .txt file, and the error box is scripted to be
    // answered with OK.
    AnswerFileDialog(u"C:\\FORMS\\notes.txt");
    AnswerMessageBox(IDOK);
    std::u16string shown;
    // Clicking browse button 10102 runs the scripted file dialog. The refusal leaves both the
    // combo and the devmode on the earlier name.
    Do([] { Click(Item(10102)); });
    Do([&] {
        shown = TextOf(10101);
        PressCancel();
    });
    EXPECT_EQ(Run(3), IDCANCEL);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].text, u"ERREUR : erreur d'extension de fichier.");
    EXPECT_EQ(shown, u"C:\\FORMS\\KEEP.olf");
    EXPECT_STREQ(state->devMode.main.overlayFormName, "C:\\FORMS\\KEEP.olf");
}

TEST_F(OverlayPage, CreatingTakesTheTitlesAndNoModeDisablesEverything)
{
    Do([&] {
        Replace(Item(10101), u"C:\\FORMS\\MADE");
        Replace(Item(10104), u"Titre");
        Replace(Item(10105), u"Sous");
        PressOk();
    });
    EXPECT_EQ(Run(3), IDOK);
    EXPECT_STREQ(state->devMode.main.overlayFormName, "C:\\FORMS\\MADE.olf");
    // Creating copies the typed title and subtitle into the palette part of the devmode.
    EXPECT_EQ(std::u16string(state->devMode.palette.overlayTitle), u"Titre");
    EXPECT_EQ(std::u16string(state->devMode.palette.overlaySubtitle), u"Sous");

    std::vector<bool> enabled;
    Do([&] {
        // Ids 1 and 2 are IDOK and IDCANCEL. With mode 1 the five page controls are disabled while
        // these two stay enabled.
        for (int id : {10101, 10102, 10103, 10104, 10105, 1, 2})
            enabled.push_back(IsWindowEnabled(Item(id)) != 0);
        PressOk();
    });
    EXPECT_EQ(Run(1), IDOK);
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, true, true}));
}

// A user who may not write the printer's data still chooses a form in both modes: only the
// recent list is not kept, and no message stands in the way.
TEST_F(OverlayPage, AChoiceStandsWhenTheRecentListCannotBeStored)
{
    MakeForm("C:\\FORMS\\LOGO.olf", "Logo", "Bleu");
    // Printer administration is denied for both runs and allowed again once they are done.
    hxt::test::AllowPrinterAdministration(false);
    Do([&] {
        Replace(Item(10101), u"C:\\FORMS\\LOGO");
        PressOk();
    });
    EXPECT_EQ(Run(2), IDOK);
    EXPECT_STREQ(state->devMode.main.overlayFormName, "C:\\FORMS\\LOGO.olf");
    Do([&] {
        Replace(Item(10101), u"C:\\FORMS\\NEW");
        Replace(Item(10104), u"Neuf");
        PressOk();
    });
    EXPECT_EQ(Run(3), IDOK);
    hxt::test::AllowPrinterAdministration(true);
    EXPECT_STREQ(state->devMode.main.overlayFormName, "C:\\FORMS\\NEW.olf");
    EXPECT_EQ(std::u16string(state->devMode.palette.overlayTitle), u"Neuf");
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_TRUE(ReadRecentForms(printer_).empty());  // nothing could be stored
}

TEST_F(OverlayPage, AFormThePlayerRefusesShowsTheMessageInThePreview)
{
    // A form whose picture's first record claims more bytes than the picture holds.
    MakeForm("C:\\FORMS\\BAD.olf", "Bad", "");
    std::string host = hxt::sandbox::MapPath(std::string("C:\\FORMS\\BAD.olf"));
    std::vector<BYTE> file;
    {
        std::ifstream in(host, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The form file starts with a FORMHEADER whose dwEmfOffset points to the picture. Each EMF
    // record begins with its type and then its size, so the header record's size is read at offset
    // 4, and the size field of the record after it is overwritten with 0x100000.
    FORMHEADER h;
    std::memcpy(&h, file.data(), sizeof h);
    DWORD headerSize;
    std::memcpy(&headerSize, file.data() + h.dwEmfOffset + 4, 4);
    DWORD huge = 0x100000;
    std::memcpy(file.data() + h.dwEmfOffset + headerSize + 4, &huge, 4);
    std::ofstream(host, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(file.data()),
                                                                  std::streamsize(file.size()));
    int dark = 0;
    Do([&] {
        Replace(Item(10101), u"C:\\FORMS\\BAD.olf");
        ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath("overlay-page-refused")));
        // Control 10110 holds the preview bitmap. It is selected into a memory DC, and every pixel
        // with red under 100 is counted.
        HBITMAP preview = reinterpret_cast<HBITMAP>(SendMessageW(Item(10110), STM_GETIMAGE, IMAGE_BITMAP, 0));
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, preview);
        BITMAP bm{};
        GetObjectW(preview, sizeof bm, &bm);
        for (int y = 0; y < bm.bmHeight; ++y)
            for (int x = 0; x < bm.bmWidth; ++x)
                dark += GetRValue(GetPixel(dc, x, y)) < 100;
        SelectObject(dc, old);
        DeleteDC(dc);
        PressCancel();
    });
    EXPECT_EQ(Run(2), IDCANCEL);
    EXPECT_GT(dark, 20);  // the message's text, on the button face
}

TEST_F(OverlayPage, HelpOnAControlOpensItsTopic)
{
    Do([] {
        // F1 on the combo and a context menu on the browse button each make exactly one help call.
        HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, 10101, Item(10101), 0, {0, 0}};
        SendMessageW(ActiveDialog(), WM_HELP, 0, LPARAM(&help));
        SendMessageW(ActiveDialog(), WM_CONTEXTMENU, WPARAM(Item(10102)), 0);
        PressCancel();
    });
    EXPECT_EQ(Run(2), IDCANCEL);
    ASSERT_EQ(HelpCalls().size(), 2u);
    EXPECT_EQ(HelpCalls()[0].command, UINT(HELP_WM_HELP));
    EXPECT_EQ(HelpCalls()[1].command, UINT(HELP_CONTEXTMENU));
    // The data of the HELP_WM_HELP call is an id list whose first entry is the combo's id.
    const auto* topics = reinterpret_cast<const DWORD*>(HelpCalls()[0].data);
    EXPECT_EQ(topics[0], 10101u);
}
