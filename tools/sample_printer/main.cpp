// hxtsample: prints the built-in sample document, or a document file (EMF, PostScript, PDF)
// played onto a printer device context, through the rendering driver and the spooler
// stand-in, and writes the finished job to a file.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "document.h"
#include "form_problem.h"
#include "interrupt.h"
#include "metafile_control.h"
#include "registry_control.h"
#include "run_folder.h"
#include "sample_document.h"
#include "sheet.h"
#include "win/codepage.h"
#include "win/file.h"
#include "win/gdihost.h"
#include "win/wingdi.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace gh = hxt::gdihost;
namespace fs = std::filesystem;

namespace {

constexpr char16_t kPrinterName[] = u"HXT Sample Printer";

struct Options {
    std::string out = "out/sample.job";
    bool binary = false;
    SHORT paper = 43;
    SHORT orientation = DMORIENT_PORTRAIT;
    SHORT copies = 1;
    int zoom = 0;  // 0: no zoom
    WORD zoomMethod = 2;
    bool mono = false;
    WORD inks = 6;
    bool raster = true;
    bool rotate180 = false;
    std::string document;  // empty: the built-in sample document
    bool sheet = false;     // the document sheet chooses the settings
    std::string sheetPictures;  // the sheet's pages as pictures here (and OK pressed)
};

struct PaperName {
    const char* name;
    SHORT id;
};
constexpr PaperName kPapers[] = {
    {"card", 43}, {"card-turned", 307}, {"envelope", 308}, {"envelope-small", 31}, {"envelope-long", 311},
};

// The papers of the driver's paper table that carry their own sizes; the table's other ids
// (257 to 273) name the device mode's user paper slots, which only the document sheet fills.
constexpr SHORT kTablePapers[] = {43, 307, 308, 309, 31, 311};
constexpr SHORT kFirstSlotPaper = 257, kLastSlotPaper = 273;

// Why the sample printer cannot print on paper id, or empty.
std::string PaperProblem(SHORT id, bool sheet)
{
    if (std::find(std::begin(kTablePapers), std::end(kTablePapers), id) != std::end(kTablePapers)) return {};
    if (id >= kFirstSlotPaper && id <= kLastSlotPaper)
        return sheet ? std::string()
                     : "paper " + std::to_string(id) +
                           " is a user paper, whose size only the document sheet sets; give --sheet, or a paper "
                           "of the table";
    return "paper " + std::to_string(id) + " is not in the paper table";
}

void Usage(FILE* to)
{
    std::fprintf(to,
                 "usage: hxtsample [options]\n"
                 "  --out FILE              job file to write (default out/sample.job)\n"
                 "  --encoding text|binary  HXL encoding (default text)\n"
                 "  --paper NAME|ID         card, card-turned, envelope, envelope-small, envelope-long,\n"
                 "                          or a paper id of the paper table (default card)\n"
                 "  --orientation portrait|landscape\n"
                 "  --copies N              1 to 9999 (default 1)\n"
                 "  --zoom PERCENT          1 to 1000; with --zoom-method 1 (page), 2 (printer, default)\n"
                 "                          or 3 (driver); raster pages scaled by the printer need 3 or more\n"
                 "  --color | --mono        colour (default) or monochrome\n"
                 "  --inks 4|6              ink set (default 6)\n"
                 "  --raster | --vector     raster output through the colour library (default)\n"
                 "                          or HXL vector output\n"
                 "  --rotate-180            print every page turned by 180 degrees\n"
                 "  --document FILE         print FILE (EMF, PDF, or PostScript made PDF by\n"
                 "                          Ghostscript) instead of the sample document, each page\n"
                 "                          scaled to the printable area\n"
                 "  --sheet                 open the document sheet of the printer interface on the\n"
                 "                          display over these settings and print with what it returns\n"
                 "  --sheet-pictures DIR    the same without a display: each page of the sheet as a\n"
                 "                          PNG in DIR, then OK\n");
}

bool ParseInt(const char* s, long lo, long hi, long& v)
{
    char* end = nullptr;
    v = std::strtol(s, &end, 10);
    return end && *end == 0 && end != s && v >= lo && v <= hi;
}

// Raster pages that the printer scales are sent at 100/zoom times their size, in at most 255
// numbered bands: below 3 % not even the smallest usual page fits.
bool TooManyBands(const Options& o) { return o.raster && o.zoom && o.zoom < 3 && o.zoomMethod == 2; }

// Returns 0 when the options are good, 2 (with a message) when not, 1 for --help.
int Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long n = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 1;
        } else if (a == "--out") {
            const char* v = value();
            if (!v || !*v) return std::fprintf(stderr, "hxtsample: --out needs a file name\n"), 2;
            o.out = v;
        } else if (a == "--encoding") {
            const char* v = value();
            if (!v || (std::strcmp(v, "text") && std::strcmp(v, "binary")))
                return std::fprintf(stderr, "hxtsample: --encoding is text or binary\n"), 2;
            o.binary = std::strcmp(v, "binary") == 0;
        } else if (a == "--paper") {
            const char* v = value();
            bool found = false;
            for (const PaperName& p : kPapers)
                if (v && std::strcmp(v, p.name) == 0) o.paper = p.id, found = true;
            if (!found && v && ParseInt(v, 1, 32767, n)) o.paper = SHORT(n), found = true;
            if (!found) return std::fprintf(stderr, "hxtsample: unknown paper '%s'\n", v ? v : ""), 2;
        } else if (a == "--orientation") {
            const char* v = value();
            if (!v || (std::strcmp(v, "portrait") && std::strcmp(v, "landscape")))
                return std::fprintf(stderr, "hxtsample: --orientation is portrait or landscape\n"), 2;
            o.orientation = std::strcmp(v, "landscape") == 0 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        } else if (a == "--copies") {
            const char* v = value();
            if (!v || !ParseInt(v, 1, 9999, n)) return std::fprintf(stderr, "hxtsample: --copies is 1 to 9999\n"), 2;
            o.copies = SHORT(n);
        } else if (a == "--zoom") {
            const char* v = value();
            if (!v || !ParseInt(v, 1, 1000, n)) return std::fprintf(stderr, "hxtsample: --zoom is 1 to 1000\n"), 2;
            o.zoom = int(n);
        } else if (a == "--zoom-method") {
            const char* v = value();
            if (!v || !ParseInt(v, 1, 3, n)) return std::fprintf(stderr, "hxtsample: --zoom-method is 1, 2 or 3\n"), 2;
            o.zoomMethod = WORD(n);
        } else if (a == "--color" || a == "--colour") {
            o.mono = false;
        } else if (a == "--mono") {
            o.mono = true;
        } else if (a == "--inks") {
            const char* v = value();
            if (!v || !ParseInt(v, 4, 6, n) || n == 5) return std::fprintf(stderr, "hxtsample: --inks is 4 or 6\n"), 2;
            o.inks = WORD(n);
        } else if (a == "--raster") {
            o.raster = true;
        } else if (a == "--vector") {
            o.raster = false;
        } else if (a == "--rotate-180") {
            o.rotate180 = true;
        } else if (a == "--sheet") {
            o.sheet = true;
        } else if (a == "--sheet-pictures") {
            const char* v = value();
            if (!v || !*v) return std::fprintf(stderr, "hxtsample: --sheet-pictures needs a folder\n"), 2;
            o.sheet = true;
            o.sheetPictures = v;
        } else if (a == "--document") {
            const char* v = value();
            if (!v || !*v) return std::fprintf(stderr, "hxtsample: --document needs a file name\n"), 2;
            o.document = v;
        } else {
            std::fprintf(stderr, "hxtsample: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (const std::string bad = PaperProblem(o.paper, o.sheet); !bad.empty()) {
        std::string ids;
        for (SHORT id : kTablePapers) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        std::fprintf(stderr, "hxtsample: %s (its papers: %s; user papers %d to %d with --sheet)\n", bad.c_str(),
                     ids.c_str(), int(kFirstSlotPaper), int(kLastSlotPaper));
        return 2;
    }
    if (TooManyBands(o)) {
        std::fprintf(stderr, "hxtsample: --zoom %d in raster mode with the printer scaling makes the page taller "
                             "than its raster bands can number; use --zoom-method 1, --zoom-method 3 or --vector\n",
                     o.zoom);
        return 2;
    }
    return 0;
}

