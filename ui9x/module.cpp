// ui9x32's entry point: it keeps its module handle and has no other start-up work.
#include "module_state.h"
#include "win/module.h"

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        hxt::ui9x::SetModule(instance);
    return TRUE;
}
