// Eng services: memory, last error, printer access, images, surfaces and palettes.
#include "win/eng.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "eng_control.h"
#include "engine.h"
#include "memory_core.h"
#include "win/codepage.h"
#include "win/module.h"
#include "win/sandbox.h"

namespace {

// The handle of a surface is the address of this record. ownBits is set only when the engine
// allocated the pixels, so caller-supplied bits are never freed here.
struct Surface {
    SURFOBJ so{};
    FLONG hooks = 0;
    bool banding = false;
    void* ownBits = nullptr;  // bits the engine allocated
};

// colors is filled only for PAL_INDEXED palettes.
struct Palette {
    ULONG mode = 0;
    std::vector<ULONG> colors;
};

struct Image {
    void* dl = nullptr;
};

// Every handle is a raw pointer and is accepted only while it sits in one of these sets. uniq
// numbers surfaces and is guarded by the same lock.
struct Objects {
    std::mutex lock;
    std::unordered_set<Surface*> surfaces;
    std::unordered_set<Palette*> palettes;
    std::unordered_set<Image*> images;
    std::unordered_set<hxt::eng::Device*> devices;
    ULONG uniq = 0;
};

Objects& O()
{
    // Never destroyed, so the registries stay usable during static destruction.
    static Objects* o = new Objects;
    return *o;
}

// Membership is tested by address only, so a foreign or freed pointer comes back null without ever
// being dereferenced.
template <typename T>
T* Known(std::unordered_set<T*>& set, void* p)
{
    std::lock_guard g(O().lock);
    auto* t = static_cast<T*>(p);
    return set.count(t) ? t : nullptr;
}

template <typename T>
void Register(std::unordered_set<T*>& set, T* t)
{
    std::lock_guard g(O().lock);
    set.insert(t);
}

// Only the call that actually removes the pointer gets true, so a caller deletes the object
// exactly once and a repeated delete fails.
template <typename T>
bool Unregister(std::unordered_set<T*>& set, void* p)
{
    std::lock_guard g(O().lock);
    return set.erase(static_cast<T*>(p)) != 0;
}

Surface* SurfaceOf(HSURF h) { return Known(O().surfaces, h); }

bool IsFile(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file also counts as a file.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

HSURF NewSurface(Surface* s)
{
    // The handle is set before registration, so a surface is never visible without its hsurf and
    // iUniq.
    s->so.hsurf = reinterpret_cast<HSURF>(s);
    {
        std::lock_guard g(O().lock);
        s->so.iUniq = ++O().uniq;
    }
    Register(O().surfaces, s);
    return s->so.hsurf;
}

}  // namespace

namespace hxt::eng {

// Also serves as format validation, since an unknown format returns 0.
ULONG BitsPerPixel(ULONG format)
{
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

HDEV CreateDevice(const std::u16string& driverPath)
{
    auto* d = new Device;
    d->driverPath = driverPath;
    Register(O().devices, d);
    return reinterpret_cast<HDEV>(d);
}

Device* DeviceOf(HDEV hdev) { return Known(O().devices, hdev); }

void DestroyDevice(HDEV hdev)
{
    if (Unregister(O().devices, hdev))
        delete reinterpret_cast<Device*>(hdev);
}

// The entries are copied out, so the caller's vector stays valid after the palette is deleted.
bool PaletteColors(HPALETTE palette, ULONG* mode, std::vector<ULONG>* colors)
{
    Palette* p = Known(O().palettes, palette);
    if (!p)
        return false;
    *mode = p->mode;
    *colors = p->colors;
    return true;
}

FLONG SurfaceHooks(HSURF surface)
{
    Surface* s = SurfaceOf(surface);
    return s ? s->hooks : 0;
}

// For example, "C:\DRV\MyDrv.DLL" becomes "libmydrv.so". Only the last extension is stripped, so
// "a.b.dll" becomes "liba.b.so". The file is looked for first in the mapped folder of the path,
// then in $HXT_BIN.
std::string ResolveImage(const std::u16string& windowsPath)
{
    std::string path = hxt::Utf16ToUtf8(windowsPath);
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    if (name.empty())
        return "";
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c == '/' || c == '\\')
            return "";
    }
    std::string file = "lib" + name + ".so";
    // The folder is searched only when the path named one.
    if (slash != std::string::npos) {
        std::string folder = hxt::sandbox::MapPath(path.substr(0, slash + 1));
        if (!folder.empty() && IsFile(folder + "/" + file))
            return folder + "/" + file;
    }
    const char* bin = std::getenv("HXT_BIN");
    if (bin && *bin && IsFile(std::string(bin) + "/" + file))
        return std::string(bin) + "/" + file;
    return "";
}

}  // namespace hxt::eng