DRIVERDEVMODE DevmodeOf(const Options& o)
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, kPrinterName);
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES | DM_COLOR;
    dm.dmPublic.dmPaperSize = o.paper;
    dm.dmPublic.dmOrientation = o.orientation;
    dm.dmPublic.dmCopies = o.copies;
    dm.dmPublic.dmColor = o.mono ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
    dm.palette.binaryHxl = o.binary ? 1 : 0;
    dm.palette.rasterMode = o.raster ? 2 : 1;
    dm.main.rotate180 = o.rotate180 ? 2 : 1;
    if (o.zoom) {
        dm.palette.zoomOn = 2;
        dm.palette.zoomPercent = WORD(o.zoom);
        dm.palette.zoomMethod = o.zoomMethod;
    }
    // The settings of a photo preset.
    AUTOPALETTEITEM& ap = dm.palette.palette;
    ap.halftoneMode = 257, ap.mediaType = 257, ap.matching = 1, ap.inputSource = 1, ap.gamma = 18;
    ap.jpegQuality = 70, ap.printSpeed = 100, ap.colorMode = o.mono ? 1 : 2, ap.imageEffectOn = 1;
    ap.imageEffect = 1, ap.monoColor = 4, ap.inkSet = o.inks, ap.headShadingAdjust = 2;
    return dm;
}

