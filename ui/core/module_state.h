// What the interface sets up once per process: its module handle, its base path (its own
// Windows path without the extension) and the lock of the printer upgrade.
#pragma once

#include <string>

#include "win/kernel.h"
#include "win/types.h"

HMODULE UiModule();
const std::u16string& ModuleBasePath();
CRITICAL_SECTION* UpgradeLock();

// The path with the text after the last dot that follows the last backslash cut off,
// together with that dot; a path without such a dot stays whole.
std::u16string BasePathOf(const std::u16string& path);

// Process attach: keeps the module, pins it, takes its base path and builds the model tables.
void AttachModule(HMODULE module);
// Process detach: the lock and the model tables go.
void DetachModule();
