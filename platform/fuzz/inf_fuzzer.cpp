// The setup toolkit's INF files of any content: opened, each section that names itself put
// on the copy list, and the list costed.
#include <cstdint>
#include <string>

#include "fuzz_sandbox.h"
#include "win/setupkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsandbox::Put("C:\\SETUP\\FUZZ.INF", data, size);
    if (!FOpenInf("C:\\SETUP\\FUZZ.INF", FALSE, FALSE))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ResetCopyList();
    for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
        size_t end = text.find(']', at);
        if (end == std::string::npos)
            break;
        FAddSectionFilesToCopyList(text.substr(at + 1, end - at - 1).c_str(), "C:\\SETUP", "C:\\DEST");
    }
    LcbGetCopyListCost("", "", "");
    ResetCopyList();
    return 0;
}
