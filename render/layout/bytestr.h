// CgByteStr: a byte string that either borrows the caller's bytes or owns a copy;
// CgByteStrArray: a counted array of owned byte strings.
#pragma once

#include <cstddef>

#include "render/layout/kvmem.h"
#include "win/types.h"

class CgByteStr : public KvObject {
public:
    CgByteStr() = default;
    // Without copy, or with length 0, the string borrows bytes; with copy it owns a copy
    // and is left empty (length 0) when that copy cannot be allocated.
    CgByteStr(const void* bytes, size_t length, bool copy);
    CgByteStr(const CgByteStr& other);
    CgByteStr& operator=(const CgByteStr& other);
    ~CgByteStr() { Delete(); }

    const BYTE* Pointer() const { return owns_ ? owned_ : borrowed_; }
    size_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    // Frees an owned buffer; the string is then empty and owning.
    void Delete();
    // Owning copy of bytes in place of the content; false (and empty) when out of memory.
    bool Assign(const void* bytes, size_t length);
    // Drops the first n bytes, keeping the rest as an owned copy; false when out of memory.
    bool DropFront(size_t n);

    bool operator==(const CgByteStr& other) const;
    bool operator!=(const CgByteStr& other) const { return !(*this == other); }
    // New owning string of both in order (empty when out of memory).
    CgByteStr operator+(const CgByteStr& other) const;

private:
    BYTE* owned_ = nullptr;
    const BYTE* borrowed_ = nullptr;
    size_t length_ = 0;
    bool owns_ = true;
};

class CgByteStrArray : public KvObject {
public:
    explicit CgByteStrArray(size_t count = 0);
    CgByteStrArray(const CgByteStrArray& other);
    CgByteStrArray& operator=(const CgByteStrArray&) = delete;
    ~CgByteStrArray() { Release(); }

    size_t Count() const { return count_; }
    // The string at index, or nullptr for an empty slot or an index beyond the count.
    CgByteStr* operator[](size_t index) const { return index < count_ ? items_[index] : nullptr; }
    // Address of the slot at index, nullptr beyond the count.
    CgByteStr** Slot(size_t index) { return index < count_ ? &items_[index] : nullptr; }

private:
    void Release();

    size_t count_ = 0;
    CgByteStr** items_ = nullptr;
};
