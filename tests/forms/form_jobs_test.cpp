// Forms through the whole driver: a document printed in create-form mode becomes a form
// file holding its HXL bytes; a later job prints with that form ahead of its pages, and a
// job made for another page description does not reuse it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "files.h"
#include "memory_control.h"
#include "overlay/container/formfile.h"
#include "driver_fixture.h"
#include "jobreader.h"
#include "page_view.h"
#include "form_problem.h"
#include "spool_control.h"
#include "win/gdihost.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace gh = hxt::gdihost;

namespace {

constexpr SHORT kCard = 43;
const std::string kUel = "\x1B%-12345X";

DRIVERDEVMODE FormDevmode(WORD overlayMode, const char* formName)
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"HXT");
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_COLOR;
    dm.dmPublic.dmPaperSize = kCard;
    dm.dmPublic.dmColor = DMCOLOR_COLOR;
    dm.palette.binaryHxl = 0;
    dm.main.overlayMode = overlayMode;
    std::strncpy(dm.main.overlayFormName, formName, sizeof dm.main.overlayFormName - 1);
    std::u16string title = u"Letterhead", sub = u"Blue";
    std::memcpy(dm.palette.overlayTitle, title.c_str(), (title.size() + 1) * 2);
    std::memcpy(dm.palette.overlaySubtitle, sub.c_str(), (sub.size() + 1) * 2);
    return dm;
}

// The card's printable page with a filled rectangle and a line.
gh::Page FormPage(gh::COLORREF color)
{
    gh::Page p{{2268, 3426}, {}};
    p.ops.push_back(gh::FillRectOp({100, 100, 600, 400}, gh::SolidBrush(color)));
    p.ops.push_back(gh::StrokePathOp(gh::PagePath().MoveTo(0, 0).LineTo(2000, 3000), gh::Pen(4, 0)));
    return p;
}

std::string Text(const std::vector<BYTE>& b) { return std::string(b.begin(), b.end()); }

std::vector<BYTE> Slurp(const std::string& host) { return hxt::test::ReadFile(host); }

}  // namespace

class FormJobs : public hxt::test::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_TRUE(hxt::sandbox::MakeParents(FormHost("x")));
    }
    static std::string FormHost(const std::string& name) { return hxt::sandbox::MapPath("C:\\FORMS\\" + name); }
    // The files of the forms folder whose names end in ".tmp".
    static std::vector<std::string> Recordings()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(FormHost("x")).parent_path())) {
            const std::string n = e.path().filename().string();
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0)
                names.push_back(n);
        }
        return names;
    }
    HANDLE NewPrinter()
    {
        std::u16string name;
        return DriverTest::NewPrinter(&name);
    }
    static bool Exists(const std::string& host)
    {
        struct stat st {};
        return stat(host.c_str(), &st) == 0;
    }
    // Prints one document of `pages` pages; the spooler's job (empty when none reached it).
    hxt::test::SpoolJob Print(const DRIVERDEVMODE& dm, int pages, BOOL* pagesOk = nullptr, BOOL* ended = nullptr,
                              gh::COLORREF color = 0x0000FF)
    {
        const Printed r = DriverTest::Print(dm, size_t(pages), [&](const gh::Device&, size_t) {
            gh::Page page = FormPage(color);
            if (image_)
                page.ops.push_back(gh::BitmapOp(image_, {700, 700, 700 + image_->width, 700 + image_->height}));
            return page;
        });
        if (pagesOk) *pagesOk = r.pages;
        if (ended) *ended = r.ended;
        return r.job;
    }
    // Records LOGO.olf from two pages in the encoding given; its bytes (empty when the
    // recording failed), and the device mode that prints with it.
    std::vector<BYTE> RecordTwoPages(BYTE binary, DRIVERDEVMODE* print)
    {
        DRIVERDEVMODE record = FormDevmode(3, "LOGO.olf");
        *print = FormDevmode(2, "LOGO.olf");
        record.palette.binaryHxl = print->palette.binaryHxl = binary;
        BOOL pagesOk = FALSE, ended = FALSE;
        Print(record, 2, &pagesOk, &ended);
        return pagesOk && ended ? Slurp(FormHost("LOGO.olf")) : std::vector<BYTE>{};
    }
    // A picture drawn on every page besides the rectangle and the line, when set.
    std::shared_ptr<const gh::PageBitmap> image_;
};

