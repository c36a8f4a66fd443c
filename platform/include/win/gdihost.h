// The application side of GDI: loads a driver image and drives its device records through
// the DDI the way the graphics engine does.
#pragma once

#include <string>
#include <vector>

#include "win/eng.h"

namespace hxt::gdihost {

// Where the engine finds the rendering driver; its folder is also where the driver looks for
// the images it loads by name (the naming rule of EngLoadImage, win/eng.h).
constexpr const char16_t* kDefaultDriverPath = u"C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86\\3\\hxtdrv.dll";

// A loaded driver image and the function table its DrvEnableDriver returned.
struct Driver {
    std::u16string path;
    HANDLE image = nullptr;
    DRVENABLEDATA table{};
};

// Loads the image by its Windows path and calls DrvEnableDriver with the engine version.
// nullptr when the image, its entry point or the call fails (last error tells why).
Driver* LoadDriver(const std::u16string& path = kDefaultDriverPath, ULONG engineVersion = DDI_DRIVER_VERSION_NT4);
void UnloadDriver(Driver* driver);
// The table's function for a DDI index; nullptr when the table has none.
PFN DriverFunction(const Driver* driver, ULONG index);

// One device context: the engine's device, the driver's record and its surface.
struct Device {
    Driver* driver = nullptr;
    HDEV hdev = nullptr;
    DHPDEV dhpdev = nullptr;
    HSURF surface = nullptr;
    GDIINFO caps{};
    DEVINFO info{};
    HSURF patterns[6] = {};
    DWORD job = 0;  // the spooler's id of the job StartDocument opened
};

// Enables and completes a device record for a printer handle, with the job's device mode
// (devmode NULL: none). The device mode must hold its own dmSize + dmDriverExtra bytes within
// size, else the call fails with last error 87 before the driver sees it.
Device* EnableDevice(Driver* driver, HANDLE printer, const std::u16string& deviceName, const void* devmode,
                     size_t size, const char16_t* logAddress = nullptr);
// DrvEnableSurface; FALSE when the driver returns no surface.
BOOL EnableSurface(Device* device);
void DisableSurface(Device* device);
// DrvResetPDEV from an old record to a new one enabled just before; the caller disables the
// old one afterwards, as the engine does.
BOOL ResetDevice(Device* from, Device* to);
// Disables the surface (if any) and the record, and frees the device.
void DisableDevice(Device* device);
// The surface object of the device's surface, or nullptr.
SURFOBJ* DeviceSurface(Device* device);

}  // namespace hxt::gdihost

#include "win/gdihost_page.h"

// ---------------------------------------------------------------------------------------
// Documents: a spooler document on the printer, the driver's document and its pages, each
// page played band by band (gdihost_page.h) as the engine does.

namespace hxt::gdihost {

// Starts a spooler document on printer (the driver's record writes to it) and the driver's
// document. FALSE when either fails; the spooler document is then ended again.
BOOL StartDocument(Device* device, HANDLE printer, const std::u16string& name);
// One page: DrvStartPage, the bands of a banding surface (DrvStartBanding, DrvNextBand)
// each with the page played into it, or the whole page and DrvSendPage. bandOrigins, when
// given, receives the origin of every band the driver asked for.
BOOL PrintPage(Device* device, const Page& page, std::vector<POINTL>* bandOrigins = nullptr);
// The same for a page that is handed over: its drawing is let go of as soon as it is played
// (on a surface of the whole page, before DrvSendPage converts it), so that the page's
// pictures and its surface are not held twice while it is sent; the page is empty after.
BOOL PrintPage(Device* device, Page&& page, std::vector<POINTL>* bandOrigins = nullptr);
// Marks the device's job as aborted: the driver learns it from EngCheckAbort.
void AbortDocument(Device* device);
// DrvEndDoc, then the spooler document ended (or, after an abort or a failed end, aborted).
BOOL EndDocument(Device* device, HANDLE printer);
// Continues the open document on a new device record for another device mode: enables it,
// hands the document over (DrvResetPDEV), restarts the document on the new record and
// disables the old one. nullptr when the new record cannot be made (the old one stays).
Device* ResetDocument(Device* old, HANDLE printer, const std::u16string& deviceName, const void* devmode,
                      size_t size, const std::u16string& docName);

}  // namespace hxt::gdihost