namespace hxt::test {

// Test helpers: each count is read under the lock.
size_t LiveSurfaces()
{
    std::lock_guard g(O().lock);
    return O().surfaces.size();
}
size_t LivePalettes()
{
    std::lock_guard g(O().lock);
    return O().palettes.size();
}
size_t LoadedImages()
{
    std::lock_guard g(O().lock);
    return O().images.size();
}
size_t LiveEngineDevices()
{
    std::lock_guard g(O().lock);
    return O().devices.size();
}
FLONG SurfaceHooks(HSURF surface)
{
    Surface* s = SurfaceOf(surface);
    return s ? s->hooks : 0;
}
bool IsBandingSurface(HSURF surface)
{
    Surface* s = SurfaceOf(surface);
    return s && s->banding;
}
void SetDeviceAborted(HDEV hdev, bool aborted)
{
    if (auto* d = eng::DeviceOf(hdev))
        d->aborted = aborted;
}

}  // namespace hxt::test

extern "C" {

PVOID EngAllocMem(ULONG flags, ULONG bytes, ULONG tag)
{
    // FL_ZERO_MEMORY selects a zero-filled block; the allocation is tracked as engine memory under
    // the caller's tag.
    return hxt::plat::TrackedAlloc(hxt::test::MemKind::Engine, bytes, tag, (flags & FL_ZERO_MEMORY) != 0);
}

void EngFreeMem(PVOID block) { hxt::plat::TrackedFree(block); }

void EngSetLastError(ULONG error) { SetLastError(error); }
ULONG EngGetLastError() { return GetLastError(); }

BOOL EngGetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    return GetPrinterW(printer, level, buffer, size, needed);
}

DWORD EngGetPrinterData(HANDLE printer, LPWSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed)
{
    // The error code is returned and, on failure, also stored as the last error.
    DWORD r = GetPrinterDataW(printer, valueName, type, data, size, needed);
    if (r != ERROR_SUCCESS)
        SetLastError(r);
    return r;
}

BOOL EngWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written)
{
    return WritePrinter(printer, data, size, written);
}

LPWSTR EngGetDriverName(HDEV hdev)
{
    hxt::eng::Device* d = hxt::eng::DeviceOf(hdev);
    // Points into the Device's own string, so it is valid only until DestroyDevice.
    return d ? const_cast<LPWSTR>(d->driverPath.c_str()) : nullptr;
}

HANDLE EngLoadImage(LPWSTR imageName)
{
    if (!imageName)
        return nullptr;
    std::string file = hxt::eng::ResolveImage(imageName);
    // RTLD_NOW reports missing symbols at load time instead of at first call.
    void* dl = file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        // Reached both when no file resolved (file is empty) and when dlopen failed.
        SetLastError(hxt::module::LoadFailure(file));
        return nullptr;
    }
    auto* image = new Image{dl};
    Register(O().images, image);
    return image;
}