TEST_F(FormJobs, CreateThenPrintWithTheForm)
{
    // What the document looks like as an ordinary job.
    const std::string plain = Text(Print(FormDevmode(1, ""), 1).bytes);
    const size_t pageStart = plain.find("@PJL ENTER LANGUAGE=HXL\r\n");
    const size_t pageEnd = plain.rfind("endpage()\r\n");
    ASSERT_NE(pageStart, std::string::npos);
    ASSERT_NE(pageEnd, std::string::npos);
    const std::string page = plain.substr(pageStart, pageEnd + 11 - pageStart);

    // Recording: nothing is printed; the form's data section holds the page's HXL bytes.
    BOOL pagesOk = FALSE, ended = FALSE;
    hxt::test::SpoolJob recorded = Print(FormDevmode(3, "C:\\FORMS\\LOGO.olf"), 1, &pagesOk, &ended);
    EXPECT_TRUE(pagesOk);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(recorded.bytes.empty());
    std::vector<BYTE> file = Slurp(FormHost("LOGO.olf"));
    ASSERT_GE(file.size(), sizeof(FORMHEADER));
    FORMHEADER fh;
    std::memcpy(&fh, file.data(), sizeof fh);
    ASSERT_EQ(fh.dwMagic, kFormMagic);
    ASSERT_LE(size_t(fh.dwDataOffset) + fh.dwDataLength, file.size());
    const std::string data(file.begin() + fh.dwDataOffset, file.begin() + fh.dwDataOffset + fh.dwDataLength);
    const std::string addForm = "@PJL FORMOVERLAY ADDFORM=0\r\n";
    ASSERT_EQ(data.compare(0, addForm.size(), addForm), 0) << data.substr(0, 80);
    EXPECT_EQ(data.compare(addForm.size(), page.size(), page), 0);
    EXPECT_EQ(std::string(file.begin() + fh.dwTitleOffset, file.begin() + fh.dwTitleOffset + 11),
              std::string("Letterhead\0", 11));
    EXPECT_EQ(fh.dwInfo1Length, 24u);
    EXPECT_EQ(fh.dwInfo2Length, 26u);

    // Printing with it: the job header, the form as a page of its own, then the document.
    hxt::test::SpoolJob job = Print(FormDevmode(2, "LOGO.olf"), 1, &pagesOk, &ended, 0x00FF00);
    EXPECT_TRUE(pagesOk);
    EXPECT_TRUE(ended);
    const std::string text = Text(job.bytes);
    const size_t at = text.find(data);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.compare(0, kUel.size(), kUel), 0);
    const std::string header = text.substr(0, at);
    EXPECT_EQ(header.find("@PJL ENTER"), std::string::npos) << "the form comes before every page";
    EXPECT_NE(header.rfind("@PJL SET "), std::string::npos);
    const std::string rest = text.substr(at + data.size());
    EXPECT_EQ(rest.find("@PJL SET OVERLAY=0\r\n"), 0u) << rest.substr(0, 80);
    EXPECT_NE(rest.find("@PJL ENTER LANGUAGE=HXL\r\n"), std::string::npos);
    EXPECT_NE(rest.find("@PJL FORMOVERLAY DELFORM=0\r\n" + kUel), std::string::npos);
}

TEST_F(FormJobs, FormOfAnotherPageDescriptionIsNotReused)
{
    BOOL pagesOk = FALSE, ended = FALSE;
    Print(FormDevmode(3, "LOGO.olf"), 1, &pagesOk, &ended);
    ASSERT_TRUE(pagesOk && ended);
    ASSERT_TRUE(Exists(FormHost("LOGO.olf")));
    const std::vector<BYTE> form = Slurp(FormHost("LOGO.olf"));

    // Only the colour adjustments differ (FORMINFO2): still accepted.
    DRIVERDEVMODE adjusted = FormDevmode(2, "LOGO.olf");
    adjusted.palette.palette.adjust1 = 7;
    Print(adjusted, 1, &pagesOk, &ended);
    EXPECT_TRUE(pagesOk);

    // Another paper or colour setting: the first page fails and nothing of the form is sent.
    DRIVERDEVMODE a4 = FormDevmode(2, "LOGO.olf");
    a4.dmPublic.dmPaperSize = DMPAPER_A4;
    DRIVERDEVMODE mono = FormDevmode(2, "LOGO.olf");
    mono.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    for (const DRIVERDEVMODE& dm : {a4, mono}) {
        hxt::test::SpoolJob job = Print(dm, 1, &pagesOk, &ended);
        EXPECT_FALSE(pagesOk);
        EXPECT_EQ(Text(job.bytes).find("FORMOVERLAY ADDFORM"), std::string::npos);
    }
    EXPECT_EQ(Slurp(FormHost("LOGO.olf")), form);
}

