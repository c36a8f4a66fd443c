#include "module_state.h"

namespace hxt::ui9x {

namespace {
HINSTANCE g_module = nullptr;
}

void SetModule(HINSTANCE module) { g_module = module; }
HINSTANCE Module() { return g_module; }

}  // namespace hxt::ui9x
