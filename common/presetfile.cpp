/*
 * Moves one preset entry between memory and a file holding its raw bytes. Reading fills a zeroed
 * entry with at most one entry's bytes and copies it out only on success. Writing goes to a
 * sibling ".new" file that is renamed over the path, and that file is deleted on any failure.
 */
#include "common/presetfile.h"

#include <string>

#include "win/file.h"
#include "win/kernel.h"

namespace hxt {

PresetFileStatus ReadPresetRecord(const char* path, AUTOPALETTEITEM& entry)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return PresetFileStatus::CannotOpen;
    AUTOPALETTEITEM e{};
    DWORD got = 0;
    const BOOL read = ReadFile(file, &e, sizeof e, &got, nullptr);
    CloseHandle(file);
    // An empty file holds no preset.
    if (!read || got == 0)
        return PresetFileStatus::CannotRead;
    // A file may fill these text fields without a NUL, so the last byte is forced to zero and
    // string calls then stop inside the field.
    e.title[sizeof e.title - 1] = 0;
    e.description[sizeof e.description - 1] = 0;
    entry = e;
    return PresetFileStatus::Ok;
}

PresetFileStatus WritePresetRecord(const char* path, const AUTOPALETTEITEM& entry)
{
    const std::string temp = std::string(path) + ".new";
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return PresetFileStatus::CannotOpen;
    DWORD written = 0;
    const bool ok = WriteFile(file, &entry, sizeof entry, &written, nullptr) && written == sizeof entry;
    const bool closed = CloseHandle(file) != FALSE;
    if (!ok || !closed || !MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temp.c_str());
        return PresetFileStatus::CannotWrite;
    }
    return PresetFileStatus::Ok;
}

}  // namespace hxt