TEST_F(FormJobs, FormNamesOutsideTheFormsFolderAreRefused)
{
    const std::string victim = hxt::sandbox::MapPath(std::string("C:\\WINDOWS\\win.olf"));
    ASSERT_TRUE(hxt::sandbox::MakeParents(victim));
    std::ofstream(victim) << "keep";
    for (const char* name : {"C:\\WINDOWS\\win.olf", "..\\WINDOWS\\win.olf", "\\\\server\\share\\a.olf", "LPT1.olf",
                             "logo.txt", "C:logo.olf"}) {
        SCOPED_TRACE(name);
        BOOL pagesOk = TRUE;
        Print(FormDevmode(3, name), 1, &pagesOk);
        EXPECT_FALSE(pagesOk);
    }
    EXPECT_EQ(Text(Slurp(victim)), "keep");
}

TEST_F(FormJobs, AbortedRecordingLeavesNoForm)
{
    const DRIVERDEVMODE dm = FormDevmode(3, "LOGO.olf");
    HANDLE printer = NewPrinter();
    gh::Device* d = gh::EnableDevice(driver_, printer, u"HXT", &dm, sizeof dm);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(gh::EnableSurface(d));
    ASSERT_TRUE(gh::StartDocument(d, printer, u"aborted"));
    EXPECT_TRUE(gh::PrintPage(d, FormPage(0xFF)));
    gh::AbortDocument(d);
    EXPECT_FALSE(gh::PrintPage(d, FormPage(0xFF)));
    EXPECT_FALSE(gh::EndDocument(d, printer));
    gh::DisableDevice(d);
    EXPECT_FALSE(Exists(FormHost("LOGO.olf")));
}

// Two jobs recording the same form at once write files of their own beside it; each
// replaces the form whole when it ends, and neither leaves its file behind.
TEST_F(FormJobs, TwoRecordingsOfOneFormKeepApart)
{
    const DRIVERDEVMODE dm = FormDevmode(3, "TWICE.olf");
    HANDLE printer[2] = {NewPrinter(), NewPrinter()};
    gh::Device* d[2] = {gh::EnableDevice(driver_, printer[0], u"HXT", &dm, sizeof dm),
                        gh::EnableDevice(driver_, printer[1], u"HXT", &dm, sizeof dm)};
    ASSERT_TRUE(d[0] && d[1]);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(gh::EnableSurface(d[i]));
        ASSERT_TRUE(gh::StartDocument(d[i], printer[i], u"twice"));
    }
    EXPECT_TRUE(gh::PrintPage(d[0], FormPage(0x0000FF)));
    EXPECT_TRUE(gh::PrintPage(d[1], FormPage(0x00FF00)));
    const auto both = Recordings();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0], both[1]);
    std::vector<BYTE> forms[2];
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(gh::EndDocument(d[i], printer[i]));
        forms[i] = Slurp(FormHost("TWICE.olf"));
        FORMHEADER fh;
        ASSERT_GE(forms[i].size(), sizeof fh);
        std::memcpy(&fh, forms[i].data(), sizeof fh);
        EXPECT_EQ(fh.dwMagic, kFormMagic);
        EXPECT_GT(fh.dwDataLength, 0u);
        EXPECT_LE(size_t(fh.dwDataOffset) + fh.dwDataLength, forms[i].size());
        EXPECT_EQ(Recordings().size(), size_t(1 - i));
    }
    EXPECT_NE(forms[0], forms[1]) << "each recording holds its own page";
    for (gh::Device* x : d)
        gh::DisableDevice(x);
}

