#include "sheet.h"

#include <cstdio>
#include <filesystem>

#include "user_control.h"
#include "win/module.h"
#include "win/spool.h"
#include "win/user.h"
#include "win/winddiui.h"

namespace {

namespace ut = hxt::user::test;
using DocumentPropertiesFn = LONG (*)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);

constexpr int kSheetPages = 2;

// The scripted user that takes each page's picture and presses OK.
void TakePictures(const std::string& folder)
{
    for (int page = 0; page < kSheetPages; ++page)
        ut::Do([folder, page] {
            ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), page);
            const std::string path = folder + "/document-sheet-" + std::to_string(page + 1) + ".png";
            if (ut::SavePicture(ut::ActiveDialog(), path))
                std::printf("hxtsample: %s\n", path.c_str());
            else
                std::fprintf(stderr, "hxtsample: cannot write %s\n", path.c_str());
        });
    ut::PressLater(IDOK);
}

}  // namespace

int EditWithSheet(HANDLE printer, const std::u16string& printerName, DRIVERDEVMODE* dm, const std::string& pictures)
{
    HMODULE ui = LoadLibraryW(u"hxtui.dll");
    auto properties = ui ? hxt::module::ProcAs<DocumentPropertiesFn>(GetProcAddress(ui, "DrvDocumentProperties")) : nullptr;
    if (!properties) {
        std::fprintf(stderr, "hxtsample: cannot load the printer interface (libhxtui.so) from the build's bin folder\n");
        if (ui) FreeLibrary(ui);
        return 1;
    }
    if (!pictures.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(pictures, ec);
        TakePictures(pictures);
    } else if (!hxt::user::ShowOnDisplay(true)) {
        std::fprintf(stderr, "hxtsample: --sheet needs a display ($DISPLAY); without one give --sheet-pictures DIR\n");
        FreeLibrary(ui);
        return 1;
    }
    DRIVERDEVMODE out = *dm;
    std::u16string name = printerName;
    const LONG r = properties(nullptr, printer, name.data(), &out.dmPublic, &dm->dmPublic, DM_PROMPT | DM_COPY);
    FreeLibrary(ui);
    if (r == IDOK) {
        *dm = out;
        return 0;
    }
    if (r == IDCANCEL) return 4;
    std::fprintf(stderr, "hxtsample: the document sheet could not be shown (%d)\n", int(r));
    return 1;
}
