// Binding of the kernel colour library, and the lock that keeps its calls of different
// device records from interleaving (its work buffers are process-wide).
#pragma once

#include "pdev.h"

// Loads "vayo3k.DLL" from the driver's own folder, looks up its entry points and calls
// Vayo3Init on the record's tagCMMInfo. FALSE (nothing left loaded) on any failure.
BOOL BindColorLibrary(PDEV* pdev, HDEV hdev);
// Calls Vayo3Close when the image has it and Vayo3Init ran, then unloads the image.
void ReleaseColorLibrary(PDEV* pdev, bool initCalled = true);

void LockColorLibrary();
void UnlockColorLibrary();
