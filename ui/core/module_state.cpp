/*
 * Keeps the interface's process-wide state in one heap object that is never freed: the module
 * handle, the base path and the upgrade lock. AttachModule fills it, pins the DLL and loads the
 * model tables from the base path. DetachModule deletes the lock and returns to the built-in
 * tables.
 */
#include "module_state.h"

#include "dialog_helpers.h"
#include "modeltables.h"
#include "win/module.h"

namespace {

struct ModuleState {
    HMODULE module = nullptr;
    std::u16string basePath;
    CRITICAL_SECTION lock{};
};

ModuleState& State()
{
    // Allocated on first use and never freed, so the state outlives static destruction at detach.
    static auto* s = new ModuleState;
    return *s;
}

}  // namespace

HMODULE UiModule() { return State().module; }
const std::u16string& ModuleBasePath() { return State().basePath; }
CRITICAL_SECTION* UpgradeLock() { return &State().lock; }

// Example: "C:\dir\hxtui.dll" gives "C:\dir\hxtui". "C:\a.b\file" stays whole, because its only
// dot comes before the last backslash.
std::u16string BasePathOf(const std::u16string& path)
{
    const size_t slash = path.rfind(u'\\');
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

void AttachModule(HMODULE module)
{
    ModuleState& s = State();
    s.module = module;
    hxt::ui::SetHelperModule(reinterpret_cast<HINSTANCE>(module));
    WCHAR path[260];
    const DWORD n = GetModuleFileNameW(module, path, 260);
    std::u16string full;
    // A path that fills or overflows the 260-WCHAR buffer is not used; full stays empty, and so
    // does the base path.
    if (n > 0 && n < 260) {
        full.assign(path, n);
        // Pinned for the life of the process.
        LoadLibraryW(path);
    }
    // The lock is initialised before the tables load, so it exists whenever the module is
    // attached.
    InitializeCriticalSection(&s.lock);
    s.basePath = BasePathOf(full);
    LoadModelTables(s.basePath);
}

void DetachModule()
{
    DeleteCriticalSection(&State().lock);
    FreeModelTables();
}
