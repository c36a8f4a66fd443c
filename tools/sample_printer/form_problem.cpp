/*
 * Explains, in words a user reads, why the driver would refuse the stored form a job prints with.
 * FormProblem rebuilds the driver's working device mode and form settings for the job, checks that
 * the form file exists, opens it through the form module's exports, and compares the settings
 * stored in it with the job's. It returns at the first check that fails. Differences turns two
 * settings records into text, with Dots, Colours and Unit formatting single values.
 */
#include "form_problem.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "render/form/formclient.h"
#include "render/setup/papertable.h"
#include "win/codepage.h"
#include "win/module.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

std::string Dots(int w, int h) { return std::to_string(w) + " x " + std::to_string(h) + " dots"; }

// 1 is monochrome, else the ink set: 4 inks or six.
std::string Colours(int c) { return c == 1 ? "monochrome" : c == 4 ? "4 inks" : "6 inks"; }

std::string Unit(int u) { return u == 1 ? "1/100 inch" : "0.1 mm"; }

// Each setting the two records disagree on, as "what: form's value (this job: job's value)".
std::string Differences(const FORMINFO1& form, const FORMINFO1& job)
{
    std::vector<std::string> said;
    // Adds an entry only when the setting differs: form wColors 1 against job 4 gives "colour
    // monochrome (this job: 4 inks)".
    auto differ = [&](bool same, const std::string& what, const std::string& formValue, const std::string& jobValue) {
        if (!same) said.push_back(what + " " + formValue + " (this job: " + jobValue + ")");
    };
    differ(form.wColors == job.wColors, "colour", Colours(form.wColors), Colours(job.wColors));
    differ(form.wResolution == job.wResolution, "resolution", std::to_string(form.wResolution) + " dpi",
           std::to_string(job.wResolution) + " dpi");
    // Width and height are compared as one setting, so a difference in either reports both.
    differ(form.wPageWidth == job.wPageWidth && form.wPageHeight == job.wPageHeight, "paper size",
           Dots(form.wPageWidth, form.wPageHeight), Dots(job.wPageWidth, job.wPageHeight));
    differ(form.wPrintableWidth == job.wPrintableWidth && form.wPrintableHeight == job.wPrintableHeight,
           "printable area", Dots(form.wPrintableWidth, form.wPrintableHeight),
           Dots(job.wPrintableWidth, job.wPrintableHeight));
    differ(form.wLeft == job.wLeft && form.wTop == job.wTop, "margins (left, top)",
           std::to_string(form.wLeft) + ", " + std::to_string(form.wTop) + " dots",
           std::to_string(job.wLeft) + ", " + std::to_string(job.wTop) + " dots");
    differ(form.wSheetType == job.wSheetType, "sheet type", std::to_string(form.wSheetType),
           std::to_string(job.wSheetType));
    differ(form.wGapDots == job.wGapDots, "label gap", std::to_string(form.wGapDots) + " dots",
           std::to_string(job.wGapDots) + " dots");
    differ(form.wBlankDots == job.wBlankDots, "blank", std::to_string(form.wBlankDots) + " dots",
           std::to_string(job.wBlankDots) + " dots");
    differ(form.wUnit == job.wUnit, "paper unit", Unit(form.wUnit), Unit(job.wUnit));
    std::string text;
    // Entries are joined with "; "; the text is empty when every setting agrees, which FormProblem
    // takes as a match.
    for (const std::string& s : said) text += (text.empty() ? "" : "; ") + s;
    return text;
}

template <typename F>
F Entry(HMODULE m, const char* name)
{
    return hxt::module::ProcAs<F>(GetProcAddress(m, name));
}

}  // namespace

std::string FormProblem(const char16_t* printerName, const DRIVERDEVMODE& dm)
{
    // Only overlay mode 2 prints with a form; any other mode has nothing to check.
    if (dm.main.overlayMode != 2)
        return {};
    // The buffer is one byte longer than the field and zeroed, so a name that fills the whole
    // field still ends in a terminator.
    char name[sizeof dm.main.overlayFormName + 1] = {};
    std::memcpy(name, dm.main.overlayFormName, sizeof dm.main.overlayFormName);
    // The driver's own view of the job: its working device mode (the job's over the printer's),
    // its paper table, the form file it opens and the settings it compares.
    PDEV pdev{};
    HANDLE printer = nullptr;
    // A printer that cannot be opened leaves the handle null; the driver calls below still run
    // with it, and it is closed only when it was opened.
    if (!OpenPrinterW(printerName, &printer, nullptr)) printer = nullptr;
    pdev.printer = printer;
    // The registry's device mode comes first, then the job's is laid over it. Only a memory
    // failure stops the check.
    if (SetBaseDevModeFromReg(&pdev.devmode, printerName, FALSE, printer) == kDevModeNoMemory ||
        ValidateSetDevMode(&pdev.devmode, &dm.dmPublic, sizeof dm) == kDevModeNoMemory) {
        if (printer) ClosePrinter(printer);
        return "not enough memory to read the form";
    }
    ModifyDevMode(&pdev.devmode);
    InitCustomDefault(printer);
    const std::u16string path = FormFilePath(&pdev, name);
    FORMINFO1 job{};
    FORMINFO2 unused{};
    InitFormInfo(&pdev, &job, &unused);
    // The paper table is released and the printer closed before any result is reported, so no
    // later return leaves them open.
    ReleasePaperTable();
    if (printer) ClosePrinter(printer);
    if (path.empty())
        return std::string("the form name \"") + name + "\" is not a plain .olf name in the forms folder";
    const std::string dosPath = hxt::Utf16ToUtf8(path);
    std::error_code ec;
    // The path is checked as the sandbox maps it; an error from the file system counts as missing.
    if (!std::filesystem::exists(hxt::sandbox::MapPath(dosPath), ec))
        return "the form " + dosPath + " does not exist; record it first";
    HMODULE kernel = LoadLibraryA("ovlformk.dll");
    auto open = Entry<PFN_Form_Open>(kernel, "Form_Open");
    auto getInfo1 = Entry<PFN_Form_GetInfo1>(kernel, "Form_GetInfo1");
    auto close = Entry<PFN_Form_Close>(kernel, "Form_Close");
    auto read = Entry<PFN_Form_Read>(kernel, "Form_Read");
    // A form is opened only when all four entries resolved; otherwise form stays null and nothing
    // below calls into it.
    HFORM form = open && getInfo1 && close && read ? open(path.c_str()) : nullptr;
    FORMINFO1 stored{};
    // The record counts as read only when the entry returns exactly its size.
    const LONG got = form ? getInfo1(form, &stored, sizeof stored) : 0;
    const int data = form ? CheckFormData(read, form) : kFormDataUnreadable;
    if (form) close(form);
    if (kernel) FreeLibrary(kernel);
    // Reports come in this order: module, readability, settings, then data. A form made for other
    // settings is reported that way even when its data is also damaged.
    if (!kernel) return "the form module ovlformk could not be loaded to read the form " + dosPath;
    if (!form || got != LONG(sizeof stored)) return "the form " + dosPath + " cannot be read as a form";
    const std::string differ = Differences(stored, job);
    if (!differ.empty()) return "the form " + dosPath + " was made for other settings: " + differ;
    if (data != kFormDataWhole) return "the form " + dosPath + " is damaged: " + FormDataProblemText(data);
    return {};
}
