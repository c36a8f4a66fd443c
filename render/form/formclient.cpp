// Binding ovlformk and the calls through it.
#include "render/form/formclient.h"

#include <cstring>

#include "render/output/stream.h"
#include "win/codepage.h"

namespace {

constexpr std::u16string_view kModuleName = u"ovlformk.dll";
constexpr size_t kTitleBytes = 32;

template <class T>
T Lookup(HANDLE image, const char* name)
{
    return reinterpret_cast<T>(EngFindImageProcAddress(image, const_cast<LPSTR>(name)));
}

// "<driver folder>\ovlformk.dll"; the module name alone when the driver's path has no folder.
std::u16string ModulePath(HDEV hdev)
{
    LPWSTR driver = EngGetDriverName(hdev);
    std::u16string path = driver ? std::u16string(driver) : std::u16string();
    size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string(kModuleName)
                                         : path.substr(0, slash + 1) + std::u16string(kModuleName);
}

// A UTF-16 title of the device mode as ANSI text of at most 31 bytes, whole characters only.
void AnsiTitle(const WCHAR* title, size_t units, char out[kTitleBytes])
{
    std::memset(out, 0, kTitleBytes);
    size_t n = 0;
    while (n < units && title[n])
        ++n;
    for (; n > 0; --n) {
        char buf[4 * kTitleBytes];
        int len = WideCharToMultiByte(CP_ACP, 0, title, int(n), buf, sizeof buf, nullptr, nullptr);
        if (len > 0 && size_t(len) < kTitleBytes) {
            std::memcpy(out, buf, size_t(len));
            return;
        }
    }
}

FORMCLIENT* Bind(HDEV hdev)
{
    auto* client = static_cast<FORMCLIENT*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(FORMCLIENT), kMemTag));
    if (!client)
        return nullptr;
    if (!InitForm(client, hdev)) {
        EngFreeMem(client);
        return nullptr;
    }
    return client;
}

void Release(FORMCLIENT* client)
{
    EngUnloadImage(client->image);
    EngFreeMem(client);
}

// What one use of a form needs: its file and the job's records.
struct FORMUSE {
    std::u16string path;
    FORMINFO1 info1;
    FORMINFO2 info2;
};

// A client bound for the form a device mode names; NULL when the name is refused or the
// module cannot be bound.
FORMCLIENT* Begin(const char* formPath, HDEV hdev, PDEV* pdev, FORMUSE* use)
{
    try {
        use->path = FormFilePath(pdev, formPath);
    } catch (...) {  // no memory for the path: no form
        return nullptr;
    }
    if (use->path.empty())
        return nullptr;
    InitFormInfo(pdev, &use->info1, &use->info2);
    return Bind(hdev);
}

}  // namespace

HANDLE InitForm(FORMCLIENT* client, HDEV hdev)
{
    std::u16string path;
    try {
        path = ModulePath(hdev);
    } catch (...) {  // no memory for the path: the module cannot be bound
        return nullptr;
    }
    HANDLE image = EngLoadImage(path.data());
    if (!image)
        return nullptr;
    client->formRead = Lookup<PFN_Form_Read>(image, "Form_Read");
    client->formWrite = Lookup<PFN_Form_Write>(image, "Form_Write");
    client->formWriteEMF = Lookup<PFN_Form_WriteEMF>(image, "Form_WriteEMF");
    client->formCopyBits = Lookup<PFN_Form_CopyBits>(image, "Form_CopyBits");
    if (!client->formRead || !client->formWrite || !client->formWriteEMF || !client->formCopyBits) {
        EngUnloadImage(image);
        return nullptr;
    }
    client->image = image;
    return image;
}

