// Helpers of the picture tests: the EMF section of a form file split into its records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "formbytes.h"

namespace formtest {

struct EmfRecord {
    DWORD type;
    std::vector<uint8_t> bytes;  // the whole record
    DWORD Word(size_t i) const { return U32(bytes, 4 * i); }
    std::vector<DWORD> Words() const { return Words(0, bytes.size() / 4); }
    // Words [from, to).
    std::vector<DWORD> Words(size_t from, size_t to) const
    {
        std::vector<DWORD> w(to > from && to <= bytes.size() / 4 ? to - from : 0);
        std::memcpy(w.data(), bytes.data() + 4 * from, w.size() * 4);
        return w;
    }
};

// The EMF section of a form file; empty when it has none or it lies outside the file.
inline std::vector<uint8_t> EmfSection(const std::vector<uint8_t>& form)
{
    if (form.size() < sizeof(FORMHEADER))
        return {};
    FORMHEADER h = HeaderOf(form);
    if (!h.dwEmfLength || size_t(h.dwEmfOffset) + h.dwEmfLength > form.size())
        return {};
    return {form.begin() + h.dwEmfOffset, form.begin() + h.dwEmfOffset + h.dwEmfLength};
}

// Records in file order; stops at a record whose size does not fit.
inline std::vector<EmfRecord> EmfRecords(const std::vector<uint8_t>& emf)
{
    std::vector<EmfRecord> out;
    for (size_t at = 0; at + 8 <= emf.size();) {
        DWORD size = U32(emf, at + 4);
        if (size < 8 || size % 4 || at + size > emf.size())
            break;
        out.push_back({U32(emf, at), {emf.begin() + at, emf.begin() + at + size}});
        at += size;
    }
    return out;
}

// Types of the records after the header and before the end record, comments shown as
// "c<code>".
inline std::string Kinds(const std::vector<EmfRecord>& records, size_t from = 0)
{
    std::string s;
    for (size_t i = from; i < records.size(); ++i) {
        const EmfRecord& r = records[i];
        if (!s.empty())
            s += ' ';
        if (r.type == 70 && r.bytes.size() > 12)
            s += "c" + std::to_string(r.bytes[12]);
        else
            s += std::to_string(r.type);
    }
    return s;
}

}  // namespace formtest
