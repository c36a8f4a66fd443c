// One open's edits of a preset list merged into the list as its store holds it now, after
// other programs saved theirs: shared by the printer interface and the Windows 95 UI module.
#pragma once

#include <cstddef>
#include <vector>

#include "common/devmode.h"

namespace hxt {

// A preset list as a store holds it: the entries in list order, and which are built in.
struct StoredPresets {
    std::vector<AUTOPALETTEITEM> entries;
    std::vector<bool> builtin;
};

// Entries are told apart by their titles. `ours` is this open's whole list, `loaded` the user
// presets as the store held them when this open loaded its list. A user preset this open left
// as it was loaded takes the store's version now, or goes when the store no longer holds it
// (another program deleted or renamed it); one this open added or changed stays as it is; one
// it deleted (or renamed away) stays deleted. A preset the store gained meanwhile comes after
// the entry that precedes it there.
std::vector<AUTOPALETTEITEM> MergePresetEdits(const AUTOPALETTEITEM* ours, size_t count,
                                              const std::vector<AUTOPALETTEITEM>& loaded, const StoredPresets& now);

}  // namespace hxt
