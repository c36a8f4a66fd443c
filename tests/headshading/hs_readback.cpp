// Reads a printer's HeadShadingData as the rendering driver's device set-up does and writes
// the record it keeps to standard output: "none" when it keeps none.
#include <cstdio>
#include <string>

#include "render/setup/printerdata_eng.h"
#include "win/codepage.h"
#include "win/spool.h"

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    std::u16string name = hxt::Utf8ToUtf16(argv[1]);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return 3;
    BYTE* data = GetHeadShadingData(printer);
    if (!data)
        std::fputs("none", stdout);
    else
        std::fwrite(data, 1, sizeof(HEADSHADINGDATA), stdout);
    if (data) EngFreeMem(data);
    ClosePrinter(printer);
    return 0;
}
