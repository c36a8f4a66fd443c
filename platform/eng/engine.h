// Engine-side records shared by the eng services and gdihost.
#pragma once

#include <string>

#include "win/eng.h"

namespace hxt::eng {

// The engine's device: the driver file it was enabled from, and the driver's record.
struct Device {
    std::u16string driverPath;  // Windows path, as EngGetDriverName returns it
    DHPDEV dhpdev = nullptr;
    bool aborted = false;
};

HDEV CreateDevice(const std::u16string& driverPath);
Device* DeviceOf(HDEV hdev);  // nullptr for an unknown handle
void DestroyDevice(HDEV hdev);

// Host path of the shared library a Windows image path names; "" when there is none.
std::string ResolveImage(const std::u16string& windowsPath);

}  // namespace hxt::eng
