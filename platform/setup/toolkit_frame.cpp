// The setup toolkit's frame window, session, dialogs of a dialog library and message boxes.
#include <strings.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit_internal.h"
#include "win/module.h"
#include "win/setupkit.h"
#include "win/sysinfo.h"
#include "win/user.h"
#include "win/wingdi.h"

namespace hxt::setup {
namespace {

// Keeps one setup session in a shared, lock-guarded record and implements the frame window, dialog
// and message box entry points on it. InitializeFrame must run first: it creates the frame and
// stores the source folder taken from the command line. FInitializeInstall then checks the frame
// against that record and publishes the source as STF_SRCDIR. Dialog libraries are loaded once by
// name and kept until TerminateInstall frees them, and FSetBitmap shows a bitmap from one of them
// on the frame. FrameProc and TerminateInstall copy shared handles under the lock and use them
// after releasing it.
struct Session {
    std::recursive_mutex lock;
    HWND frame = nullptr;
    std::string sourceFolder;  // from "/S"; "" means the current folder
    HBITMAP bitmap = nullptr;
    std::map<std::string, HMODULE> libraries;  // dialog libraries by name, upper case
    std::vector<WORD> open;                    // dialogs shown and not yet closed
};

Session& F()
{
    // Allocated once and never freed, so the session outlives static destruction order.
    static auto* s = new Session;
    return *s;
}

const char kFrameClass[] = "STF_FRAME";

LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        // Fills the whole client area with a dark blue brush, then copies the bitmap unscaled at
        // 16,16. The bitmap handle is read under the lock and drawn after the lock is released.
        HBRUSH back = CreateSolidBrush(RGB(0, 0, 128));
        FillRect(dc, &r, back);
        DeleteObject(back);
        HBITMAP bitmap;
        {
            std::lock_guard g(F().lock);
            bitmap = F().bitmap;
        }
        BITMAP bm{};
        if (bitmap && GetObjectW(bitmap, sizeof bm, &bm)) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bitmap);
            BitBlt(dc, 16, 16, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The library by name, loaded once per session.
HMODULE Library(const std::string& name)
{
    // The cache key is upper case, so "Dlg.dll" and "DLG.DLL" share one module.
    std::string key = name;
    for (char& c : key)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::lock_guard g(F().lock);
    auto it = F().libraries.find(key);
    if (it != F().libraries.end())
        return it->second;
    // A bare name is the system folder's library, never one beside the program.
    std::string path = name;
    // A name with no backslash, colon or slash is joined to the system folder. If that folder
    // cannot be read into MAX_PATH, the bare name is loaded as given.
    if (name.find_first_of("\\:/") == std::string::npos) {
        char folder[MAX_PATH];
        UINT n = GetSystemDirectoryA(folder, sizeof folder);
        if (n && n < sizeof folder)
            path = std::string(folder, n) + "\\" + name;
    }
    HMODULE m = LoadLibraryA(path.c_str());
    // Only a loaded module is cached, so a name that failed is tried again on the next call.
    if (m)
        F().libraries[key] = m;
    return m;
}

// Returns the current folder with a trailing backslash, or "C:\" when it cannot be read or does
// not fit MAX_PATH.
std::string CurrentFolder()
{
    char buf[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    std::string f = n && n < sizeof buf ? std::string(buf, n) : "C:\\";
    return f.back() == '\\' ? f : f + "\\";
}

}  // namespace

HWND Frame()
{
    std::lock_guard g(F().lock);
    return F().frame;
}

}  // namespace hxt::setup

using namespace hxt::setup;

extern "C" {

HWND InitializeFrame(LPSTR commandLine)
{
    std::string line = commandLine ? commandLine : "", source;
    // Finds the first /S or -S switch, in either case, that stands alone. Its value is quoted text
    // or runs to the next space: SETUP /S "D:\disk 1" /Q gives D:\disk 1. /SX is passed over, and
    // a /S at the end leaves the source empty.
    for (size_t at = 0; (at = line.find_first_of("/-", at)) != std::string::npos; ++at) {
        if (at + 1 < line.size() && (line[at + 1] == 'S' || line[at + 1] == 's') &&
            (at + 2 == line.size() || line[at + 2] == ' ')) {
            size_t b = line.find_first_not_of(' ', at + 2);
            if (b == std::string::npos)
                break;
            size_t e = line[b] == '"' ? line.find('"', b + 1) : line.find(' ', b);
            source = line[b] == '"' ? line.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1)
                                    : line.substr(b, e == std::string::npos ? std::string::npos : e - b);
            break;
        }
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = kFrameClass;
    wc.hbrBackground = nullptr;
    RegisterClassA(&wc);  // already registered by an earlier session: fine
    HWND frame = CreateWindowExA(0, kFrameClass, "Setup", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                 nullptr, nullptr);
    if (!frame)
        return nullptr;
    // Stored only after the window exists, so a failed create leaves the previous frame and source
    // untouched.
    std::lock_guard g(F().lock);
    F().frame = frame;
    F().sourceFolder = source;
    return frame;
}

BOOL FInitializeInstall(HINSTANCE, HWND frame)
{
    std::string source;
    {
        std::lock_guard g(F().lock);
        // Only the frame that InitializeFrame returned is accepted.
        if (!frame || frame != F().frame) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        source = F().sourceFolder;
    }
    // Starts the symbol table afresh, then publishes the source with one trailing backslash:
    // "D:\disk" becomes "D:\disk\".
    ClearSymbols();
    if (source.empty())
        source = CurrentFolder();
    else if (source.back() != '\\')
        source += '\\';
    return FSetSymbolValue("STF_SRCDIR", source.c_str());
}

// Loads a bitmap resource from a dialog library and makes it the frame's picture; if loading
// fails, the current bitmap stays. The old bitmap is deleted once replaced, and the frame is
// invalidated so that FrameProc repaints it.
BOOL FSetBitmap(LPCSTR dll, WORD id)
{
    HMODULE m = dll ? Library(dll) : nullptr;
    HBITMAP b = m ? LoadBitmapA(reinterpret_cast<HINSTANCE>(m), MAKEINTRESOURCEA(id)) : nullptr;
    if (!b)
        return FALSE;
    HWND frame;
    {
        std::lock_guard g(F().lock);
        if (F().bitmap)
            DeleteObject(F().bitmap);
        F().bitmap = b;
        frame = F().frame;
    }
    if (frame)
        InvalidateRect(frame, nullptr, TRUE);
    return TRUE;
}

void TerminateFrame()
{
    HWND frame;
    {
        std::lock_guard g(F().lock);
        frame = F().frame;
        // The frame is cleared before DestroyWindow so that Frame() stops handing it out.
        F().frame = nullptr;
        if (F().bitmap)
            DeleteObject(F().bitmap);
        F().bitmap = nullptr;
    }
    if (frame)
        DestroyWindow(frame);
}

void TerminateInstall()
{
    // Libraries are swapped out under the lock and freed after it. The symbol table and copy list
    // are then emptied, ending the install session; the frame is left to TerminateFrame.
    std::map<std::string, HMODULE> libraries;
    {
        std::lock_guard g(F().lock);
        libraries.swap(F().libraries);
        F().open.clear();
    }
    for (auto& [name, m] : libraries)
        FreeLibrary(m);
    ClearSymbols();
    ResetCopyList();
}

BOOL FDoDialogExt(HWND parent, LPCSTR dll, WORD id, LPCSTR procedure, WORD helpId, LPCSTR helpProcedure)
{
    HMODULE m = dll ? Library(dll) : nullptr;
    // The dialog procedure is looked up by export name in the library. ERROR_PROC_NOT_FOUND is set
    // only when the library loaded but the name did not resolve.
    auto proc = m && procedure ? hxt::module::ProcAs<DLGPROC>(GetProcAddress(m, procedure)) : nullptr;
    if (!proc) {
        if (m)
            SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    SETUPDIALOGINFO info{helpId, dll, helpProcedure};
    // DLGEVENT is emptied before the dialog runs, and info reaches the procedure as the init
    // parameter. With no parent, the frame owns the dialog.
    FSetSymbolValue("DLGEVENT", "");
    INT_PTR r = DialogBoxParamA(reinterpret_cast<HINSTANCE>(m), MAKEINTRESOURCEA(id), parent ? parent : Frame(), proc,
                                reinterpret_cast<LPARAM>(&info));
    if (r == -1)
        return FALSE;
    std::lock_guard g(F().lock);
    // Records the dialog on the open stack unless the same id is already on top, so showing one
    // dialog again does not stack it twice.
    if (F().open.empty() || F().open.back() != id)
        F().open.push_back(id);
    return TRUE;
}

// Drops the n most recent dialogs from the open stack. Asking for more than are open empties the
// stack and returns FALSE, for example two open and n = 3.
BOOL FKillNDialogs(USHORT n)
{
    std::lock_guard g(F().lock);
    bool enough = F().open.size() >= n;
    F().open.resize(enough ? F().open.size() - n : 0);
    return enough ? TRUE : FALSE;
}

// Returns the cursor that was in place before, for FRestoreCursor to put back.
HCURSOR HShowWaitCursor() { return SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); }

BOOL FRestoreCursor(HCURSOR previous)
{
    SetCursor(previous);
    return TRUE;
}

// The frame owns the message box; before InitializeFrame the box has no owner.
INT DoMsgBox(LPCSTR text, LPCSTR caption, UINT type) { return MessageBoxA(Frame(), text, caption, type); }

}  // extern "C"
