// The paper-data plug-in: found as the interface's base path followed by "d.dll".
#pragma once

#include <string>

#include "win/types.h"

// The plug-in's file name for a base path (the module's path without its extension).
std::u16string PluginFileName(const std::u16string& basePath);

// Copies the plug-in's papers, with an end row, to "PaperData". No plug-in, no export or no
// rows: PaperData is left as it was and the result is FALSE.
BOOL WritePaperDataFromPlugin(HANDLE printer, const std::u16string& basePath);