// Where the build put the images: HXT_BIN, else this program's own folder.
void FindImages()
{
    if (getenv("HXT_BIN")) return;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) setenv("HXT_BIN", self.parent_path().c_str(), 1);
}

// A private sandbox root for the run unless HXT_ROOT names one; error says why none could be
// made, and then nothing is written.
struct Sandbox {
    std::unique_ptr<RunFolder> folder;
    std::string error;
    Sandbox()
    {
        const char* root = getenv("HXT_ROOT");
        if (root && *root) return;
        folder = std::make_unique<RunFolder>("hxtsample");
        if (folder->path().empty()) {
            error = folder->error() + (folder->error().rfind("no temporary folder", 0) == 0
                                           ? "; set TMPDIR to an existing folder, or HXT_ROOT to a sandbox folder"
                                           : "; set TMPDIR to a writable folder, or HXT_ROOT to a sandbox folder");
            return;
        }
        hxt::sandbox::SetRoot(folder->path());
    }
};

// Why a job cannot go to path (a folder, a device, the document printed), or empty.
std::string CheckOutput(const std::string& path, const std::string& document)
{
    std::error_code ec;
    // Through a symbolic or a hard link too: the job would replace the document it is made of.
    if (!document.empty() && fs::equivalent(path, document, ec) && !ec)
        return "'" + document + "' and '" + path + "' are the same file; the document is unchanged (give --out "
               "another file)";
    const fs::file_status st = fs::status(path, ec);
    if (fs::is_directory(st)) return path + " is a folder; give --out a file name";
    if (fs::exists(st) && !fs::is_regular_file(st)) return path + " is not a regular file; give --out a file name";
    // The job replaces the file by a rename, which its folder allows; a file the user may not
    // write is refused as cp refuses it.
    if (fs::exists(st) && access(path.c_str(), W_OK) != 0)
        return "cannot write " + path + ": " + std::strerror(errno) + "; the file is unchanged (give --out another file)";
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder) && !fs::create_directories(folder, ec) && ec)
        return "cannot make the folder " + folder.string() + ": " + ec.message();
    return {};
}

