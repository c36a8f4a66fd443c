// hxtui's entry point.

#include "module_state.h"
#include "win/module.h"

// Sets up module state on process attach and tears it down on detach.
extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) AttachModule(reinterpret_cast<HMODULE>(instance));
    if (reason == DLL_PROCESS_DETACH) DetachModule();
    return TRUE;
}