// A recording that fails anywhere, at any allocation, leaves the stored form it would have
// replaced byte for byte, and no recording beside it; one that succeeds replaces it.
TEST_F(FormJobs, FailedRecordingKeepsTheStoredForm)
{
    const DRIVERDEVMODE dm = FormDevmode(3, "KEEP.olf");
    BOOL pages = FALSE, ended = FALSE;
    Print(dm, 1, &pages, &ended);
    ASSERT_TRUE(pages && ended);
    const std::vector<BYTE> good = Slurp(FormHost("KEEP.olf"));
    ASSERT_GT(good.size(), sizeof(FORMHEADER));
    HANDLE printer = NewPrinter();
    bool sawFailure = false, sawWhole = false;
    for (long n = 1; n < 5000; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        hxt::test::ResetAllocationCount();
        hxt::test::FailNthAllocation(n);
        bool whole = false;
        if (gh::Device* d = gh::EnableDevice(driver_, printer, u"HXT", &dm, sizeof dm)) {
            if (gh::EnableSurface(d) && gh::StartDocument(d, printer, u"again")) {
                const BOOL page = gh::PrintPage(d, FormPage(0x00FF00));  // another colour: another form
                if (!page)
                    gh::AbortDocument(d);
                whole = gh::EndDocument(d, printer) && page;
            }
            gh::DisableDevice(d);
        }
        hxt::test::FailNthAllocation(0);
        const bool fired = hxt::test::AllocationCount() >= n;
        EXPECT_TRUE(Recordings().empty());
        const std::vector<BYTE> now = Slurp(FormHost("KEEP.olf"));
        if (whole) {
            sawWhole = true;
            EXPECT_NE(now, good) << "the new form replaced the old";
            std::ofstream(FormHost("KEEP.olf"), std::ios::binary)
                .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
        } else {
            sawFailure = true;
            ASSERT_EQ(now, good) << "the stored form is untouched";
        }
        if (!fired)
            break;
    }
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawWhole);
}

