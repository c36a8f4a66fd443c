// hxtui's entry point.

#include "win/module.h"

namespace {
HMODULE g_module = nullptr;
}

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) g_module = reinterpret_cast<HMODULE>(instance);
    return TRUE;
}
