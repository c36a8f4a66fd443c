#include "common/printerdata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

const PRINTERDATANAME PRINTERDATANAMES[PDI_COUNT] = {
    {"TTFontSubTableSize", "TTFontSubTable"},
    {"TTFontDefTableSize", "TTFontDefTable"},
    {"TrayFormSize", "TrayFormTable"},
    {"PrinterDataSize", "PrinterData"},
    {"AutoPaletteSize", "AutoPaletteData"},
    {"AutoPaletteControlSize", "AutoPaletteControl"},
    {"AutoPaletteCountSize", "AutoPaletteCount"},
    {"PaperSize", "PaperData"},
    {"HeadShadingSize", "HeadShadingData"},
    {"OverlaySize", "OverlayData"},
};

namespace {

// A chunked value never needs more than this; a larger claim is treated as damaged.
constexpr uint64_t kMaxPairBytes = 64u << 20;

bool ValidIndex(int index) { return index >= 0 && index < PDI_COUNT; }

bool WriteDword(const PrinterDataSetter& set, std::string_view name, DWORD value)
{
    BYTE b[4];
    std::memcpy(b, &value, 4);
    return set(name, kPrinterDataDword, b, 4);
}

bool WritePiece(const PrinterDataSetter& set, std::string_view sizeName, std::string_view dataName,
                const BYTE* data, DWORD size)
{
    return WriteDword(set, sizeName, size) && set(dataName, kPrinterDataBinary, data, size);
}

// A value that must be exactly `size` bytes long.
bool ReadExact(const PrinterDataGetter& get, std::string_view name, DWORD size, std::vector<BYTE>& out)
{
    out.clear();
    if (!get(name, nullptr, out) || out.size() != size) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

PrinterDataGetter TwoCallPrinterDataGetter(PrinterDataQuery query)
{
    return [query = std::move(query)](std::string_view name, DWORD* type, std::vector<BYTE>& bytes) {
        std::u16string wide(name.begin(), name.end());
        DWORD needed = 0, t = 0;
        bytes.clear();
        DWORD rc = query(wide.data(), &t, nullptr, 0, &needed);
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return false;
        // A value another program makes longer between the size and the data is asked for again
        // at its new size, a few times.
        for (int tries = 0; needed && tries < 8; ++tries) {
            bytes.resize(needed);
            DWORD got = 0;
            rc = query(wide.data(), &t, bytes.data(), needed, &got);
            if (rc == ERROR_MORE_DATA && got > needed) {
                needed = got;
                continue;
            }
            if (rc != ERROR_SUCCESS || got > needed) break;
            bytes.resize(got);
            if (type) *type = t;
            return true;
        }
        if (needed) {
            bytes.clear();
            return false;
        }
        if (type) *type = t;
        return true;
    };
}

std::string ChunkValueName(std::string_view base, unsigned chunk)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*s%02u", int(base.size() > 40 ? 40 : base.size()), base.data(), chunk);
    return buf;
}

bool ReadPrinterDataDword(const PrinterDataGetter& get, std::string_view name, DWORD& value)
{
    std::vector<BYTE> b;
    if (!get(name, nullptr, b) || b.size() != 4) return false;
    std::memcpy(&value, b.data(), 4);
    return true;
}

namespace {

// The pair by the size/data rule alone.
bool ReadPairValues(const PrinterDataGetter& get, int index, std::vector<BYTE>& data)
{
    data.clear();
    const PRINTERDATANAME& n = PRINTERDATANAMES[index];
    DWORD sizeWord = 0;
    if (!ReadPrinterDataDword(get, n.sizeName, sizeWord) || sizeWord == 0) return false;

    const LONG signedSize = LONG(sizeWord);
    if (signedSize > 0) return ReadExact(get, n.dataName, sizeWord, data);

    // Chunked: every chunk's size first, then the chunks one after the other.
    const uint64_t chunks = uint64_t(-int64_t(signedSize));
    std::vector<DWORD> sizes;
    uint64_t total = 0;
    for (uint64_t k = 1; k <= chunks; ++k) {
        DWORD s = 0;
        if (!ReadPrinterDataDword(get, ChunkValueName(n.sizeName, unsigned(k)), s) || LONG(s) <= 0) return false;
        total += s;
        if (total > kMaxPairBytes) return false;
        sizes.push_back(s);
    }
    std::vector<BYTE> piece;
    data.reserve(size_t(total));
    for (uint64_t k = 1; k <= chunks; ++k) {
        if (!ReadExact(get, ChunkValueName(n.dataName, unsigned(k)), sizes[k - 1], piece)) {
            data.clear();
            return false;
        }
        data.insert(data.end(), piece.begin(), piece.end());
    }
    return true;
}

// The pair by the size/data rule: the size value 0 first and its real value last.
bool WritePairValues(const PrinterDataSetter& set, int index, const BYTE* data, DWORD size)
{
    const PRINTERDATANAME& n = PRINTERDATANAMES[index];
    if (!WriteDword(set, n.sizeName, 0)) return false;
    if (size == 0) return true;
    if (size < kPrinterDataChunk)
        return set(n.dataName, kPrinterDataBinary, data, size) && WriteDword(set, n.sizeName, size);

    const DWORD chunks = (size + kPrinterDataChunk - 1) / kPrinterDataChunk;
    for (DWORD k = 1; k <= chunks; ++k) {
        const DWORD offset = (k - 1) * kPrinterDataChunk;
        const DWORD piece = k < chunks ? kPrinterDataChunk : (size - 1) % kPrinterDataChunk + 1;
        if (!WritePiece(set, ChunkValueName(n.sizeName, k), ChunkValueName(n.dataName, k), data + offset, piece))
            return false;
    }
    return WriteDword(set, n.sizeName, DWORD(-LONG(chunks)));
}

// The pairs saved together share one saving copy: the preset store's three.
int SavingGroup(int index)
{
    return index == PDI_AUTOPALETTECONTROL || index == PDI_AUTOPALETTECOUNT ? int(PDI_AUTOPALETTEDATA) : index;
}

// A saving copy as read: a DWORD stamp, then, while a save is under way (or was cut short),
// for each pair it keeps a DWORD index, a DWORD size and that many bytes (size 0: the pair held
// no data). Every write of the copy gives it the next stamp, so a reader that finds the same
// stamp before and after its reads knows that no save wrote in between.
struct SavingCopy {
    bool read = false;  // false: there is none yet, or it could not be read
    DWORD stamp = 0;
    std::vector<std::pair<int, std::vector<BYTE>>> pairs;  // what a save in progress keeps

