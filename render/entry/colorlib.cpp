#include "entry/colorlib.h"

#include <mutex>

namespace {

std::mutex g_colorLock;  // trivially destructible: nothing runs at exit

const WCHAR kColorImage[] = u"vayo3k.DLL";

// The driver's folder (up to and including its last backslash) followed by the image name;
// the bare name when the path holds no backslash. Heap block, NULL without memory.
LPWSTR ColorImagePath(PDEV* pdev, LPCWSTR driverPath)
{
    size_t folder = 0;
    for (size_t i = 0; driverPath && driverPath[i]; ++i)
        if (driverPath[i] == u'\\')
            folder = i + 1;
    constexpr size_t nameLen = sizeof(kColorImage) / sizeof(WCHAR);  // with the NUL
    auto* path = static_cast<LPWSTR>(HEAPALLOC(pdev->heap, (folder + nameLen) * sizeof(WCHAR)));
    if (!path)
        return nullptr;
    for (size_t i = 0; i < folder; ++i)
        path[i] = driverPath[i];
    for (size_t i = 0; i < nameLen; ++i)
        path[folder + i] = kColorImage[i];
    return path;
}

}  // namespace

void LockColorLibrary() { g_colorLock.lock(); }
void UnlockColorLibrary() { g_colorLock.unlock(); }

BOOL BindColorLibrary(PDEV* pdev, HDEV hdev)
{
    LPWSTR path = ColorImagePath(pdev, EngGetDriverName(hdev));
    if (!path) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    HANDLE image = EngLoadImage(path);
    HEAPFREE(pdev->heap, path);
    if (!image)
        return FALSE;
    auto init = reinterpret_cast<PFN_Vayo3Init>(EngFindImageProcAddress(image, const_cast<LPSTR>("Vayo3Init")));
    auto exec = reinterpret_cast<PFN_Vayo3Execution>(
        init ? EngFindImageProcAddress(image, const_cast<LPSTR>("Vayo3Execution")) : nullptr);
    auto halftone = reinterpret_cast<PFN_Vayo3Halftone>(
        exec ? EngFindImageProcAddress(image, const_cast<LPSTR>("Vayo3Halftone")) : nullptr);
    LONG ready = 0;
    if (halftone) {
        LockColorLibrary();
        ready = init(&pdev->cmmInfo);
        UnlockColorLibrary();
    }
    pdev->colorImage = image;
    if (!ready) {
        // A failed Vayo3Init may have prepared some tables: Vayo3Close releases them. Its
        // tables are what it fails on (a library without its entry points is a wrong image).
        ReleaseColorLibrary(pdev, halftone != nullptr);
        EngSetLastError(halftone ? ERROR_NOT_ENOUGH_MEMORY : ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    pdev->vayo3Execution = exec;
    pdev->vayo3Halftone = halftone;
    return TRUE;
}

void ReleaseColorLibrary(PDEV* pdev, bool initCalled)
{
    if (!pdev->colorImage)
        return;
    auto close = reinterpret_cast<PFN_Vayo3Close>(
        initCalled ? EngFindImageProcAddress(pdev->colorImage, const_cast<LPSTR>("Vayo3Close")) : nullptr);
    if (close) {
        LockColorLibrary();
        close(&pdev->cmmInfo);
        UnlockColorLibrary();
    }
    EngUnloadImage(pdev->colorImage);
    pdev->colorImage = nullptr;
    pdev->vayo3Execution = nullptr;
    pdev->vayo3Halftone = nullptr;
}
