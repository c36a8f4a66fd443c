/*
 * Shows the printer interface's document sheet for a driver devmode and keeps what the user chose.
 * It installs the paper-data plug-in into the sandbox, loads the interface library and checks that
 * the sheet lists the chosen paper. Then either a scripted user saves a picture of each tab and
 * presses OK, or the sheet runs as a program on a display for a real user. The result is 0 on OK
 * (dm updated), 4 on cancel, and 1 for each failure, which is reported on stderr.
 */
#include "sheet.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "user_control.h"
#include "win/folders.h"
#include "win/module.h"
#include "win/sandbox.h"
#include "win/spool.h"
#include "win/user.h"
#include "win/winddiui.h"

namespace {

namespace ut = hxt::user::test;
using DocumentPropertiesFn = LONG (*)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
using DeviceCapabilitiesFn = DWORD (*)(HANDLE, LPWSTR, WORD, void*, DEVMODEW*);

// Whether the sheet lists the paper: the sheet shows (and returns the sizes of) its first paper
// for one it does not list.
bool SheetListsPaper(HMODULE ui, HANDLE printer, LPWSTR name, SHORT id)
{
    auto caps = hxt::module::ProcAs<DeviceCapabilitiesFn>(GetProcAddress(ui, "DrvDeviceCapabilities"));
    // With a null buffer the call gives the count of papers; zero or (DWORD)-1 means no list, and
    // the paper is then taken as not listed.
    const DWORD n = caps ? caps(printer, name, DC_PAPERS, nullptr, nullptr) : 0;
    if (n == 0 || n == DWORD(-1))
        return false;
    std::vector<WORD> ids(n);
    // The second call fills the list sized by the first.
    caps(printer, name, DC_PAPERS, ids.data(), nullptr);
    return std::find(ids.begin(), ids.end(), WORD(id)) != ids.end();
}

constexpr int kSheetPages = 2;

// The scripted user that takes each page's picture and presses OK; `failed` is set when a
// picture could not be written.
void TakePictures(const std::string& folder, bool* failed)
{
    for (int page = 0; page < kSheetPages; ++page)
        ut::Do([folder, page, failed] {
            ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), page);
            const std::string path = folder + "/document-sheet-" + std::to_string(page + 1) + ".png";
            // Cleared so that the message adds a reason only when saving set errno.
            errno = 0;
            if (ut::SavePicture(ut::ActiveDialog(), path)) {
                std::printf("hxtsample: %s\n", path.c_str());
            } else {
                std::fprintf(stderr, "hxtsample: cannot write %s%s%s\n", path.c_str(), errno ? ": " : "",
                             errno ? std::strerror(errno) : "");
                *failed = true;
            }
        });
    ut::PressLater(IDOK);
}

// Why pictures cannot be written in folder (made when missing), or empty.
std::string PictureFolderProblem(const std::string& folder)
{
    std::error_code ec;
    // A failure here is not reported by itself: the status call below overwrites ec, and the
    // folder's state decides, so an existing folder passes.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::file_status st = std::filesystem::status(folder, ec);
    if (std::filesystem::exists(st) && !std::filesystem::is_directory(st))
        return "--sheet-pictures " + folder + " is a file, not a folder; give a folder for the pictures";
    if (!std::filesystem::is_directory(st))
        return "--sheet-pictures " + folder + ": the folder cannot be made" + (ec ? ": " + ec.message() : std::string());
    // Writing files in the folder needs both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "--sheet-pictures " + folder + ": cannot write in the folder: " + std::strerror(errno);
    return {};
}

// The sample model's papers and presets come from the sample paper-data plug-in, installed where
// the interface looks for its plug-in: beside itself, under its name with "d" added.
bool InstallPlugin()
{
    char folder[260];
    const UINT n = GetSystemDirectoryA(folder, sizeof folder);
    char self[4096] = {};
    // readlink writes no terminating NUL; the zeroed buffer with one byte held back keeps the path
    // terminated.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // A length equal to or above the buffer's size means the system folder's name did not fit.
    if (n == 0 || n >= sizeof folder || length <= 0)
        return false;
    const std::filesystem::path from = std::filesystem::path(self).parent_path() / "libcustom.so";
    const std::filesystem::path to = hxt::sandbox::MapPath(std::string(folder, n) + "\\libhxtuid.so");
    std::error_code ec;
    std::filesystem::create_directories(to.parent_path(), ec);
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace

int EditWithSheet(HANDLE printer, const std::u16string& printerName, DRIVERDEVMODE* dm, const std::string& pictures)
{
    if (!InstallPlugin()) {
        std::fprintf(stderr, "hxtsample: cannot install the paper-data plug-in (libcustom.so) from the build's bin "
                             "folder into the sandbox\n");
        return 1;
    }
    HMODULE ui = LoadLibraryW(u"hxtui.dll");
    auto properties = ui ? hxt::module::ProcAs<DocumentPropertiesFn>(GetProcAddress(ui, "DrvDocumentProperties")) : nullptr;
    if (!properties) {
        std::fprintf(stderr, "hxtsample: cannot load the printer interface (libhxtui.so) from the build's bin folder\n");
        if (ui) FreeLibrary(ui);
        return 1;
    }
    std::u16string name = printerName;
    // The sheet would show and return the sizes of its first paper for an unlisted one, so the
    // result would no longer match dm.
    if (!SheetListsPaper(ui, printer, name.data(), dm->dmPublic.dmPaperSize)) {
        std::fprintf(stderr, "hxtsample: paper %d is not among the sample model's papers in the document sheet; "
                             "choose card, card-turned, envelope or another paper the sheet lists\n",
                     int(dm->dmPublic.dmPaperSize));
        FreeLibrary(ui);
        return 1;
    }
    bool unwritten = false;
    if (!pictures.empty()) {
        if (const std::string why = PictureFolderProblem(pictures); !why.empty()) {
            std::fprintf(stderr, "hxtsample: %s; nothing printed\n", why.c_str());
            FreeLibrary(ui);
            return 1;
        }
        TakePictures(pictures, &unwritten);
    } else if (!hxt::user::RunAsProgram("hxtsample", hxt::user::ProgramDisplay::Needed)) {
        std::fprintf(stderr, "hxtsample: --sheet needs a display ($DISPLAY); without one give --sheet-pictures DIR\n");
        FreeLibrary(ui);
        return 1;
    }
    // The driver's private part after dmPublic is copied from dm as it was; only dmPublic goes
    // through the sheet.
    DRIVERDEVMODE out = *dm;
    // DM_PROMPT shows the sheet and DM_COPY writes the result into out; dm's own dmPublic is the
    // input.
    const LONG r = properties(nullptr, printer, name.data(), &out.dmPublic, &dm->dmPublic, DM_PROMPT | DM_COPY);
    FreeLibrary(ui);
    // A picture that could not be written fails the run even when the sheet ended with OK.
    if (unwritten) {
        std::fprintf(stderr, "hxtsample: the sheet's pictures were not all written; nothing printed\n");
        return 1;
    }
    if (r == IDOK) {
        *dm = out;
        return 0;
    }
    if (r == IDCANCEL) return 4;
    std::fprintf(stderr, "hxtsample: the document sheet could not be shown (%d)\n", int(r));
    return 1;
}
