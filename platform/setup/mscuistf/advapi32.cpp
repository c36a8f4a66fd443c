// advapi32: the system library of the registry and security calls. Its exports are the
// platform's own (GetProcAddress finds them through the platform library it links).
#include "win/registry.h"
#include "win/security.h"
