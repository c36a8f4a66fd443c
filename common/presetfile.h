// One preset as an .apf file: the raw 364-byte entry, shared by the printer interface and the
// Windows 95 UI module.
#pragma once

#include "common/devmode.h"
#include "win/types.h"

namespace hxt {

enum class PresetFileStatus { Ok, CannotOpen, CannotRead, CannotWrite };

// Reads the entry from the file at an ANSI path. A shorter file fills the first bytes and
// leaves the rest zero; a longer one gives its first 364 bytes. The title and description
// always end inside their fields; an empty file is CannotRead. The entry is untouched unless
// the result is Ok.
PresetFileStatus ReadPresetRecord(const char* path, AUTOPALETTEITEM& entry);

// Writes the entry whole to a new file and puts it in place of the file at the path, so a
// failed write leaves an earlier file as it was.
PresetFileStatus WritePresetRecord(const char* path, const AUTOPALETTEITEM& entry);

}  // namespace hxt