bool WriteAll(int fd, const BYTE* p, size_t n)
{
    while (n) {
        const ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k, n -= size_t(k);
    }
    return true;
}

// Writes the job read through the job handle `job` to a new file beside the destination and
// renames it into place, so that a failed write leaves what was there before: the bytes go
// from the spooler to the file a piece at a time, never held whole. An empty result: written
// (`written` bytes); else why not. A run interrupted before the rename writes nothing
// ("interrupted").
std::string WriteJob(const std::string& path, const std::string& document, HANDLE job, size_t* written)
{
    *written = 0;
    const std::string bad = CheckOutput(path, document);
    if (!bad.empty()) return bad;
    const fs::path out = path;
    const fs::path folder = out.parent_path();
    std::string temp = (folder / ("." + out.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return "cannot write in " + (folder.empty() ? std::string(".") : folder.string()) + ": " + std::strerror(errno);
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    bool read = true;
    BYTE chunk[65536];
    DWORD got = 0;
    // An interrupt stops the copy at the next piece: a job of hundreds of megabytes is not
    // copied to its end only to be removed.
    while (ok && !Interrupted() && (read = ReadPrinter(job, chunk, sizeof chunk, &got)) && got)
        ok = WriteAll(fd, chunk, got), *written += got;
    ok = ok && read && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && Interrupted()) {
        unlink(temp.c_str());
        return "interrupted";
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (ok) return {};
    unlink(temp.c_str());
    if (!read) return "no job was printed";
    return "cannot write " + path + ": " + std::strerror(err) + "; the file is unchanged";
}

// What a failure code of the spooler or the driver means and what to change; the code itself
// follows.
std::string FailureText(DWORD error)
{
    std::string why;
    switch (error) {
    case ERROR_WRITE_FAULT:
    case ERROR_DISK_FULL:
        why = "the spooler could not store the job in " + hxt::sandbox::Root() +
              " (its disk is full or a file size limit was reached); free space there, or set HXT_ROOT to a "
              "sandbox folder on a disk with room";
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: why = "not enough memory for the page; use a smaller --zoom or --vector"; break;
    case ERROR_INVALID_PARAMETER: why = "the driver refused one of the page's drawing calls"; break;
    default: why = "the driver or the spooler failed"; break;
    }
    return why + " (error " + std::to_string(error) + ")";
}

std::string PageFailure(size_t page, DWORD error) { return "page " + std::to_string(page) + " failed: " + FailureText(error); }

std::string StartFailure(DWORD error) { return "the document could not be started: " + FailureText(error); }

// A device mode the driver could not be enabled with: for want of memory, said as such.
std::string EnableFailure(DWORD error)
{
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY)
        return "the driver could not be enabled: " + FailureText(error);
    return "the driver refused the device mode (error " + std::to_string(error) + ")";
}

// A first page that failed while printing with a stored form: why the form was refused.
void SayFormProblem(const DRIVERDEVMODE& dm)
{
    const std::string why = FormProblem(kPrinterName, dm);
    if (!why.empty()) std::fprintf(stderr, "hxtsample: %s\n", why.c_str());
}

// Plays an EMF page onto dc between StartPage and its drawing; false (rc 1) when the page
// could not be started or is no metafile, rc 3 when it played only in part.
bool PlayEmfPage(HDC dc, const DocumentPage& page, size_t i, int width, int height, int* rc)
{
    HENHMETAFILE emf = SetEnhMetaFileBits(UINT(page.emf.size()), page.emf.data());
    if (!emf) {
        std::fprintf(stderr, "hxtsample: page %zu is not a metafile that can be played: %s\n", i + 1,
                     hxt::test::LastMetafileReport().problem.c_str());
        *rc = 1;
        return false;
    }
    if (StartPage(dc) <= 0) {
        std::fprintf(stderr, "hxtsample: page %zu could not be started\n", i + 1);
        DeleteEnhMetaFile(emf);
        *rc = 1;
        return false;
    }
    const FitRect f = FitPage(page, width, height);
    const RECT area{f.left, f.top, f.right, f.bottom};
    const BOOL whole = PlayEnhMetaFile(dc, emf, &area);
    const hxt::test::MetafileReport report = hxt::test::LastMetafileReport();
    DeleteEnhMetaFile(emf);
    if (!whole) {
        std::fprintf(stderr, "hxtsample: page %zu played in part (%u of %u records): %s\n", i + 1,
                     unsigned(report.played), unsigned(report.records), report.problem.c_str());
        *rc = 3;
    }
    if (!report.note.empty())
        std::fprintf(stderr, "hxtsample: page %zu: %s\n", i + 1, report.note.c_str());
    if (report.unknown) {
        std::string types;
        for (const auto& [type, count] : report.unknownTypes)
            types += (types.empty() ? "" : ", ") + std::to_string(type) + (count > 1 ? " x" + std::to_string(count) : "");
        std::fprintf(stderr, "hxtsample: page %zu: passed over %u records of types playback does not know (%s)\n",
                     i + 1, unsigned(report.unknown), types.c_str());
    }
    return true;
}

// Plays the document's pages onto a printer context of the sample printer. 0 when every page
// played whole; 1 when the job could not be made; 3 when a page played only in part (the job
// holds what could be played). Messages go to stderr.
int PrintDocument(const Options& o, const DRIVERDEVMODE& dm, size_t* printed, DWORD* jobId)
{
    Document doc;
    std::string error;
    if (!LoadDocument(o.document, &doc, &error)) {
        if (!Interrupted()) std::fprintf(stderr, "hxtsample: %s\n", error.c_str());
        return 1;
    }
    std::vector<DocumentPage>& pages = doc.pages;
    HDC dc = CreateDCW(u"WINSPOOL", kPrinterName, nullptr, &dm);
    if (!dc) return std::fprintf(stderr, "hxtsample: %s\n", EnableFailure(GetLastError()).c_str()), 1;
    const std::u16string name = u"HXT document";
    DOCINFOW info{sizeof info, name.c_str(), nullptr, nullptr, 0};
    int rc = 0;
    const int started = StartDocW(dc, &info);
    if (started <= 0) {
        std::fprintf(stderr, "hxtsample: %s\n", StartFailure(GetLastError()).c_str());
        DeleteDC(dc);
        return 1;
    }
    *jobId = DWORD(started);
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    for (size_t i = 0; i < pages.size() && rc != 1; ++i) {
        if (Interrupted()) {
            rc = 1;
            break;
        }
        if (pages[i].emf.empty()) {
            // A page that cannot be read whole is not printed as if it were: the job is given up.
            if (StartPage(dc) <= 0) {
                std::fprintf(stderr, "hxtsample: page %zu could not be started\n", i + 1);
                rc = 1;
                break;
            }
            const FitRect f = FitPage(pages[i], width, height);
            std::string damage;
            bool noMemory = false;
            if (!DrawDocumentPage(doc, i, dc, RECT{f.left, f.top, f.right, f.bottom}, &damage, &noMemory)) {
                if (noMemory)
                    std::fprintf(stderr,
                                 "hxtsample: not enough memory to draw page %zu of %s; use a smaller --zoom or "
                                 "--vector; nothing printed\n",
                                 i + 1, o.document.c_str());
                else
                    std::fprintf(stderr, "hxtsample: page %zu of %s is damaged (%s); nothing printed\n", i + 1,
                                 o.document.c_str(), damage.c_str());
                rc = 1;
                break;
            }
        } else if (!PlayEmfPage(dc, pages[i], i, width, height, &rc)) {
            break;
        }
        if (EndPage(dc) <= 0) {
            std::fprintf(stderr, "hxtsample: %s\n", PageFailure(i + 1, GetLastError()).c_str());
            if (i == 0) SayFormProblem(dm);
            rc = 1;
        } else {
            ++*printed;
        }
    }
    if (rc != 1) {
        const std::string notes = DocumentNotes(doc);
        if (!notes.empty())
            std::fprintf(stderr, "hxtsample: %s: %s (nothing of its drawing is lost; every page printed whole)\n",
                         o.document.c_str(), notes.c_str());
    }
    if (rc == 1) AbortDoc(dc);
    else if (EndDoc(dc) <= 0) rc = 1;
    DeleteDC(dc);
    return rc;
}

// A handle that reads the job this run submitted from the spooler once it has printed (another
// run in the same sandbox has jobs of its own), or null.
HANDLE OpenPrintedJob(DWORD id)
{
    if (!id) return nullptr;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(kPrinterName, &printer, nullptr)) return nullptr;
    DWORD need = 0;
    GetJobW(printer, id, 1, nullptr, 0, &need);
    std::vector<BYTE> info(std::max<DWORD>(need, sizeof(JOB_INFO_1W)));
    const bool found = need && GetJobW(printer, id, 1, info.data(), DWORD(info.size()), &need);
    ClosePrinter(printer);
    if (!found || reinterpret_cast<const JOB_INFO_1W*>(info.data())->Status != JOB_STATUS_PRINTED) return nullptr;
    const std::u16string jobName = std::u16string(kPrinterName) + u",Job " + hxt::Utf8ToUtf16(std::to_string(id));
    HANDLE job = nullptr;
    return OpenPrinterW(jobName.c_str(), &job, nullptr) ? job : nullptr;
}

