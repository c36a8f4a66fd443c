/*
 * Copies the paper table of a plug-in DLL into the printer's data. The plug-in's GetPaperData
 * export is called twice: first with no buffer to learn its row count, then to fill a buffer of
 * that many rows. The filled rows, followed by an end row of id -1, go out as one PaperData value.
 */
#include "plugin.h"

#include <vector>

#include "papertables.h"
#include "printerstore.h"
#include "win/module.h"

std::u16string PluginFileName(const std::u16string& basePath) { return basePath + u"d.dll"; }

BOOL WritePaperDataFromPlugin(HANDLE printer, const std::u16string& basePath)
{
    HMODULE plugin = LoadLibraryW(PluginFileName(basePath).c_str());
    // Any handle value below 33, NULL included, counts as not loaded, and the function returns
    // without freeing anything.
    if (reinterpret_cast<ULONG_PTR>(plugin) < 33) return FALSE;
    auto fn = reinterpret_cast<GetPaperDataFn>(reinterpret_cast<void*>(GetProcAddress(plugin, "GetPaperData")));
    BOOL ok = FALSE;
    if (fn) {
        // With no buffer and the largest WORD as count, the answer is taken as the number of rows
        // the plug-in has.
        const WORD n = fn(nullptr, 0xFFFF);
        if (n > 0) {
            // One spare row beyond the end row: a fill past the count cannot overrun.
            std::vector<PAPERITEM> rows(size_t(n) + 2);
            const WORD filled = fn(rows.data(), n);
            // A fill of zero rows or of more rows than announced is refused. Example: n = 5 gives
            // a 7-row buffer; filled = 4 keeps rows 0 to 3 and puts the end row at 4.
            if (filled > 0 && filled <= n) {
                rows.resize(size_t(filled) + 1);
                rows[filled] = PAPERITEM{};
                rows[filled].id = -1;
                ok = WriteDataPair(printer, PDI_PAPERDATA, reinterpret_cast<const BYTE*>(rows.data()),
                                   DWORD(rows.size() * sizeof(PAPERITEM)))
                         ? TRUE
                         : FALSE;
            }
        }
    }
    // Reached on every path after a successful load, whether or not anything was written.
    FreeLibrary(plugin);
    return ok;
}
