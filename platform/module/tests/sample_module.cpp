// A module exporting two functions, an ordinal table, two resources and a DllMain.
#include "win/module.h"

extern "C" {

// DllMain counts into these, and the tests read them through GetProcAddress, so they stay exported
// with C names.
int g_attachCount = 0;
int g_detachCount = 0;

LONG SampleAdd(LONG a, LONG b) { return a + b; }
LONG SampleTwice(LONG a) { return 2 * a; }

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        ++g_attachCount;
    else if (reason == DLL_PROCESS_DETACH)
        ++g_detachCount;
    return TRUE;
}

static const BYTE kBlob[] = {1, 2, 3, 4, 5};
static const char kText[] = "sample";

extern const HXT_ORDINAL hxt_ordinal_table[] = {{1, "SampleAdd"}, {7, "SampleTwice"}, {0, nullptr}};
// The entry with a null type ends the lookup. Both resources share id 101 under different types,
// and the text's size leaves out its NUL, giving 6.
extern const HXT_RESOURCE hxt_resource_table[] = {
    {"SAMPLEBLOB", 101, 1041, kBlob, sizeof kBlob},
    {"SAMPLETEXT", 101, 1041, kText, sizeof kText - 1},
    {nullptr, 0, 0, nullptr, 0},
};

}  // extern "C"
