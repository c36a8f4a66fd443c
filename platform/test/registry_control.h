// The registry stand-in's own controls for tests and tools.
#pragma once

#include <string>

namespace hxt::test {

// What is wrong with the current sandbox's registry file, naming the file ("<file> is
// damaged (line 7: ...)"); empty when it reads whole or does not exist. Registry calls answer
// ERROR_BADDB while it is damaged.
std::string RegistryDamage();

}  // namespace hxt::test
