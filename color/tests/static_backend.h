// The colour library's core with the generated tables linked in: the tables found in the
// resource list, memory from the global allocator.
#pragma once

#include <cstring>

#include "color/core/core.h"
#include "vayo3_tables.h"

namespace vayo3test {

inline const BYTE* StaticTable(int kind, int code, int set, bool six, DWORD* size)
{
    const char* type = vayo3::TableType(kind, six);
    const WORD id = vayo3::TableId(kind, code, set, six);
    for (const HXT_RESOURCE* r = hxt_resource_table; r->type; ++r)
        if (std::strcmp(r->type, type) == 0 && r->id == id) {
            *size = r->size;
            return static_cast<const BYTE*>(r->data);
        }
    return nullptr;
}
inline void* StaticAlloc(size_t n) { return GlobalAlloc(GMEM_FIXED, n); }
inline bool StaticRelease(void* p, size_t) { return GlobalFree(p) == nullptr; }
inline const vayo3::Backend kStaticBackend = {StaticTable, StaticAlloc, StaticRelease, true};

}  // namespace vayo3test
