// The exports both modules share, over the FORMCORE that begins each module's form object.
#include "overlay/container/formexports.h"

#include <cstring>

#include "overlay/container/formcore.h"

namespace {

// strnlen bounds the length by the block, so a missing zero never reads past it. A NULL buffer
// only asks for the length; otherwise size must hold the string and its zero, so "Ab" needs 3 and
// size 2 returns -1.
LONG GetString(const char* s, DWORD blockLength, char* buffer, LONG size)
{
    DWORD len = s ? DWORD(strnlen(s, blockLength)) : 0;
    if (!buffer)
        return LONG(len);
    if (size < 0 || DWORD(size) < len + 1)
        return -1;
    if (len)
        std::memcpy(buffer, s, len);
    buffer[len] = '\0';
    return LONG(len);
}

// A binary block needs exactly its length and no terminator.
LONG GetBlock(const BYTE* block, DWORD length, void* buffer, LONG size)
{
    if (!buffer)
        return LONG(length);
    if (size < 0 || DWORD(size) < length)
        return -1;
    if (length)
        std::memcpy(buffer, block, length);
    return LONG(length);
}

}  // namespace

extern "C" {

LONG WINAPI Form_GetTitle(HFORM h, LPSTR buffer, LONG size)
{
    const FORMCORE* core = FormCoreOf(h);
    return core ? GetString(core->title, core->header.dwTitleLength, buffer, size) : 0;
}

LONG WINAPI Form_GetSubTitle(HFORM h, LPSTR buffer, LONG size)
{
    const FORMCORE* core = FormCoreOf(h);
    return core ? GetString(core->subTitle, core->header.dwSubTitleLength, buffer, size) : 0;
}

LONG WINAPI Form_GetInfo1(HFORM h, void* buffer, LONG size)
{
    const FORMCORE* core = FormCoreOf(h);
    return core ? GetBlock(core->info1, core->info1Length, buffer, size) : 0;
}

LONG WINAPI Form_GetInfo2(HFORM h, void* buffer, LONG size)
{
    const FORMCORE* core = FormCoreOf(h);
    return core ? GetBlock(core->info2, core->info2Length, buffer, size) : 0;
}

LONG WINAPI Form_Read(HFORM h, void* buffer, LONG size)
{
    FORMCORE* core = FormCoreOf(h);
    if (!core || core->created || !buffer || size <= 0)
        return 0;
    // dwDataLength is reduced by each read, so it counts the bytes left rather than the section
    // size; with 100 left and size 4096, want is 100.
    DWORD want = DWORD(size) < core->header.dwDataLength ? DWORD(size) : core->header.dwDataLength;
    if (want == 0)
        return 0;
    LONG got = core->io->read(core->file, buffer, want);
    // A failure and the end both return 0.
    if (got <= 0)
        return 0;
    core->header.dwDataLength -= DWORD(got);
    return got;
}

LONG WINAPI Form_Write(HFORM h, const void* buffer, LONG size)
{
    FORMCORE* core = FormCoreOf(h);
    if (!core || !core->created || !buffer || size <= 0)
        return 0;
    // The sum is checked in 64 bits. A write that would take the section past kFormMaxSection is
    // refused whole and marks the form failed.
    if (ULONGLONG(core->header.dwDataLength) + DWORD(size) > kFormMaxSection) {
        core->failed = TRUE;
        return 0;
    }
    DWORD put = core->io->write(core->file, buffer, DWORD(size));
    // A reported count larger than size is treated as nothing written.
    if (put > DWORD(size))
        put = 0;
    core->header.dwDataLength += put;
    if (put < DWORD(size))
        core->failed = TRUE;
    return LONG(put);
}

}  // extern "C"