// The printed job written to `path`; an empty result, or why not.
std::string SaveJob(DWORD id, const std::string& path, const std::string& document, size_t* written)
{
    HANDLE job = OpenPrintedJob(id);
    if (!job) return "no job was printed";
    const std::string why = WriteJob(path, document, job, written);
    ClosePrinter(job);
    return why;
}

int Print(const Options& o)
{
    const std::string bad = CheckOutput(o.out, o.document);
    if (!bad.empty()) return std::fprintf(stderr, "hxtsample: %s\n", bad.c_str()), 1;
    // What runs killed before their end left in TMPDIR goes first.
    SweepLeftovers("hxtsample");
    SweepLeftovers("hxtdoc");
    Sandbox sandbox;
    if (!sandbox.error.empty()) return std::fprintf(stderr, "hxtsample: %s\n", sandbox.error.c_str()), 1;
    // A sandbox whose registry file is damaged holds no printer anyone can use: say so.
    const std::string damage = hxt::test::RegistryDamage();
    if (!damage.empty())
        return std::fprintf(stderr, "hxtsample: the sandbox's registry file %s; repair or remove it, or set HXT_ROOT "
                                    "to another sandbox folder\n", damage.c_str()), 1;
    FindImages();
    DRIVERDEVMODE dm = DevmodeOf(o);
    std::u16string name = kPrinterName, port = u"FILE:", driverName = u"hxtdrv";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driverName.data();
    // A sandbox used before, or by another run at the same time, holds the printer already.
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    DWORD setUp = printer ? 0 : GetLastError();
    if (!printer && setUp == ERROR_PRINTER_ALREADY_EXISTS) {
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterW(kPrinterName, &printer, &all)) printer = nullptr, setUp = GetLastError();
    }
    if (!printer)
        return std::fprintf(stderr, "hxtsample: cannot set up the printer in the sandbox folder %s (error %u); check "
                                    "that it is writable and its disk has room\n",
                            hxt::sandbox::Root().c_str(), unsigned(setUp)), 1;

    if (o.sheet) {
        const int chosen = EditWithSheet(printer, name, &dm, o.sheetPictures);
        if (chosen == 4) std::printf("hxtsample: the sheet was cancelled; nothing printed\n");
        if (chosen) {
            ClosePrinter(printer);
            return chosen == 4 ? 0 : 1;
        }
    }
    int rc = 1;
    size_t printed = 0;
    DWORD jobId = 0;
    if (!o.document.empty()) {
        ClosePrinter(printer);
        DWORD jobId = 0;
        rc = PrintDocument(o, dm, &printed, &jobId);
        if (rc == 1 || Interrupted()) return 1;
        size_t written = 0;
        const std::string why = SaveJob(jobId, o.out, o.document, &written);
        if (Interrupted() && !why.empty()) return 1;
        if (!why.empty()) return std::fprintf(stderr, "hxtsample: %s\n", why.c_str()), 1;
        std::printf("hxtsample: %zu pages, %zu bytes written to %s%s\n", printed, written, o.out.c_str(),
                    rc ? " (some pages only in part)" : "");
        return rc;
    }
    gh::Driver* driver = gh::LoadDriver();
    gh::Device* device = driver ? gh::EnableDevice(driver, printer, kPrinterName, &dm, sizeof dm) : nullptr;
    if (!driver) {
        const char* bin = getenv("HXT_BIN");
        std::fprintf(stderr, "hxtsample: cannot load the driver image from %s; set HXT_BIN to the build's bin folder\n",
                     bin ? bin : "this program's folder");
    } else if (!device || !gh::EnableSurface(device)) {
        std::fprintf(stderr, "hxtsample: %s\n", EnableFailure(GetLastError()).c_str());
    } else if (!gh::StartDocument(device, printer, u"HXT sample document")) {
        std::fprintf(stderr, "hxtsample: %s\n", StartFailure(GetLastError()).c_str());
    } else {
        jobId = device->job;
        const std::vector<gh::Page> pages = SampleDocument(device->caps.ulHorzRes, device->caps.ulVertRes);
        bool ok = true;
        for (size_t i = 0; ok && i < pages.size(); ++i) {
            if (Interrupted()) {
                ok = false;
                break;
            }
            ok = gh::PrintPage(device, pages[i]);
            if (!ok) {
                const DWORD error = GetLastError();
                std::fprintf(stderr, "hxtsample: %s\n", PageFailure(i + 1, error).c_str());
                if (i == 0) SayFormProblem(dm);
                if (error == ERROR_NOT_SUPPORTED && o.raster && o.zoom && o.zoomMethod == 2)
                    std::fprintf(stderr, "hxtsample: at --zoom %d this paper needs more raster bands than a page can "
                                         "number; use a larger zoom, --zoom-method 1, --zoom-method 3 or --vector\n",
                                 o.zoom);
                if (error == ERROR_NOT_SUPPORTED && o.raster && o.zoom && o.zoomMethod == 1)
                    std::fprintf(stderr, "hxtsample: at --zoom %d the page is drawn in bands too thin for the sheet's "
                                         "numbered raster bands; use a smaller zoom, --zoom-method 2, "
                                         "--zoom-method 3 or --vector\n",
                                 o.zoom);
            }
        }
        if (!ok) gh::AbortDocument(device);
        if (gh::EndDocument(device, printer) && ok) rc = 0;
    }
    if (device) gh::DisableDevice(device);
    gh::UnloadDriver(driver);
    ClosePrinter(printer);
    if (rc || Interrupted()) return 1;

    size_t written = 0;
    const std::string why = SaveJob(jobId, o.out, o.document, &written);
    if (Interrupted() && !why.empty()) return 1;
    if (!why.empty()) return std::fprintf(stderr, "hxtsample: %s\n", why.c_str()), 1;
    std::printf("hxtsample: %zu pages, %zu bytes written to %s\n", SampleDocument(1, 1).size(), written,
                o.out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    const int parsed = Parse(argc, argv, o);
    if (parsed) return parsed == 1 ? 0 : 2;
    // Interrupted, the run ends its converters, gives up the job and removes its folders
    // before it ends by the signal.
    CatchInterrupts();
    const int rc = Print(o);
    // A signal that comes once the job is written in place stops nothing: the run is done and
    // says so. (1 is the only status of a run that wrote no job.)
    if (rc != 1) return rc;
    if (Interrupted()) std::fprintf(stderr, "hxtsample: interrupted; nothing written\n");
    EndIfInterrupted();
    return rc;
}
