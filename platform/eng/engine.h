// Engine-side records shared by the eng services and gdihost.
#pragma once

#include <string>
#include <vector>

#include "win/eng.h"
#include "win/guard.h"

namespace hxt::eng {

using hxt::Guarded;

// The engine's device: the driver file it was enabled from, and the driver's record.
struct Device {
    std::u16string driverPath;  // Windows path, as EngGetDriverName returns it
    DHPDEV dhpdev = nullptr;
    bool aborted = false;
};

HDEV CreateDevice(const std::u16string& driverPath);
Device* DeviceOf(HDEV hdev);  // nullptr for an unknown handle
void DestroyDevice(HDEV hdev);

// The mode and entries of a palette the engine made; false for an unknown handle.
bool PaletteColors(HPALETTE palette, ULONG* mode, std::vector<ULONG>* colors);
// The hooks a surface was associated with; 0 for an unknown surface.
FLONG SurfaceHooks(HSURF surface);

// Bits per pixel of a BMF_* format; 0 for an unknown format.
ULONG BitsPerPixel(ULONG format);

// Host path of the shared library a Windows image path names; "" when there is none.
std::string ResolveImage(const std::u16string& windowsPath);

}  // namespace hxt::eng