    bool SameAs(const SavingCopy& o) const { return read == o.read && stamp == o.stamp; }
};

// The pairs of a copy's list from byte `at` on; false when the bytes are not such a list.
bool SavingCopyPairs(const std::vector<BYTE>& bytes, size_t at, int group,
                     std::vector<std::pair<int, std::vector<BYTE>>>& pairs)
{
    pairs.clear();
    while (at < bytes.size()) {
        DWORD index = 0, size = 0;
        if (bytes.size() - at < 8) break;
        std::memcpy(&index, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        at += 8;
        if (!ValidIndex(int(index)) || SavingGroup(int(index)) != group || size > bytes.size() - at) break;
        pairs.emplace_back(int(index), std::vector<BYTE>(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + size)));
        at += size;
    }
    if (at == bytes.size()) return true;
    pairs.clear();
    return false;
}

// The copy of a group. One that is not such a list (damaged) keeps no pairs. Earlier versions
// wrote the list without a stamp (and emptied the copy to nothing); such a copy that a save of
// theirs left behind still keeps its pairs, its first four bytes standing for the stamp.
SavingCopy ReadSavingCopy(const PrinterDataGetter& get, int group)
{
    SavingCopy copy;
    std::vector<BYTE> bytes;
    if (!get(SavingValueName(group), nullptr, bytes)) return copy;
    copy.read = true;
    if (bytes.size() < 4) return copy;
    std::memcpy(&copy.stamp, bytes.data(), 4);
    if (!SavingCopyPairs(bytes, 4, group, copy.pairs)) SavingCopyPairs(bytes, 0, group, copy.pairs);
    return copy;
}

bool WriteSavingCopy(const PrinterDataSetter& set, int group, DWORD stamp, const std::vector<DataPairRead>& pairs)
{
    std::vector<BYTE> bytes(4);
    std::memcpy(bytes.data(), &stamp, 4);
    for (const DataPairRead& r : pairs) {
        const DWORD head[2] = {DWORD(r.index), DWORD(r.data.size())};
        const BYTE* h = reinterpret_cast<const BYTE*>(head);
        bytes.insert(bytes.end(), h, h + sizeof head);
        bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    }
    return set(SavingValueName(group), kPrinterDataBinary, bytes.data(), DWORD(bytes.size()));
}

}  // namespace

std::string SavingValueName(int index)
{
    return ValidIndex(index) ? std::string(PRINTERDATANAMES[SavingGroup(index)].dataName) + "Saving" : std::string();
}

namespace {

// How many times a reader reads the pairs before it gives up on values no save cut into.
constexpr int kPairReads = 16;

// The pairs as one save left them, with the saving copy as it was around the reads taken (a
// save goes on from that copy's stamp and keeps what it holds).
bool ReadPairsOfOneSave(const PrinterDataGetter& get, DataPairRead* reads, size_t count, SavingCopy& seen)
{
    if (!reads || count == 0) return false;
    for (size_t i = 0; i < count; ++i) {
        reads[i].data.clear();
        reads[i].found = false;
    }
    if (!ValidIndex(reads[0].index)) return false;
    const int group = SavingGroup(reads[0].index);
    for (size_t i = 0; i < count; ++i)
        if (!ValidIndex(reads[i].index) || SavingGroup(reads[i].index) != group) return false;
    // Another program may save the pairs while their values are read one by one. Its save
    // writes the saving copy first and last, each time with a new stamp: the pairs the copy
    // keeps, it keeps as they were before that save, whole. The rest are read between two
    // looks at the copy, and they are the values some save left only when the stamp did not
    // change in between (two equal rounds of reads are not enough: saves of old and new in
    // turn can cut two rounds the same way). A pair that reads as missing or damaged is read
    // again so, and must read the same: a read that failed once (the store busy) is not taken
    // for a pair without data. So must every pair when the copy could not be read (none yet,
    // or the store busy at both looks): a save may have run through in between. Saves without
    // a pause through every round give no data rather than a mix.
    std::vector<DataPairRead> before;
    for (int round = 0; round < kPairReads; ++round) {
        if (round > 0) std::this_thread::yield();
        const SavingCopy copy = ReadSavingCopy(get, group);
        bool fromCopyOnly = true, whole = true;
        for (size_t i = 0; i < count; ++i) {
            DataPairRead& r = reads[i];
            auto held = std::find_if(copy.pairs.begin(), copy.pairs.end(), [&](const auto& p) { return p.first == r.index; });
            if (held != copy.pairs.end()) {
                r.data = held->second;
                r.found = !r.data.empty();
            } else {
                r.found = ReadPairValues(get, r.index, r.data);
                fromCopyOnly = false;
                whole = whole && r.found;
            }
        }
        if (fromCopyOnly) {
            seen = copy;
            return true;
        }
        if (!ReadSavingCopy(get, group).SameAs(copy)) {
            before.clear();
            continue;
        }
        if ((whole && copy.read) || (!before.empty() && std::equal(reads, reads + count, before.begin(), [](const DataPairRead& a, const DataPairRead& b) {
                          return a.found == b.found && a.data == b.data;
                      }))) {
            seen = copy;
            return true;
        }
        before.assign(reads, reads + count);
    }
    for (size_t i = 0; i < count; ++i) {
        reads[i].data.clear();
        reads[i].found = false;
    }
    return false;
}

}  // namespace

bool ReadDataPairs(const PrinterDataGetter& get, DataPairRead* reads, size_t count)
{
    SavingCopy seen;
    return ReadPairsOfOneSave(get, reads, count, seen);
}

bool ReadDataPair(const PrinterDataGetter& get, int index, std::vector<BYTE>& data)
{
    DataPairRead read{index, {}, false};
    const bool found = ReadDataPairs(get, &read, 1) && read.found;
    data = std::move(read.data);
    return found;
}

bool WriteDataPairs(const PrinterDataGetter& get, const PrinterDataSetter& set, const DataPairWrite* writes,
                    size_t count)
{
    if (!writes || count == 0 || !ValidIndex(writes[0].index)) return false;
    const int group = SavingGroup(writes[0].index);
    for (size_t i = 0; i < count; ++i) {
        const DataPairWrite& w = writes[i];
        if (!ValidIndex(w.index) || SavingGroup(w.index) != group || (w.size && !w.data) || LONG(w.size) < 0 ||
            w.size > kMaxPairBytes)
            return false;
        for (size_t k = 0; k < i; ++k)
            if (writes[k].index == w.index) return false;
    }
    // 1. What the pairs read as now (a copy a save left behind included) goes into the copy;
    // when that cannot be told, nothing is written.
    // The stamp goes on from the copy seen around that read: a look of its own could fail (the
    // store busy) and start the stamps again at one that readers have already seen.
    std::vector<DataPairRead> old(count);
    for (size_t i = 0; i < count; ++i) old[i].index = writes[i].index;
    SavingCopy seen;
    if (!ReadPairsOfOneSave(get, old.data(), count, seen)) return false;
    // Pairs of the group that a save cut short left in the copy, and that this save does not
    // write, are put back as the copy holds them (a pair it holds twice, as read: the first):
    // once the copy is emptied they read as their own values again, and those may be
    // half-written.
    std::vector<DataPairRead> kept;
    for (const auto& held : seen.pairs) {
        const int index = held.first;
        if (std::none_of(writes, writes + count, [&](const DataPairWrite& w) { return w.index == index; }) &&
            std::none_of(kept.begin(), kept.end(), [&](const DataPairRead& k) { return k.index == index; }))
            kept.push_back({index, held.second, !held.second.empty()});
    }
    old.insert(old.end(), kept.begin(), kept.end());
    const DWORD stamp = seen.stamp + 1;
    if (!WriteSavingCopy(set, group, stamp, old)) return false;
    // 2. The pairs, 3. the copy emptied.
    for (size_t i = 0; i < count; ++i)
        if (!WritePairValues(set, writes[i].index, writes[i].data, writes[i].size)) return false;
    for (const DataPairRead& k : kept)
        if (!WritePairValues(set, k.index, k.data.data(), DWORD(k.data.size()))) return false;
    return WriteSavingCopy(set, group, stamp + 1, {});
}

bool WriteDataPair(const PrinterDataGetter& get, const PrinterDataSetter& set, int index, const BYTE* data, DWORD size)
{
    const DataPairWrite write{index, data, size};
    return WriteDataPairs(get, set, &write, 1);
}

// ---------------------------------------------------------------------------------------

bool IsNonWesternAnsiCodePage(UINT acp)
{
    return acp != 1252 && acp != 932 && acp != 936 && acp != 949 && acp != 950;
}

PRINTERPROPERTIES DefaultPrinterProperties(bool deviceHalftone, bool metric, UINT acp)
{
    PRINTERPROPERTIES p;
    std::memset(&p, 0, sizeof p);
    p.version = kPrinterPropertiesVersion;
    p.size = sizeof(PRINTERPROPERTIES);
    p.deviceFlags = (metric ? PPF_METRIC : 0) | (deviceHalftone ? PPF_DEVICE_HT : 0) |
                    (IsNonWesternAnsiCodePage(acp) ? PPF_NON_WESTERN_ACP : 0);
    p.carried8 = 15;
    p.carried12 = 45;
    p.headShadingOn = 2;
    p.cutterOption = 1;
    p.presetCheckEnabled = 2;
    p.presetEditAllowed = 2;
    p.carried392 = 4;
    p.carried394 = -1;
    p.carried396 = 258;
    return p;
}

bool PrinterPropertiesFromBytes(const std::vector<BYTE>& bytes, PRINTERPROPERTIES& props)
{
    constexpr size_t kHeader = offsetof(PRINTERPROPERTIES, deviceFlags) + sizeof(DWORD);
    if (bytes.size() < kHeader) return false;
    WORD sizeWord;
    std::memcpy(&sizeWord, bytes.data() + offsetof(PRINTERPROPERTIES, size), 2);
    if (sizeWord < kHeader) return false;
    size_t take = bytes.size();
    if (take > sizeWord) take = sizeWord;
    if (take > sizeof(PRINTERPROPERTIES)) take = sizeof(PRINTERPROPERTIES);
    std::memcpy(&props, bytes.data(), take);
    props.version = kPrinterPropertiesVersion;
    props.size = sizeof(PRINTERPROPERTIES);
    return true;
}

// ---------------------------------------------------------------------------------------

std::vector<PAPERITEM> PaperItemsFromBytes(const std::vector<BYTE>& bytes)
{
    std::vector<PAPERITEM> rows;
    for (size_t at = 0; at + sizeof(PAPERITEM) <= bytes.size(); at += sizeof(PAPERITEM)) {
        PAPERITEM item;
        std::memcpy(&item, bytes.data() + at, sizeof item);
        if (item.id < 0) break;
        rows.push_back(item);
    }
    return rows;
}

std::vector<BYTE> PaperItemsToBytes(const std::vector<PAPERITEM>& rows)
{
    std::vector<BYTE> out((rows.size() + 1) * sizeof(PAPERITEM), 0);
    if (!rows.empty()) std::memcpy(out.data(), rows.data(), rows.size() * sizeof(PAPERITEM));
    const SHORT end = -1;
    std::memcpy(out.data() + rows.size() * sizeof(PAPERITEM), &end, sizeof end);
    return out;
}

// ---------------------------------------------------------------------------------------

bool HeadShadingFromBytes(const std::vector<BYTE>& bytes, HEADSHADINGDATA& data)
{
    if (bytes.size() < sizeof(HEADSHADINGDATA)) return false;
    std::memcpy(&data, bytes.data(), sizeof data);
    return true;
}

DWORD HeadShadingStoredLength(const BYTE* bytes, DWORD received)
{
    if (!bytes || received < 92 || std::memcmp(bytes + 56, kHeadShadingMarker, 16) != 0) return 0;
    const uint64_t length = uint64_t(bytes[88]) << 24 | uint64_t(bytes[89]) << 16 | uint64_t(bytes[90]) << 8 | bytes[91];
    const uint64_t stored = 36 + length;
    return DWORD(stored < received ? stored : received);
}

// ---------------------------------------------------------------------------------------

TTFontSubst TTFontSubTableFromBytes(const std::vector<BYTE>& bytes)
{
    TTFontSubst table;
    const size_t count = bytes.size() / 2;
    auto at = [&](size_t i) { return WCHAR(bytes[2 * i] | bytes[2 * i + 1] << 8); };
    size_t i = 0;
    // One string from i up to its NUL; false when the value ends first.
    auto next = [&](std::u16string& s) {
        s.clear();
        while (i < count) {
            WCHAR c = at(i++);
            if (c == 0) return true;
            s.push_back(c);
        }
        return false;
    };
    std::u16string face, device;
    while (next(face) && !face.empty() && next(device)) table.emplace_back(face, device);
    return table;
}

std::vector<BYTE> TTFontSubTableToBytes(const TTFontSubst& table)
{
    std::vector<BYTE> out;
    auto put = [&](const std::u16string& s) {
        for (WCHAR c : s) {
            out.push_back(BYTE(c));
            out.push_back(BYTE(c >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    };
    for (const auto& [face, device] : table) {
        put(face);
        put(device);
    }
    put(u"");
    return out;
}
