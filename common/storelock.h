// The lock of a store that several programs of the machine save into (a printer's presets):
// a named mutex every program shares. A program holds it only while it reads the store,
// merges its own edits and writes the store back (no dialog, no other wait), so a wait for it
// lasts one other save at most; a program that ends, even killed in the middle of its save,
// lets it go, and the next one takes it as abandoned.
#pragma once

#include <string>

#include "win/types.h"

namespace hxt {

// Waits for the lock of that name; none when no lock can be had (the caller then goes ahead
// on its own). A backslash in the name, which a named object cannot hold, becomes a comma.
HANDLE LockStore(std::u16string name);
void UnlockStore(HANDLE lock);

}  // namespace hxt
