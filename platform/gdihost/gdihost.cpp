/*
 * Loads a driver image, takes its DDI function table from DrvEnableDriver and manages the life of
 * its devices and surfaces. Calls go in order: LoadDriver, then EnableDevice (DrvEnablePDEV
 * followed by DrvCompletePDEV), then EnableSurface. On the way back, DisableDevice disables any
 * surface, then the PDEV, then the engine device, before UnloadDriver releases the image. Every
 * entry point is found by searching the driver's table by DDI index, so an unexported function
 * comes back as nullptr and the caller either fails or skips that step.
 */
#include "win/gdihost.h"

#include <cstring>
#include <vector>

#include "engine.h"

namespace hxt::gdihost {
namespace {

template <typename F>
F Fn(const Device* d, ULONG index)
{
    return reinterpret_cast<F>(DriverFunction(d->driver, index));
}

}  // namespace

Driver* LoadDriver(const std::u16string& path, ULONG engineVersion)
{
    HANDLE image = EngLoadImage(const_cast<LPWSTR>(path.c_str()));
    if (!image)
        return nullptr;
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(EngFindImageProcAddress(image, const_cast<LPSTR>("DrvEnableDriver")));
    auto* d = new Driver;
    d->path = path;
    d->image = image;
    // On failure the image is unloaded and the partly built Driver deleted, so nothing half-made
    // is returned.
    if (!enable || !enable(engineVersion, sizeof(DRVENABLEDATA), &d->table)) {
        EngUnloadImage(image);
        delete d;
        return nullptr;
    }
    return d;
}

void UnloadDriver(Driver* driver)
{
    if (!driver)
        return;
    EngUnloadImage(driver->image);
    delete driver;
}

PFN DriverFunction(const Driver* driver, ULONG index)
{
    if (!driver)
        return nullptr;
    // Linear search of the table the driver filled; the first entry with a matching index wins.
    for (ULONG i = 0; i < driver->table.c; ++i)
        if (driver->table.pdrvfn[i].iFunc == index)
            return driver->table.pdrvfn[i].pfn;
    return nullptr;
}

Device* EnableDevice(Driver* driver, HANDLE printer, const std::u16string& deviceName, const void* devmode,
                     size_t size, const char16_t* logAddress)
{
    auto enable = reinterpret_cast<PFN_DrvEnablePDEV>(DriverFunction(driver, INDEX_DrvEnablePDEV));
    auto complete = reinterpret_cast<PFN_DrvCompletePDEV>(DriverFunction(driver, INDEX_DrvCompletePDEV));
    if (!enable || !complete) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The engine hands the driver a copy holding exactly the record's own bytes.
    std::vector<BYTE> dm;
    if (devmode) {
        const auto* d = static_cast<const DEVMODEW*>(devmode);
        // Only the record's own bytes, dmSize plus dmDriverExtra, are copied. With dmSize 220 and
        // dmDriverExtra 100, 320 bytes of a 400-byte buffer are copied, while a 300-byte buffer is
        // refused; a buffer too short to reach dmFields gives own 0 and is refused too.
        size_t own = size >= offsetof(DEVMODEW, dmFields) ? size_t(d->dmSize) + d->dmDriverExtra : 0;
        if (own == 0 || own > size || d->dmSize < offsetof(DEVMODEW, dmFields)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        dm.assign(static_cast<const BYTE*>(devmode), static_cast<const BYTE*>(devmode) + own);
    }
    auto* dev = new Device;
    dev->driver = driver;
    dev->hdev = eng::CreateDevice(driver->path);
    std::u16string name = deviceName, log = logAddress ? logAddress : u"";
    // The 6 is the count of pattern surface slots the driver may fill in dev->patterns; a null
    // devmode or logAddress reaches the driver as nullptr.
    dev->dhpdev = enable(dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()),
                         logAddress ? log.data() : nullptr, 6, dev->patterns, sizeof(GDIINFO),
                         reinterpret_cast<ULONG*>(&dev->caps), sizeof(DEVINFO), &dev->info, dev->hdev, name.data(),
                         printer);
    if (!dev->dhpdev) {
        eng::DestroyDevice(dev->hdev);
        delete dev;
        return nullptr;
    }
    eng::DeviceOf(dev->hdev)->dhpdev = dev->dhpdev;
    complete(dev->dhpdev, dev->hdev);
    return dev;
}

BOOL EnableSurface(Device* device)
{
    auto enable = Fn<PFN_DrvEnableSurface>(device, INDEX_DrvEnableSurface);
    if (!enable)
        return FALSE;
    device->surface = enable(device->dhpdev);
    return device->surface != nullptr;
}

void DisableSurface(Device* device)
{
    // The surface pointer is cleared even when the driver has no DrvDisableSurface.
    if (auto disable = Fn<PFN_DrvDisableSurface>(device, INDEX_DrvDisableSurface))
        disable(device->dhpdev);
    device->surface = nullptr;
}

BOOL ResetDevice(Device* from, Device* to)
{
    auto reset = Fn<PFN_DrvResetPDEV>(to, INDEX_DrvResetPDEV);
    // The reset function is taken from the target device's driver; without it the reset fails.
    return reset ? reset(from->dhpdev, to->dhpdev) : FALSE;
}

void DisableDevice(Device* device)
{
    if (!device)
        return;
    if (device->surface)
        DisableSurface(device);
    if (auto disable = Fn<PFN_DrvDisablePDEV>(device, INDEX_DrvDisablePDEV))
        disable(device->dhpdev);
    eng::DestroyDevice(device->hdev);
    delete device;
}

// Locks the surface on each call; without a device or surface it gives nullptr, which callers take
// as an invalid device.
SURFOBJ* DeviceSurface(Device* device) { return device && device->surface ? EngLockSurface(device->surface) : nullptr; }

}  // namespace hxt::gdihost
