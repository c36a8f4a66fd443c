// vayo3, the user-mode build: tables from the module's resources, memory from the global
// allocator, every worker exported by name and at its fixed ordinal.
#include "color/core/core.h"
#include "vayo3_tables.h"
#include "win/module.h"

namespace {

// DllMain sets this on process attach; while it is still null, Module asks the system which image
// holds a static of this file.
HMODULE g_module = nullptr;

HMODULE Module()
{
    if (!g_module) {
        static const char anchor = 0;
        // The handle is taken without a reference, so nothing has to free it.
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &anchor,
                           &g_module);
    }
    return g_module;
}

// The resource id and type come from vayo3::TableId and vayo3::TableType for the kind, code, table
// set and ink count. A missing resource gives null and leaves *size as it was; otherwise *size is
// the resource length and the locked bytes are returned.
const BYTE* ResourceTable(int kind, int code, int set, bool six, DWORD* size)
{
    HMODULE m = Module();
    HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(vayo3::TableId(kind, code, set, six)), vayo3::TableType(kind, six));
    if (!r)
        return nullptr;
    *size = SizeofResource(m, r);
    return static_cast<const BYTE*>(LockResource(LoadResource(m, r)));
}

void* GlobalBlock(size_t bytes) { return GlobalAlloc(GMEM_FIXED, bytes); }
// GlobalFree returns null on success, so true means the block was freed; the size is not needed
// here.
bool ReleaseGlobalBlock(void* block, size_t) { return GlobalFree(block) == nullptr; }

const vayo3::Backend kUserBackend = {ResourceTable, GlobalBlock, ReleaseGlobalBlock, true};

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_module = reinterpret_cast<HMODULE>(instance);
    return TRUE;
}

LONG Vayo3Init(PCMMINFO info) { return vayo3::Init(info, kUserBackend); }

// The shading rows are stored before the common Init runs, so Init sees them; a null record
// returns 0 with nothing touched.
LONG Vayo3InitCallVB(PCMMINFO info, signed char* shade)
{
    if (!info)
        return 0;
    info->pShade = shade;
    return vayo3::Init(info, kUserBackend);
}

LONG Vayo3Close(PCMMINFO info) { return vayo3::Close(info, kUserBackend); }

// Each entry pairs an export's fixed ordinal with its name, and the table ends at {0, nullptr}.
extern const HXT_ORDINAL hxt_ordinal_table[] = {
    {1, "Vayo3Init"},
    {2, "Vayo3Execution"},
    {3, "Vayo3Halftone"},
    {4, "Vayo3Close"},
    {5, "Vayo3DitherCM"},
    {6, "Vayo4CMMMain"},
    {7, "Vayo4CMMNed"},
    {8, "Vayo4CMMNedInit"},
    {9, "Vayo3Dither"},
    {10, "Vayo3Exec32"},
    {11, "Vayo3ExecSen"},
    {12, "Vayo3DitherInit"},
    {13, "Vayo3Effect"},
    {14, "Vayo3Fast4Colors"},
    {15, "Vayo3Fast4ColorsICM"},
    {16, "Vayo3Fast4ColorsICMSen"},
    {17, "Vayo3Fast4ColorsNone"},
    {18, "Vayo3Fast4ColorsNoneSen"},
    {19, "Vayo3Fast4ColorsSen"},
    {20, "Vayo3InitCallVB"},
    {21, "Vayo3Fast6Colors"},
    {22, "Vayo3Fast6ColorsICM"},
    {23, "Vayo3Fast6ColorsICMSen"},
    {24, "Vayo3Fast6ColorsNone"},
    {25, "Vayo3Fast6ColorsNoneSen"},
    {26, "Vayo3Fast6ColorsSen"},
    {27, "Vayo3FastMonoColor"},
    {28, "Vayo3FastMonoColorSen"},
    {29, "Vayo3MaskInit"},
    {30, "Vayo3Ned"},
    {31, "Vayo3NedCM"},
    {32, "Vayo3NedInit"},
    {33, "Vayo3TblUnpack4Bit"},
    {34, "Vayo3TblUnpack8Bit"},
    {0, nullptr},
};

}  // extern "C"
