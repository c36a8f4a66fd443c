// ui9x32's module handle: every dialog, string, icon and bitmap is loaded from it.
#pragma once

#include "win/types.h"

namespace hxt::ui9x {

void SetModule(HINSTANCE module);
HINSTANCE Module();

}  // namespace hxt::ui9x