TEST_F(FormJobs, TitlesAreCutToWholeCharactersAndEmptyFormsSendNothing)
{
    DRIVERDEVMODE dm = FormDevmode(3, "LOGO.olf");
    const std::u16string title = u"A title that is far too long for the form", sub(31, u'S');
    std::memcpy(dm.palette.overlayTitle, title.c_str(), 32 * 2);  // fills the field, no terminator
    std::memcpy(dm.palette.overlaySubtitle, sub.c_str(), (sub.size() + 1) * 2);
    BOOL pagesOk = FALSE, ended = FALSE;
    Print(dm, 1, &pagesOk, &ended);
    ASSERT_TRUE(pagesOk && ended);
    std::vector<BYTE> file = Slurp(FormHost("LOGO.olf"));
    FORMHEADER fh;
    ASSERT_GE(file.size(), sizeof fh);
    std::memcpy(&fh, file.data(), sizeof fh);
    EXPECT_EQ(std::string(file.begin() + fh.dwTitleOffset, file.begin() + fh.dwTitleOffset + fh.dwTitleLength),
              std::string("A title that is far too long fo\0", 32));
    EXPECT_EQ(std::string(file.begin() + fh.dwSubTitleOffset,
                          file.begin() + fh.dwSubTitleOffset + fh.dwSubTitleLength),
              std::string(31, 'S') + '\0');

    // The same form with an empty data section: the job goes straight to its page.
    fh.dwDataLength = 0;
    fh.dwEmfOffset = fh.dwEmfLength = 0;
    file.resize(fh.dwDataOffset);
    std::memcpy(file.data(), &fh, sizeof fh);
    {
        std::ofstream out(FormHost("LOGO.olf"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    const std::string text = Text(Print(FormDevmode(2, "LOGO.olf"), 1, &pagesOk, &ended).bytes);
    EXPECT_TRUE(pagesOk);
    EXPECT_EQ(text.find("ADDFORM"), std::string::npos);
    const size_t overlay = text.find("@PJL SET OVERLAY=0\r\n");
    ASSERT_NE(overlay, std::string::npos);
    const std::string before = text.substr(0, overlay);
    const size_t lastSet = before.rfind("@PJL SET ");
    ASSERT_NE(lastSet, std::string::npos);
    EXPECT_EQ(before.find("\r\n", lastSet) + 2, before.size())
        << "nothing between the job header and the first page";
}

// A refused form is explained as the sample printer explains it: the file missing or not a form,
// or each setting it was made for that the job does not share, with both values; the driver
// refuses the first page of each.
TEST_F(FormJobs, RefusedFormsSayWhy)
{
    BOOL pagesOk = FALSE, ended = FALSE;
    Print(FormDevmode(3, "LOGO.olf"), 1, &pagesOk, &ended);
    ASSERT_TRUE(pagesOk && ended);
    {
        std::ofstream junk(FormHost("JUNK.olf"), std::ios::binary);
        junk << "not a form at all";
    }
    std::u16string printer;
    ClosePrinter(DriverTest::NewPrinter(&printer));
    EXPECT_EQ(FormProblem(printer.c_str(), FormDevmode(2, "LOGO.olf")), "");
    EXPECT_EQ(FormProblem(printer.c_str(), FormDevmode(1, "LOGO.olf")), "");

    DRIVERDEVMODE envelope = FormDevmode(2, "LOGO.olf");
    envelope.dmPublic.dmPaperSize = 308;
    DRIVERDEVMODE mono = FormDevmode(2, "LOGO.olf");
    mono.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    DRIVERDEVMODE fourInks = FormDevmode(2, "LOGO.olf");
    fourInks.palette.palette.inkSet = 4;
    const struct {
        DRIVERDEVMODE dm;
        std::vector<std::string> said;  // pieces of the explanation
        std::vector<std::string> unsaid;
    } cases[] = {
        // The card is 2362 x 3496 dots at 600 dpi, the envelope 2835 x 5551.
        {envelope,
         {"C:\\FORMS\\LOGO.olf was made for other settings: ", "paper size 2362 x 3496 dots (this job: 2835 x 5551 dots)"},
         {"colour", "resolution"}},
        {mono, {"was made for other settings: colour 6 inks (this job: monochrome)"}, {"paper", "resolution"}},
        {fourInks, {"was made for other settings: colour 6 inks (this job: 4 inks)"}, {"paper", "resolution"}},
        {FormDevmode(2, "LOST.olf"), {"the form C:\\FORMS\\LOST.olf does not exist"}, {}},
        {FormDevmode(2, "JUNK.olf"), {"the form C:\\FORMS\\JUNK.olf cannot be read as a form"}, {}},
        {FormDevmode(2, "..\\LOGO.olf"), {"is not a plain .olf name in the forms folder"}, {}},
    };
    for (const auto& c : cases) {
        const std::string why = FormProblem(printer.c_str(), c.dm);
        for (const std::string& piece : c.said) EXPECT_NE(why.find(piece), std::string::npos) << why;
        for (const std::string& piece : c.unsaid) EXPECT_EQ(why.find(piece), std::string::npos) << why;
        Print(c.dm, 1, &pagesOk, &ended);
        EXPECT_FALSE(pagesOk) << why;
    }
}

// A stored form whose data section is not whole is refused before any of it is sent, as a
// missing one is: the first page fails, nothing of the form reaches the spooler (what does is
// what a missing form leaves), and the sample printer's explanation says what is wrong with
// it. Recorded in both encodings, each damaged at its start, at its end, and cut short by its
// header.
TEST_F(FormJobs, DamagedDataSectionsAreRefusedWithTheirReason)
{
    std::u16string printer;
    ClosePrinter(DriverTest::NewPrinter(&printer));
    for (BYTE binary : {0, 1}) {
        DRIVERDEVMODE print;
        const std::vector<BYTE> whole = RecordTwoPages(binary, &print);
        ASSERT_FALSE(whole.empty());
        BOOL pagesOk = FALSE, ended = FALSE;
        FORMHEADER fh;
        ASSERT_GE(whole.size(), sizeof fh);
        std::memcpy(&fh, whole.data(), sizeof fh);
        ASSERT_GT(fh.dwDataLength, 64u);
        const size_t data = fh.dwDataOffset, end = data + fh.dwDataLength;
        // Two recorded pages: the section ends with the second page's end.
        const std::string tail(whole.begin() + long(end) - 20, whole.begin() + long(end));
        EXPECT_TRUE(binary ? tail.substr(18) == "\x06\x04" : tail.substr(1) == "endpage()\r\nescape()") << tail;
        EXPECT_EQ(FormProblem(printer.c_str(), print), "");
        EXPECT_FALSE(Print(print, 1, &pagesOk, &ended).bytes.empty());
        EXPECT_TRUE(pagesOk);
        DRIVERDEVMODE lost = print;
        std::strncpy(lost.main.overlayFormName, "LOST.olf", sizeof lost.main.overlayFormName - 1);
        const std::vector<BYTE> refused = Print(lost, 1, &pagesOk, &ended).bytes;
        EXPECT_FALSE(pagesOk);

        const struct {
            const char* what;
            std::function<void(std::vector<BYTE>&)> damage;
            const char* said;
        } cases[] = {
            {"garbled start", [&](std::vector<BYTE>& f) { std::memset(&f[data], 0x5A, 8); },
             "does not begin with the form's PJL line"},
            {"garbled end", [&](std::vector<BYTE>& f) { std::memset(&f[end - 6], 0xA5, 6); },
             "holds bytes the printer cannot read as its commands"},
            {"cut short by its header",
             [&](std::vector<BYTE>& f) {
                 const DWORD shorter = fh.dwDataLength - 5;
                 std::memcpy(&f[offsetof(FORMHEADER, dwDataLength)], &shorter, 4);
             },
             "does not end with the form's page end"},
        };
        for (const auto& c : cases) {
            std::vector<BYTE> damaged = whole;
            c.damage(damaged);
            std::ofstream(FormHost("LOGO.olf"), std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
            const std::string why = FormProblem(printer.c_str(), print);
            EXPECT_NE(why.find("the form C:\\FORMS\\LOGO.olf is damaged: its data section " ), std::string::npos)
                << c.what << ": " << why;
            EXPECT_NE(why.find(c.said), std::string::npos) << c.what << ": " << why;
            const hxt::test::SpoolJob job = Print(print, 1, &pagesOk, &ended);
            EXPECT_FALSE(pagesOk) << c.what;
            EXPECT_EQ(job.bytes, refused) << c.what;
            EXPECT_EQ(Text(job.bytes).find("FORMOVERLAY ADDFORM"), std::string::npos) << c.what;
        }
        std::remove(FormHost("LOGO.olf").c_str());
    }
}

namespace {

// The form file with its data section's bytes [at, at + cut) replaced by `put`, the header's
// data length following; the EMF section is left where it was (printing reads only the data).
std::vector<BYTE> Spliced(const std::vector<BYTE>& file, size_t at, size_t cut, const std::string& put)
{
    FORMHEADER fh;
    std::memcpy(&fh, file.data(), sizeof fh);
    std::vector<BYTE> out(file.begin(), file.begin() + long(fh.dwDataOffset + at));
    out.insert(out.end(), put.begin(), put.end());
    out.insert(out.end(), file.begin() + long(fh.dwDataOffset + at + cut), file.end());
    const DWORD length = DWORD(fh.dwDataLength - cut + put.size());
    std::memcpy(&out[offsetof(FORMHEADER, dwDataLength)], &length, 4);
    return out;
}

std::string Be16(uint32_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; }

}  // namespace

// A form damaged inside its data section: every damage the printer would trip over is
// refused with its reason and leaves only what a missing form leaves; a damage that keeps
// every command whole (an operand's value) prints, and the job reads and draws through.
// Pages with a picture, so that the section carries data blocks; both encodings.
TEST_F(FormJobs, DataSectionsDamagedInTheMiddle)
{
    std::u16string printer;
    ClosePrinter(DriverTest::NewPrinter(&printer));
    auto picture = std::make_shared<gh::PageBitmap>(gh::MakeBitmap(BMF_24BPP, 40, 30, {}));
    for (size_t i = 0; i < picture->bits.size(); ++i)
        picture->bits[i] = BYTE(i * 37 + i / 120 * 11);
    image_ = picture;
    namespace jr = hxt::jobreader;
    for (BYTE binary : {0, 1}) {
        DRIVERDEVMODE print;
        const std::vector<BYTE> whole = RecordTwoPages(binary, &print);
        ASSERT_FALSE(whole.empty());
        BOOL pagesOk = FALSE, ended = FALSE;
        FORMHEADER fh;
        std::memcpy(&fh, whole.data(), sizeof fh);
        const std::vector<BYTE> data(whole.begin() + fh.dwDataOffset, whole.begin() + fh.dwDataOffset + fh.dwDataLength);
        // Where things are, found by the job reader.
        const jr::Job read = jr::ReadJob(data);
        ASSERT_TRUE(read.ok) << read.error;
        const jr::Command* image = nullptr;
        for (const jr::Command& c : read.commands)
            if (!image && !c.chunks.empty())
                image = &c;
        ASSERT_NE(image, nullptr) << "no data block in the form";
        const auto rects = read.Find("rectangle");
        ASSERT_FALSE(rects.empty());
        // The block's end mark, and the length word of its last chunk.
        size_t mark = image->offset + image->size - 2;
        while (!(data[mark] == 0xFF && data[mark + 1] == 0xFF))
            --mark;
        const size_t lastChunk = mark - image->chunks.back().size() - 2;
        const uint32_t chunkLength = data[lastChunk] << 8 | data[lastChunk + 1];
        ASSERT_EQ(chunkLength, image->chunks.back().size());
        // The first byte of a colour operand of setrgbcolor.
        const jr::Command* colour = read.Find("setrgbcolor").at(0);
        const size_t colourAt = binary ? colour->offset + 1 : colour->offset + std::strlen("setrgbcolor(");

        DRIVERDEVMODE lost = print;
        std::strncpy(lost.main.overlayFormName, "LOST.olf", sizeof lost.main.overlayFormName - 1);
        const std::vector<BYTE> refused = Print(lost, 1, &pagesOk, &ended).bytes;

        const struct {
            const char* what;
            std::vector<BYTE> file;
            const char* said;  // empty: the form is whole and prints
        } cases[] = {
            {"a chunk length a bit high", Spliced(whole, lastChunk, 2, Be16(chunkLength + 1)), "damaged"},
            {"a chunk length's high bit flipped", Spliced(whole, lastChunk, 1, std::string(1, char(data[lastChunk] ^ 0x80))),
             "damaged"},
            {"a chunk length past the section's end", Spliced(whole, lastChunk, 2, Be16(0xFFFE)), "damaged"},
            {"a chunk cut short", Spliced(whole, lastChunk + 2, 3, ""), "damaged"},
            {"a command's first byte garbled", Spliced(whole, rects[0]->offset, 1, std::string(1, '\x7E')),
             "holds bytes the printer cannot read"},
            {"a giant run of garbage", Spliced(whole, rects[0]->offset, 1, std::string(70000, '\x7E')),
             "holds bytes the printer cannot read"},
            {"a universal exit inside", Spliced(whole, rects[0]->offset, 0, kUel), "holds bytes the printer cannot read"},
            {"another form's PJL line", Spliced(whole, 0, std::strlen("@PJL FORMOVERLAY ADDFORM=0"), "@PJL FORMOVERLAY ADDFORM=1"),
             "does not begin with the form's PJL line"},
            // The two pages are alike: the first ends half way.
            {"the second page gone but for its start", Spliced(whole, data.size() / 2 + 40, data.size() - data.size() / 2 - 40, ""),
             "does not end with the form's page end"},
            {"the second page gone", Spliced(whole, data.size() / 2, data.size() - data.size() / 2, ""), ""},
            {"an empty data section", Spliced(whole, 0, data.size(), ""), ""},
            {"an operand's value changed", Spliced(whole, colourAt, 1, binary ? std::string(1, '\x11') : std::string("1")), ""},
        };
        for (const auto& c : cases) {
            std::ofstream(FormHost("LOGO.olf"), std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
            const std::string why = FormProblem(printer.c_str(), print);
            const hxt::test::SpoolJob job = Print(print, 1, &pagesOk, &ended);
            if (*c.said) {
                EXPECT_NE(why.find("the form C:\\FORMS\\LOGO.olf is damaged: its data section "), std::string::npos)
                    << c.what << ": " << why;
                EXPECT_NE(why.find(c.said), std::string::npos) << c.what << ": " << why;
                EXPECT_FALSE(pagesOk) << c.what;
                EXPECT_EQ(job.bytes, refused) << c.what;
                continue;
            }
            EXPECT_EQ(why, "") << c.what;
            EXPECT_TRUE(pagesOk && ended) << c.what;
            const jr::Job printed = jr::ReadJob(job.bytes);
            EXPECT_TRUE(printed.ok) << c.what << ": " << printed.error;
            std::vector<hxt::pageview::PagePicture> pages;
            std::string error;
            EXPECT_TRUE(hxt::pageview::DrawJob(printed, {}, &pages, &error)) << c.what << ": " << error;
        }
        // The whole form, two pages of it, prints into a job that reads and draws through.
        std::ofstream(FormHost("LOGO.olf"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
        const jr::Job printed = jr::ReadJob(Print(print, 1, &pagesOk, &ended).bytes);
        EXPECT_TRUE(pagesOk);
        EXPECT_TRUE(printed.ok) << printed.error;
        std::vector<hxt::pageview::PagePicture> pages;
        std::string error;
        EXPECT_TRUE(hxt::pageview::DrawJob(printed, {}, &pages, &error)) << error;
        EXPECT_EQ(pages.size(), 3u);
        std::remove(FormHost("LOGO.olf").c_str());
    }
}
