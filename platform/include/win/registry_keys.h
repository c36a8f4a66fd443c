// A walk over the subkeys of a registry key, for the platform's own code and its tests.
#pragma once

#include <string>
#include <vector>

#include "win/registry.h"

namespace hxt::registry {

// The names of the subkeys of root\path in enumeration order; none when the key cannot be
// opened.
std::vector<std::string> SubKeyNames(HKEY root, const std::string& path);

}  // namespace hxt::registry