PVOID EngFindImageProcAddress(HANDLE image, LPSTR procName)
{
    Image* i = Known(O().images, image);
    // A null procName is reported as an invalid handle.
    if (!i || !procName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* p = dlsym(i->dl, procName);
    if (!p)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return p;
}

void EngUnloadImage(HANDLE image)
{
    // An unknown or already unloaded handle is ignored.
    if (!Unregister(O().images, image))
        return;
    auto* i = static_cast<Image*>(image);
    dlclose(i->dl);
    delete i;
}

HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, PVOID bits)
{
    return hxt::eng::Guarded(static_cast<HBITMAP>(nullptr), [&]() -> HBITMAP {
        ULONG bpp = hxt::eng::BitsPerPixel(format);
        // width is the row stride in bytes and must hold one pixel row: 10 pixels at 4 bpp need
        // (40+7)/8 = 5 bytes, so width 8 is accepted and width 4 is rejected.
        size_t minRow = (size_t(size.cx) * bpp + 7) / 8;
        if (!bpp || size.cx <= 0 || size.cy <= 0 || width < 0 || size_t(width) < minRow) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto* s = new Surface;
        const size_t total = size_t(width) * size_t(size.cy);
        if (!bits) {
            s->ownBits = std::calloc(total ? total : 1, 1);
            if (!s->ownBits) {
                delete s;
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            bits = s->ownBits;
        }
        SURFOBJ& so = s->so;
        so.sizlBitmap = size;
        so.cjBits = ULONG(total);
        so.pvBits = bits;
        so.iBitmapFormat = format;
        so.iType = STYPE_BITMAP;
        so.fjBitmap = USHORT(flags & BMF_TOPDOWN);
        if (flags & BMF_TOPDOWN) {
            so.pvScan0 = bits;
            so.lDelta = width;
        } else {
            // Bottom-up bitmaps start at the last row and step backwards: width 8 and 3 rows give
            // pvScan0 = bits+16 and lDelta = -8.
            so.pvScan0 = static_cast<BYTE*>(bits) + size_t(width) * size_t(size.cy - 1);
            so.lDelta = -width;
        }
        return reinterpret_cast<HBITMAP>(NewSurface(s));
    });
}

// Device surfaces carry no pixels; only the driver's dhsurf, size and format are stored.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format)
{
    return hxt::eng::Guarded(static_cast<HSURF>(nullptr), [&]() -> HSURF {
        if (!hxt::eng::BitsPerPixel(format) || size.cx <= 0 || size.cy <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto* s = new Surface;
        s->so.dhsurf = dhsurf;
        s->so.sizlBitmap = size;
        s->so.iBitmapFormat = format;
        s->so.iType = STYPE_DEVICE;
        return NewSurface(s);
    });
}

BOOL EngAssociateSurface(HSURF surface, HDEV hdev, FLONG hooks)
{
    Surface* s = SurfaceOf(surface);
    hxt::eng::Device* d = hxt::eng::DeviceOf(hdev);
    if (!s || !d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    s->so.hdev = hdev;
    // Copies the device's dhpdev as it is now, so a later change to the Device record does not
    // reach this surface.
    s->so.dhpdev = d->dhpdev;
    s->hooks = hooks;
    return TRUE;
}

BOOL EngMarkBandingSurface(HSURF surface)
{
    Surface* s = SurfaceOf(surface);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    s->banding = true;
    return TRUE;
}

BOOL EngDeleteSurface(HSURF surface)
{
    if (!Unregister(O().surfaces, surface)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* s = reinterpret_cast<Surface*>(surface);
    // ownBits is null for caller-supplied bits, and free(nullptr) does nothing.
    std::free(s->ownBits);
    delete s;
    return TRUE;
}

SURFOBJ* EngLockSurface(HSURF surface)
{
    Surface* s = SurfaceOf(surface);
    return s ? &s->so : nullptr;
}

// Locking keeps no count, so unlocking has nothing to undo.
void EngUnlockSurface(SURFOBJ*) {}

HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG, FLONG, FLONG)
{
    return hxt::eng::Guarded(static_cast<HPALETTE>(nullptr), [&]() -> HPALETTE {
        if (mode != PAL_INDEXED && mode != PAL_BITFIELDS && mode != PAL_RGB && mode != PAL_BGR) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto* p = new Palette;
        p->mode = mode;
        // Entries are kept only for indexed palettes that were given colors; the three trailing
        // mask arguments are not stored.
        if (mode == PAL_INDEXED && colors)
            p->colors.assign(colors, colors + count);
        Register(O().palettes, p);
        return reinterpret_cast<HPALETTE>(p);
    });
}

BOOL EngDeletePalette(HPALETTE palette)
{
    if (!Unregister(O().palettes, palette)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete reinterpret_cast<Palette*>(palette);
    return TRUE;
}

BOOL EngCheckAbort(SURFOBJ* so)
{
    if (!so)
        return FALSE;
    // A null surface or an unknown device reads as not aborted.
    hxt::eng::Device* d = hxt::eng::DeviceOf(so->hdev);
    return d && d->aborted;
}

}  // extern "C"
