// compstui.dll: the common property sheet as a module of its own, for callers that load it by
// name. Its export, CommonPropertySheetUIW, is the platform's: the module's dependencies are
// searched for it.
#include "win/module.h"

extern "C" BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
