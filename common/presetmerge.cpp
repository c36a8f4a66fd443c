/*
 * Merges one open's preset list with the store's current list, matching entries by title up to the
 * field's length. The first pass keeps or replaces this open's entries in their order. The second
 * pass adds user presets the store gained since the load.
 */
#include "common/presetmerge.h"

#include <cstring>

namespace hxt {

namespace {

bool SameName(const AUTOPALETTEITEM& e, const char* name) { return std::strncmp(e.title, name, sizeof e.title) == 0; }

bool Same(const AUTOPALETTEITEM& a, const AUTOPALETTEITEM& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const AUTOPALETTEITEM* Named(const std::vector<AUTOPALETTEITEM>& entries, const char* name)
{
    for (const AUTOPALETTEITEM& e : entries)
        if (SameName(e, name))
            return &e;
    return nullptr;
}

const AUTOPALETTEITEM* NamedUser(const StoredPresets& list, const char* name)
{
    for (size_t i = 0; i < list.entries.size(); ++i)
        if (!list.builtin[i] && SameName(list.entries[i], name))
            return &list.entries[i];
    return nullptr;
}

}  // namespace

std::vector<AUTOPALETTEITEM> MergePresetEdits(const AUTOPALETTEITEM* ours, size_t count,
                                              const std::vector<AUTOPALETTEITEM>& loaded, const StoredPresets& now)
{
    std::vector<AUTOPALETTEITEM> out;
    for (size_t p = 0; p < count; ++p) {
        const AUTOPALETTEITEM& e = ours[p];
        const AUTOPALETTEITEM* before = Named(loaded, e.title);
        if (!before || !Same(*before, e)) {
            out.push_back(e);
        } else if (const AUTOPALETTEITEM* theirs = NamedUser(now, e.title)) {
            out.push_back(*theirs);
        }
    }
    for (size_t i = 0; i < now.entries.size(); ++i) {
        const AUTOPALETTEITEM& t = now.entries[i];
        // Built-ins are skipped, as are titles this open loaded (so its deletions stay) and titles
        // already placed.
        if (now.builtin[i] || Named(loaded, t.title) || Named(out, t.title))
            continue;
        size_t at = 0;
        // Searching back from i-1, the first store entry found in out puts the new one after it.
        // With store A, B, X and out A, B, the search finds B at index 1, so X goes in at index 2.
        // If none is found, it goes at the front.
        for (size_t j = i; j-- > 0 && !at;)
            for (size_t k = 0; k < out.size(); ++k)
                if (SameName(out[k], now.entries[j].title))
                    at = k + 1;
        out.insert(out.begin() + long(at), t);
    }
    return out;
}

}  // namespace hxt
