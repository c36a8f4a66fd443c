#include "dialog_helpers.h"
#include "module_state.h"

namespace hxt::ui9x {

namespace {
HINSTANCE g_module = nullptr;
}

// The shared dialog helpers load from this module too.
void SetModule(HINSTANCE module)
{
    g_module = module;
    hxt::ui::SetHelperModule(module);
}
HINSTANCE Module() { return g_module; }

}  // namespace hxt::ui9x
