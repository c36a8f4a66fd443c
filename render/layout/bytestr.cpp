/*
 * Byte strings that either point at the caller's bytes or hold a copy made with KvAlloc, and
 * arrays of pointers to such strings. Every copying path goes through Assign, which allocates and
 * fills the new buffer before freeing the old one, so a failed allocation leaves the string empty
 * and owning. Delete returns a string to the same empty owning state as the default constructor.
 */
#include "render/layout/bytestr.h"

#include <cstring>

CgByteStr::CgByteStr(const void* bytes, size_t length, bool copy)
{
    // A zero-length string borrows even when a copy is asked for, so no zero-byte allocation is
    // made.
    if (!copy || length == 0) {
        borrowed_ = static_cast<const BYTE*>(bytes);
        length_ = length;
        owns_ = false;
        return;
    }
    Assign(bytes, length);
}

CgByteStr::CgByteStr(const CgByteStr& other) { Assign(other.Pointer(), other.Length()); }

CgByteStr& CgByteStr::operator=(const CgByteStr& other)
{
    if (this != &other)
        Assign(other.Pointer(), other.Length());
    return *this;
}

void CgByteStr::Delete()
{
    if (owns_)
        KvFree(owned_);
    owned_ = nullptr;
    borrowed_ = nullptr;
    length_ = 0;
    owns_ = true;
}

bool CgByteStr::Assign(const void* bytes, size_t length)
{
    BYTE* copy = nullptr;
    // The copy is made before Delete, so bytes may lie inside this string's current buffer.
    if (length) {
        copy = static_cast<BYTE*>(KvAlloc(length));
        if (copy)
            std::memcpy(copy, bytes, length);
    }
    Delete();
    owned_ = copy;
    length_ = copy ? length : 0;
    return copy || length == 0;
}

bool CgByteStr::DropFront(size_t n)
{
    if (n >= length_) {
        Delete();
        return true;
    }
    // The tail is copied before the current buffer is freed.
    CgByteStr rest(Pointer() + n, length_ - n, true);
    if (rest.Empty())
        return false;
    Delete();
    owned_ = rest.owned_;
    length_ = rest.length_;
    // rest's pointer is cleared so its destructor does not free the buffer now owned here.
    rest.owned_ = nullptr;
    rest.length_ = 0;
    return true;
}

bool CgByteStr::operator==(const CgByteStr& other) const
{
    return length_ == other.length_ && (length_ == 0 || std::memcmp(Pointer(), other.Pointer(), length_) == 0);
}

CgByteStr CgByteStr::operator+(const CgByteStr& other) const
{
    CgByteStr sum;
    size_t n = length_ + other.length_;
    if (n == 0)
        return sum;
    sum.owned_ = static_cast<BYTE*>(KvAlloc(n));
    // A failed allocation returns an empty string.
    if (!sum.owned_)
        return sum;
    if (length_)
        std::memcpy(sum.owned_, Pointer(), length_);
    if (other.length_)
        std::memcpy(sum.owned_ + length_, other.Pointer(), other.length_);
    sum.length_ = n;
    return sum;
}

CgByteStrArray::CgByteStrArray(size_t count)
{
    if (count == 0)
        return;
    items_ = static_cast<CgByteStr**>(KvAlloc(count * sizeof(CgByteStr*)));
    // A failed allocation leaves an array of count 0.
    count_ = items_ ? count : 0;
}

CgByteStrArray::CgByteStrArray(const CgByteStrArray& other) : CgByteStrArray(other.count_)
{
    if (count_ != other.count_)
        return;
    for (size_t i = 0; i < count_; ++i) {
        const CgByteStr* s = other.items_[i];
        if (!s)
            continue;
        items_[i] = new (std::nothrow) CgByteStr(*s);
        // A copy shorter than its source means its allocation failed, since Assign leaves length
        // 0; the whole array is then released and left empty.
        if (!items_[i] || items_[i]->Length() != s->Length()) {
            Release();
            return;
        }
    }
}

void CgByteStrArray::Release()
{
    // Frees each string and then the pointer array itself.
    for (size_t i = 0; i < count_; ++i)
        delete items_[i];
    KvFree(items_);
    items_ = nullptr;
    count_ = 0;
}
