// Preset (.apf) files of any content: read, made safe as the interface makes them, written
// and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/presetfile.h"
#include "fuzz_sandbox.h"
#include "ui/core/presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsandbox::Put("C:\\PRESETS\\IN.APF", data, size);
    AUTOPALETTEITEM e{};
    if (hxt::ReadPresetRecord("C:\\PRESETS\\IN.APF", e) != hxt::PresetFileStatus::Ok)
        return 0;
    if (!memchr(e.title, 0, sizeof e.title))
        abort();
    SanitizePreset(e);
    IsBuiltinPresetName(e.title);
    if (hxt::WritePresetRecord("C:\\PRESETS\\OUT.APF", e) != hxt::PresetFileStatus::Ok)
        return 0;
    AUTOPALETTEITEM back{};
    if (hxt::ReadPresetRecord("C:\\PRESETS\\OUT.APF", back) != hxt::PresetFileStatus::Ok ||
        std::memcmp(&back, &e, sizeof e) != 0)
        abort();
    return 0;
}
