/*
 * Keeps a page's bytes in an engine file whose name is made at the first nonempty Append. Each
 * Append or Read loads and maps the whole file, copies at an offset and frees the mapping, so only
 * size_ and readPos_ carry over between calls.
 */
#include "render/layout/spoolfile.h"

#include <cstdint>
#include <cstring>

#include "win/eng.h"

bool CsSpoolFile::MakeName()
{
    // "KV5" and the object's address in hexadecimal.
    char text[3 + 2 * sizeof(uintptr_t) + 1] = "KV5";
    static const char kHex[] = "0123456789ABCDEF";
    uintptr_t a = reinterpret_cast<uintptr_t>(this);
    char digits[2 * sizeof(uintptr_t)];
    size_t n = 0;
    // Hex digits come out lowest first and are copied back reversed, so address 0x1A0 gives
    // KV51A0.
    do {
        digits[n++] = kHex[a & 0xF];
        a >>= 4;
    } while (a);
    for (size_t i = 0; i < n; ++i)
        text[3 + i] = digits[n - 1 - i];
    text[3 + n] = '\0';
    size_t len = 3 + n;
    name_ = static_cast<WCHAR*>(KvAlloc((len + 1) * sizeof(WCHAR)));
    if (!name_)
        return false;
    // The terminating zero is copied too, with each ASCII byte widened to one WCHAR.
    for (size_t i = 0; i <= len; ++i)
        name_[i] = WCHAR(uint8_t(text[i]));
    return true;
}

LONG CsSpoolFile::Append(const void* bytes, DWORD length)
{
    if (discarded_)
        return -1;
    if (length == 0)
        return 0;
    if (!name_ && !MakeName())
        return -5;
    // Sizes stay below 2³¹, so the new total fits a DWORD and the return value fits a LONG.
    if (uint64_t(size_) + length > 0x7FFFFFFFu)
        return -4;
    DWORD need = size_ + length;
    HANDLE h = EngLoadModuleForWrite(name_, need);
    if (!h) {
        // A failure before any file exists drops the name so the next append makes it anew; once
        // the file is created the name is kept.
        if (!created_) {
            KvFree(name_);
            name_ = nullptr;
        }
        return -4;
    }
    created_ = true;
    ULONG mapped = 0;
    auto* base = static_cast<BYTE*>(EngMapModule(h, &mapped));
    // size_ grows only after a mapped copy succeeds, so a failed append leaves the recorded length
    // as it was.
    if (!base || mapped < need) {
        EngFreeModule(h);
        return -4;
    }
    std::memcpy(base + size_, bytes, length);
    EngFreeModule(h);
    size_ = need;
    return LONG(length);
}

LONG CsSpoolFile::Read(void* buffer, DWORD size, LONG position)
{
    if (discarded_ || !created_ || size_ == 0)
        return 0;
    // A position past the end is clamped to size_, where the read then yields 0.
    if (position >= 0)
        readPos_ = DWORD(position) < size_ ? DWORD(position) : size_;
    DWORD n = size_ - readPos_ < size ? size_ - readPos_ : size;
    if (n == 0)
        return 0;
    HANDLE h = EngLoadModule(name_);
    if (!h)
        return 0;
    ULONG mapped = 0;
    auto* base = static_cast<const BYTE*>(EngMapModule(h, &mapped));
    // The mapping must cover all size_ bytes before any are copied.
    if (!base || mapped < size_) {
        EngFreeModule(h);
        return 0;
    }
    std::memcpy(buffer, base + readPos_, n);
    EngFreeModule(h);
    readPos_ += n;
    return LONG(n);
}

void CsSpoolFile::Remove()
{
    if (created_)
        EngDeleteFile(name_);
    created_ = false;
    KvFree(name_);
    name_ = nullptr;
}

// After this, later Append and Flush calls give −1 and Read gives 0.
void CsSpoolFile::Discard()
{
    Remove();
    size_ = 0;
    readPos_ = 0;
    discarded_ = true;
}

LONG CsSpoolFile::Flush()
{
    if (discarded_)
        return -1;
    readPos_ = 0;
    return 1;
}