FORMCLIENT* CreateOverlay(const char* formPath, HDEV hdev, PDEV* pdev)
{
    FORMUSE use;
    FORMCLIENT* client = Begin(formPath, hdev, pdev, &use);
    if (!client)
        return nullptr;
    auto create = Lookup<PFN_Form_Create>(client->image, "Form_Create");
    char title[kTitleBytes], subTitle[kTitleBytes];
    AnsiTitle(pdev->devmode.palette.overlayTitle, 32, title);
    AnsiTitle(pdev->devmode.palette.overlaySubtitle, 32, subTitle);
    // The recording goes to a file of its own: the stored form stays whole until it is replaced.
    std::u16string recording;
    try {
        recording = CreateRecordingFile(use.path);
    } catch (...) {  // no memory for the name: no form
    }
    if (recording.empty()) {
        Release(client);
        return nullptr;
    }
    std::memcpy(client->formPath, use.path.c_str(), (use.path.size() + 1) * sizeof(WCHAR));
    std::memcpy(client->path, recording.c_str(), (recording.size() + 1) * sizeof(WCHAR));
    client->form = create ? create(client->path, title, subTitle, &use.info1, sizeof use.info1, &use.info2,
                                   sizeof use.info2)
                          : nullptr;
    if (!client->form) {
        EngDeleteFile(client->path);
        Release(client);
        return nullptr;
    }
    return client;
}

FORMCLIENT* OpenOverlay(const char* formPath, HDEV hdev, PDEV* pdev)
{
    FORMUSE use;
    FORMCLIENT* client = Begin(formPath, hdev, pdev, &use);
    if (!client)
        return nullptr;
    auto open = Lookup<PFN_Form_Open>(client->image, "Form_Open");
    auto getInfo1 = Lookup<PFN_Form_GetInfo1>(client->image, "Form_GetInfo1");
    FORMINFO1 stored{};
    client->form = open && getInfo1 ? open(use.path.c_str()) : nullptr;
    // A stored form is used only for the very page and colour setting it was made for.
    if (!client->form || getInfo1(client->form, &stored, sizeof stored) != LONG(sizeof stored) ||
        std::memcmp(&stored, &use.info1, sizeof stored) != 0) {
        CloseOverlay(client);
        return nullptr;
    }
    return client;
}

BOOL CloseOverlay(FORMCLIENT* client)
{
    if (!client)
        return TRUE;
    BOOL ok = TRUE;
    if (client->form) {
        auto close = Lookup<PFN_Form_Close>(client->image, "Form_Close");
        ok = close ? close(client->form) : FALSE;
    }
    Release(client);
    return ok;
}

int DataSendOverlay(FORMCLIENT* client, PDEV* pdev)
{
    if (!client)
        return 0;
    auto* piece = static_cast<BYTE*>(EngAllocMem(0, kFormReadPiece, kMemTag));
    if (!piece)
        return 0;
    int ok = 1;
    for (LONG n; ok && (n = client->formRead(client->form, piece, LONG(kFormReadPiece))) > 0;)
        ok = pswrite(pdev, piece, size_t(n));
    EngFreeMem(piece);
    return ok;
}

DWORD AddDataOverlay(FORMCLIENT* client, const BYTE* bytes, DWORD length)
{
    if (!client || length > 0x7FFFFFFF)
        return 0;
    LONG n = client->formWrite(client->form, bytes, LONG(length));
    return n > 0 ? DWORD(n) : 0;
}

LONG WriteFormBytes(PDEV* pdev, const BYTE* bytes, DWORD length)
{
    if (!pdev->form || !Spool_Flush(pdev))
        return -1;
    if (AddDataOverlay(pdev->form, bytes, length) != length) {
        pdev->flags |= PDEVF_FAILED;
        return -1;
    }
    return LONG(length);
}

LONG AddBitmapOverlay(FORMCLIENT* client, const RECTL* rect, const BYTE* bits)
{
    if (!client || !rect || !bits)
        return 0;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = rect->right - rect->left;
    header.biHeight = rect->bottom - rect->top;
    header.biPlanes = 1;
    header.biBitCount = 24;
    return client->formCopyBits(client->form, rect->left, rect->top, 0, 0, header.biWidth, header.biHeight, bits,
                                &header, nullptr);
}
