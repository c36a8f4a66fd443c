// Test controls of the graphics engine: live object counts and the abort flag of a device.
#pragma once

#include <cstddef>

#include "win/eng.h"

namespace hxt::test {

size_t LiveSurfaces();
size_t LivePalettes();
size_t LoadedImages();
size_t LiveEngineDevices();

// What the driver asked of a surface: its hooks and whether it is a banding surface.
FLONG SurfaceHooks(HSURF surface);
bool IsBandingSurface(HSURF surface);

// Makes EngCheckAbort report TRUE for surfaces of this device.
void SetDeviceAborted(HDEV hdev, bool aborted);

}  // namespace hxt::test
