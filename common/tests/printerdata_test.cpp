#include "common/printerdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <numeric>

namespace {

// An in-memory store that both callbacks work on.
struct Store {
    std::map<std::string, std::pair<DWORD, std::vector<BYTE>>> values;
    int failWriteAt = -1;  // the n-th write fails (0 = the first)
    int writes = 0;
    int gets = 0;
    int failGetAt = -1;                  // the n-th read fails
    std::function<void(int)> beforeGet;  // another program's turn before the n-th read

    PrinterDataGetter getter()
    {
        return [this](std::string_view name, DWORD* type, std::vector<BYTE>& bytes) {
            if (beforeGet) beforeGet(gets);
            if (gets++ == failGetAt) return false;
            auto it = values.find(std::string(name));
            if (it == values.end()) return false;
            if (type) *type = it->second.first;
            bytes = it->second.second;
            return true;
        };
    }
    PrinterDataSetter setter()
    {
        return [this](std::string_view name, DWORD type, const BYTE* bytes, DWORD size) {
            if (writes++ == failWriteAt) return false;
            values[std::string(name)] = {type, std::vector<BYTE>(bytes, bytes + size)};
            return true;
        };
    }
    void putDword(const std::string& name, DWORD v)
    {
        std::vector<BYTE> b(4);
        std::memcpy(b.data(), &v, 4);
        values[name] = {kPrinterDataDword, b};
    }
    LONG dword(const std::string& name) const
    {
        LONG v = 0;
        std::memcpy(&v, values.at(name).second.data(), 4);
        return v;
    }
};

std::vector<BYTE> Pattern(size_t n)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = BYTE(i * 7 + 3);
    return v;
}

TEST(PrinterDataPair, ChunkNamesTakeTwoDigitsOrMore)
{
    EXPECT_EQ(ChunkValueName("PaperSize", 1), "PaperSize01");
    EXPECT_EQ(ChunkValueName("PaperData", 12), "PaperData12");
    EXPECT_EQ(ChunkValueName("PaperData", 100), "PaperData100");
}

// Sizes at the chunk boundary: the stored layout and the read-back.
TEST(PrinterDataPair, WritesAndReadsAtChunkBoundaries)
{
    struct Case {
        DWORD size;
        LONG sizeValue;
        std::vector<DWORD> chunks;
    } cases[] = {
        {1, 1, {}},
        {767, 767, {}},
        {768, -1, {768}},
        {769, -2, {768, 1}},
        {14692, -20, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Store s;
        auto data = Pattern(c.size);
        ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, data.data(), c.size));
        EXPECT_EQ(s.dword("PaperSize"), c.sizeValue);
        if (c.sizeValue > 0) {
            EXPECT_EQ(s.values.at("PaperData").second, data);
            EXPECT_EQ(s.values.at("PaperData").first, kPrinterDataBinary);
        } else {
            EXPECT_FALSE(s.values.count("PaperData"));
            for (size_t k = 0; k < c.chunks.size(); ++k) {
                EXPECT_EQ(s.dword(ChunkValueName("PaperSize", unsigned(k + 1))), LONG(c.chunks[k]));
                EXPECT_EQ(s.values.at(ChunkValueName("PaperData", unsigned(k + 1))).second.size(), c.chunks[k]);
            }
        }
        EXPECT_EQ(s.values.at("PaperDataSaving").second.size(), 4u) << "the saving copy is emptied (to its stamp) at the end";
        std::vector<BYTE> back;
        ASSERT_TRUE(ReadDataPair(s.getter(), PDI_PAPERDATA, back));
        EXPECT_EQ(back, data);
    }
}

TEST(PrinterDataPair, DamagedValuesReadAsNoData)
{
    auto data = Pattern(2000);  // three chunks
    struct Case {
        const char* what;
        std::function<void(Store&)> damage;
    } cases[] = {
        {"nothing written", [](Store& s) { s.values.clear(); }},
        {"size value zero", [](Store& s) { s.putDword("PaperSize", 0); }},
        {"size value short", [](Store& s) { s.values["PaperSize"].second.resize(2); }},
        {"chunk size missing", [](Store& s) { s.values.erase("PaperSize02"); }},
        {"chunk size negative", [](Store& s) { s.putDword("PaperSize02", DWORD(-5)); }},
        {"more chunks claimed", [](Store& s) { s.putDword("PaperSize", DWORD(-4)); }},
        {"chunk data missing", [](Store& s) { s.values.erase("PaperData03"); }},
        {"chunk data truncated", [](Store& s) { s.values["PaperData01"].second.resize(700); }},
        {"chunk data longer", [](Store& s) { s.values["PaperData03"].second.push_back(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Store s;
        ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, data.data(), DWORD(data.size())));
        c.damage(s);
        std::vector<BYTE> back{1, 2, 3};
        EXPECT_FALSE(ReadDataPair(s.getter(), PDI_PAPERDATA, back));
        EXPECT_TRUE(back.empty());
    }
}

TEST(PrinterDataPair, SingleValueMustMatchItsSize)
{
    Store s;
    auto data = Pattern(100);
    ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PRINTERDATA, data.data(), 100));
    s.putDword("PrinterDataSize", 120);  // claims more than stored
    std::vector<BYTE> back;
    EXPECT_FALSE(ReadDataPair(s.getter(), PDI_PRINTERDATA, back));
    EXPECT_FALSE(ReadDataPair(s.getter(), 10, back));
    EXPECT_FALSE(ReadDataPair(s.getter(), -1, back));
}

// A save that fails at any of its writes (or a program that stops there, killed) leaves the
// pair reading as it was, whatever the old and new layouts; one that runs through reads as
// the new data. Old values: none, one value, chunks; new: one value, chunks, none.
TEST(PrinterDataPair, ASaveStoppedAtAnyWriteReadsAsTheOldValue)
{
    struct Case {
        int index;
        size_t oldSize, newSize;
    } cases[] = {
        {PDI_PRINTERDATA, 100, 60},      {PDI_PRINTERDATA, 0, 420},     {PDI_PAPERDATA, 2000, 1000},
        {PDI_PAPERDATA, 300, 2000},      {PDI_PAPERDATA, 2000, 300},    {PDI_HEADSHADINGDATA, 14692, 14692},
        {PDI_TRAYFORMTABLE, 80, 0},      {PDI_TTFONTSUBTABLE, 768, 769},
    };
    for (const auto& c : cases) {
        const auto oldData = Pattern(c.oldSize);
        const std::vector<BYTE> newData(c.newSize, 0xEE);
        // How many writes a save that runs through makes.
        Store full;
        if (c.oldSize) {
            ASSERT_TRUE(WriteDataPair(full.getter(), full.setter(), c.index, oldData.data(), DWORD(c.oldSize)));
        }
        full.writes = 0;
        ASSERT_TRUE(WriteDataPair(full.getter(), full.setter(), c.index, newData.data(), DWORD(c.newSize)));
        const int writes = full.writes;
        EXPECT_GE(writes, 3);
        for (int failAt = 0; failAt < writes; ++failAt) {
            SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.oldSize) + " -> " + std::to_string(c.newSize) +
                         ", write " + std::to_string(failAt) + " fails");
            Store s;
            if (c.oldSize) {
                ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), c.index, oldData.data(), DWORD(c.oldSize)));
            }
            s.writes = 0;
            s.failWriteAt = failAt;
            EXPECT_FALSE(WriteDataPair(s.getter(), s.setter(), c.index, newData.data(), DWORD(c.newSize)));
            EXPECT_EQ(s.writes, failAt + 1) << "the save goes on after a failed write";
            std::vector<BYTE> back;
            EXPECT_EQ(ReadDataPair(s.getter(), c.index, back), c.oldSize != 0);
            EXPECT_EQ(back, oldData);
            // The next save starts from the old value and runs through.
            s.failWriteAt = -1;
            ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), c.index, newData.data(), DWORD(c.newSize)));
            EXPECT_EQ(ReadDataPair(s.getter(), c.index, back), c.newSize != 0);
            EXPECT_EQ(back, newData);
            EXPECT_EQ(s.values.at(SavingValueName(c.index)).second.size(), 4u);
        }
    }
}

// The preset store's three pairs change together: a save of the three stopped at any write
// leaves all three as they were.
TEST(PrinterDataPair, ThePresetStoresThreePairsChangeTogether)
{
    const auto oldUser = Pattern(364 * 3), newUser = std::vector<BYTE>(364 * 4, 0x5A);
    const std::vector<BYTE> oldControl(32, 1), newControl(32, 2), oldCount{3, 0, 0, 0}, newCount{4, 0, 0, 0};
    auto save = [](Store& s, const std::vector<BYTE>& control, const std::vector<BYTE>& user,
                   const std::vector<BYTE>& count) {
        const DataPairWrite w[] = {{PDI_AUTOPALETTECONTROL, control.data(), DWORD(control.size())},
                                   {PDI_AUTOPALETTEDATA, user.data(), DWORD(user.size())},
                                   {PDI_AUTOPALETTECOUNT, count.data(), DWORD(count.size())}};
        return WriteDataPairs(s.getter(), s.setter(), w, 3);
    };
    auto holds = [](Store& s, const std::vector<BYTE>& control, const std::vector<BYTE>& user,
                    const std::vector<BYTE>& count) {
        std::vector<BYTE> c, u, n;
        return ReadDataPair(s.getter(), PDI_AUTOPALETTECONTROL, c) && ReadDataPair(s.getter(), PDI_AUTOPALETTEDATA, u) &&
               ReadDataPair(s.getter(), PDI_AUTOPALETTECOUNT, n) && c == control && u == user && n == count;
    };
    EXPECT_EQ(SavingValueName(PDI_AUTOPALETTECOUNT), "AutoPaletteDataSaving");
    EXPECT_EQ(SavingValueName(PDI_AUTOPALETTECONTROL), "AutoPaletteDataSaving");
    EXPECT_EQ(SavingValueName(PDI_PAPERDATA), "PaperDataSaving");
    Store full;
    ASSERT_TRUE(save(full, oldControl, oldUser, oldCount));
    full.writes = 0;
    ASSERT_TRUE(save(full, newControl, newUser, newCount));
    for (int failAt = 0; failAt < full.writes; ++failAt) {
        SCOPED_TRACE(failAt);
        Store s;
        ASSERT_TRUE(save(s, oldControl, oldUser, oldCount));
        s.writes = 0;
        s.failWriteAt = failAt;
        EXPECT_FALSE(save(s, newControl, newUser, newCount));
        EXPECT_TRUE(holds(s, oldControl, oldUser, oldCount));
    }
    EXPECT_TRUE(holds(full, newControl, newUser, newCount));
    // Pairs of different stores, or one pair twice, are no one save.
    const DataPairWrite mixed[] = {{PDI_PAPERDATA, newUser.data(), 10}, {PDI_AUTOPALETTEDATA, newUser.data(), 10}};
    EXPECT_FALSE(WriteDataPairs(full.getter(), full.setter(), mixed, 2));
    const DataPairWrite twice[] = {{PDI_PAPERDATA, newUser.data(), 10}, {PDI_PAPERDATA, newUser.data(), 20}};
    EXPECT_FALSE(WriteDataPairs(full.getter(), full.setter(), twice, 2));
}

// A save of some of the preset store's pairs after a save of all three was cut short at any
// write: the pairs it does not write keep the values the cut save started from, and a read
// of all three beside that save gets one save's values.
TEST(PrinterDataPair, ASaveOfSomeOfTheGroupAfterOneCutShortKeepsTheOthers)
{
    const auto oldUser = Pattern(364 * 3), newUser = std::vector<BYTE>(364 * 4, 0x5A);
    const std::vector<BYTE> oldControl(32, 1), newControl(32, 2), oldCount{3, 0, 0, 0}, newCount{4, 0, 0, 0};
    const std::vector<BYTE> laterControl(32, 7);
    auto saveAll = [&](Store& s, bool fresh) {
        const auto& c = fresh ? newControl : oldControl;
        const auto& u = fresh ? newUser : oldUser;
        const auto& n = fresh ? newCount : oldCount;
        const DataPairWrite w[] = {{PDI_AUTOPALETTECONTROL, c.data(), DWORD(c.size())},
                                   {PDI_AUTOPALETTEDATA, u.data(), DWORD(u.size())},
                                   {PDI_AUTOPALETTECOUNT, n.data(), DWORD(n.size())}};
        return WriteDataPairs(s.getter(), s.setter(), w, 3);
    };
    Store full;
    ASSERT_TRUE(saveAll(full, false));
    full.writes = 0;
    ASSERT_TRUE(saveAll(full, true));
    for (int failAt = 0; failAt < full.writes; ++failAt) {
        SCOPED_TRACE("the save of the three stops at write " + std::to_string(failAt));
        Store s;
        ASSERT_TRUE(saveAll(s, false));
        s.writes = 0;
        s.failWriteAt = failAt;
        EXPECT_FALSE(saveAll(s, true));
        s.failWriteAt = -1;
        // The read of the three beside the save of one: at every read of it, that save runs.
        bool saving = false, saved = false;
        s.gets = 0;
        int at = 0;
        s.beforeGet = [&](int n) {
            if (saving || saved || n != at) return;
            saving = true;
            const DataPairWrite one{PDI_AUTOPALETTECONTROL, laterControl.data(), DWORD(laterControl.size())};
            EXPECT_TRUE(WriteDataPairs(s.getter(), s.setter(), &one, 1));
            saving = false;
            saved = true;
        };
        for (at = 0; at < 12; ++at) {
            saved = false;
            s.gets = 0;
            DataPairRead reads[] = {{PDI_AUTOPALETTEDATA, {}, false},
                                    {PDI_AUTOPALETTECONTROL, {}, false},
                                    {PDI_AUTOPALETTECOUNT, {}, false}};
            ASSERT_TRUE(ReadDataPairs(s.getter(), reads, 3));
            EXPECT_EQ(reads[0].data, oldUser);
            EXPECT_TRUE(reads[1].data == oldControl || reads[1].data == laterControl);
            EXPECT_EQ(reads[2].data, oldCount);
        }
        s.beforeGet = nullptr;
        DataPairRead after[] = {{PDI_AUTOPALETTEDATA, {}, false},
                                {PDI_AUTOPALETTECONTROL, {}, false},
                                {PDI_AUTOPALETTECOUNT, {}, false}};
        ASSERT_TRUE(ReadDataPairs(s.getter(), after, 3));
        EXPECT_TRUE(after[0].found && after[1].found && after[2].found);
        EXPECT_EQ(after[0].data, oldUser) << "the user presets the cut save started from are kept";
        EXPECT_EQ(after[1].data, laterControl);
        EXPECT_EQ(after[2].data, oldCount);
        EXPECT_EQ(s.values.at("AutoPaletteDataSaving").second.size(), 4u);
    }
}

// A save whose own look at the saving copy fails once (the store busy) must not start the
// copy's stamps again: a reader that saw the stamp before such a save and again after it
// would take a mix of the pair's chunks for a value.
TEST(PrinterDataPair, ASaveWhoseLookAtTheCopyFailsKeepsReadersFromAMix)
{
    const auto a = Pattern(2000), b = std::vector<BYTE>(2000, 0xEE);
    for (int failCopyRead = 1; failCopyRead <= 4; ++failCopyRead)
        for (int at = 1; at < 9; ++at) {
            SCOPED_TRACE("the saver's look " + std::to_string(failCopyRead) + " at the copy fails, it saves before read " +
                         std::to_string(at));
            Store s;
            ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, a.data(), DWORD(a.size())));
            // The other program's view of the store: its n-th look at the copy fails.
            int copyReads = 0;
            const PrinterDataGetter saverGet = [&](std::string_view name, DWORD* type, std::vector<BYTE>& bytes) {
                if (name == "PaperDataSaving" && ++copyReads == failCopyRead) return false;
                auto it = s.values.find(std::string(name));
                if (it == s.values.end()) return false;
                if (type) *type = it->second.first;
                bytes = it->second.second;
                return true;
            };
            s.gets = 0;
            s.beforeGet = [&](int n) {
                if (n == at) WriteDataPair(saverGet, s.setter(), PDI_PAPERDATA, b.data(), DWORD(b.size()));
            };
            std::vector<BYTE> got;
            const bool read = ReadDataPair(s.getter(), PDI_PAPERDATA, got);
            EXPECT_TRUE(read ? got == a || got == b : got.empty()) << got.size() << " bytes, a mix";
        }
}

// A reader whose two looks at the saving copy around its reads both fail (the store busy)
// while another program saves the pair in between: a copy it could not read tells it nothing,
// so it must not take what it read for a value on that round alone.
TEST(PrinterDataPair, AReadWhoseLooksAtTheCopyFailBesideASaveNeverMixes)
{
    const auto a = Pattern(2000), b = std::vector<BYTE>(2000, 0xEE);
    for (int at = 1; at < 8; ++at) {
        SCOPED_TRACE("the save runs before read " + std::to_string(at));
        Store s;
        ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, a.data(), DWORD(a.size())));
        const PrinterDataGetter inner = s.getter();
        int copyLooks = 0;
        const PrinterDataGetter reader = [&](std::string_view name, DWORD* type, std::vector<BYTE>& bytes) {
            if (name == "PaperDataSaving" && ++copyLooks <= 2) return false;
            return inner(name, type, bytes);
        };
        s.gets = 0;
        bool saved = false;
        s.beforeGet = [&](int n) {
            if (saved || n != at) return;
            saved = true;
            EXPECT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, b.data(), DWORD(b.size())));
        };
        std::vector<BYTE> got;
        const bool read = ReadDataPair(reader, PDI_PAPERDATA, got);
        EXPECT_TRUE(read ? got == a || got == b : got.empty()) << got.size() << " bytes, a mix";
        EXPECT_TRUE(read);
    }
}

// Saving copies written by hand, by earlier versions (no stamp) or by a save cut short at the
// last stamp before it wraps: a copy holding a list keeps the pair as it holds it, one that
// holds none or is damaged leaves the pair to its own values, and a save from there runs
// through to the new data.
TEST(PrinterDataPair, SavingCopiesOfEveryShapeReadAndSaveOver)
{
    const auto a = Pattern(2000), b = std::vector<BYTE>(1500, 0xEE), half = std::vector<BYTE>(2000, 0x11);
    auto le = [](DWORD v) { return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; };
    auto cat = [](std::vector<std::vector<BYTE>> parts) {
        std::vector<BYTE> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const struct {
        const char* name;
        std::vector<BYTE> copy;
        int holds;  // 0: the pair reads as its own value, 1: as the old papers, 2: as no data
    } cases[] = {
        {"empty", {}, 0},
        {"one byte", {1}, 0},
        {"three bytes", {1, 2, 3}, 0},
        {"a stamp", le(9), 0},
        {"a stamp and three bytes", cat({le(9), {7, 0, 0}}), 0},
        {"a stamp and seven bytes", cat({le(9), {7, 0, 0, 0, 1, 0, 0}}), 0},
        {"a stamp and an entry running past the end", cat({le(9), le(PDI_PAPERDATA), le(2001), a}), 0},
        {"a stamp and an entry of another pair", cat({le(9), le(PDI_PRINTERDATA), le(2000), a}), 0},
        {"a stamp and the old papers", cat({le(9), le(PDI_PAPERDATA), le(2000), a}), 1},
        {"the last stamp and the old papers", cat({le(0xFFFFFFFF), le(PDI_PAPERDATA), le(2000), a}), 1},
        {"an earlier version's list", cat({le(PDI_PAPERDATA), le(2000), a}), 1},
        {"an earlier version's list of no data", cat({le(PDI_PAPERDATA), le(0)}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, half.data(), DWORD(half.size())));
        s.values["PaperDataSaving"] = {kPrinterDataBinary, c.copy};
        std::vector<BYTE> back;
        const std::vector<BYTE> expected = c.holds == 0 ? half : c.holds == 1 ? a : std::vector<BYTE>{};
        EXPECT_EQ(ReadDataPair(s.getter(), PDI_PAPERDATA, back), !expected.empty());
        EXPECT_EQ(back, expected);
        ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, b.data(), DWORD(b.size())));
        EXPECT_TRUE(ReadDataPair(s.getter(), PDI_PAPERDATA, back));
        EXPECT_EQ(back, b);
        EXPECT_EQ(s.values.at("PaperDataSaving").second.size(), 4u);
    }
}

// A reader (the driver starting a job) while another program saves the pair: the save starts
// before any of the reader's reads, and runs through or stops (killed) at any of its writes.
// The reader gets the old data or the new, whole, never a mix or nothing.
TEST(PrinterDataPair, AReadBesideASaveGetsTheOldDataOrTheNew)
{
    struct Case {
        size_t oldSize, newSize;
    } cases[] = {{2000, 2300}, {300, 2000}, {2000, 300}, {100, 60}};
    for (const auto& c : cases) {
        const auto oldData = Pattern(c.oldSize);
        const std::vector<BYTE> newData(c.newSize, 0xEE);
        auto prepared = [&] {
            Store s;
            EXPECT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, oldData.data(), DWORD(c.oldSize)));
            return s;
        };
        // How many reads the reader makes and how many writes the save.
        Store count = prepared();
        count.gets = 0;
        std::vector<BYTE> back;
        ASSERT_TRUE(ReadDataPair(count.getter(), PDI_PAPERDATA, back));
        const int reads = count.gets;
        count.writes = 0;
        ASSERT_TRUE(WriteDataPair(count.getter(), count.setter(), PDI_PAPERDATA, newData.data(), DWORD(c.newSize)));
        const int writes = count.writes;
        for (int at = 0; at < reads; ++at)
            for (int stop = 0; stop <= writes; ++stop) {
                SCOPED_TRACE(std::to_string(c.oldSize) + " -> " + std::to_string(c.newSize) + ", save before read " +
                             std::to_string(at) + ", stopped at write " + std::to_string(stop));
                Store s = prepared();
                s.gets = 0;
                s.writes = 0;
                s.failWriteAt = stop;  // `writes`: the save runs through
                bool saved = false;
                s.beforeGet = [&](int n) {
                    if (n != at || saved) return;
                    saved = true;
                    WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, newData.data(), DWORD(c.newSize));
                };
                std::vector<BYTE> got;
                EXPECT_TRUE(ReadDataPair(s.getter(), PDI_PAPERDATA, got));
                EXPECT_TRUE(got == oldData || (stop == writes && got == newData))
                    << got.size() << " bytes, old " << c.oldSize << ", new " << c.newSize;
            }
    }
}

// Another program saving old and new in turn, a whole save between every few of the reader's
// reads: a round of reads cut by such saves can come out as the same mix twice in a row, so
// the reader must get the old data, the new, or nothing, never that mix; and a saver that
// leaves the reader time gets it the data.
TEST(PrinterDataPair, ReadsBesideSavesOfOldAndNewInTurnNeverMix)
{
    const auto a = Pattern(2000), b = std::vector<BYTE>(2000, 0xEE);
    for (int every = 1; every <= 40; ++every)
        for (int phase = 0; phase < every; ++phase) {
            SCOPED_TRACE("a save before every " + std::to_string(every) + "th read, from read " + std::to_string(phase));
            Store s;
            ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, a.data(), DWORD(a.size())));
            s.gets = 0;
            int saves = 0;
            bool saving = false;
            s.beforeGet = [&](int n) {
                if (saving || n % every != phase) return;
                saving = true;
                const std::vector<BYTE>& next = ++saves % 2 ? b : a;
                EXPECT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, next.data(), DWORD(next.size())));
                saving = false;
            };
            std::vector<BYTE> got;
            const bool read = ReadDataPair(s.getter(), PDI_PAPERDATA, got);
            EXPECT_TRUE(read ? got == a || got == b : got.empty()) << got.size() << " bytes, a mix";
            if (every >= 20) {
                EXPECT_TRUE(read) << "a saver that pauses long enough still lets the reader through";
            }
        }
}

// The preset store's pairs read beside a save of the three: all old or all new.
TEST(PrinterDataPair, ThePresetStoresPairsReadBesideASaveAreOfOneSave)
{
    const std::vector<BYTE> oldUser = Pattern(364 * 3), newUser(364 * 2, 0x5A), oldControl(32, 1), newControl(32, 2);
    auto save = [](Store& s, const std::vector<BYTE>& user, const std::vector<BYTE>& control) {
        const DataPairWrite w[] = {{PDI_AUTOPALETTECONTROL, control.data(), DWORD(control.size())},
                                   {PDI_AUTOPALETTEDATA, user.data(), DWORD(user.size())}};
        return WriteDataPairs(s.getter(), s.setter(), w, 2);
    };
    auto read = [](Store& s, DataPairRead (&r)[2]) {
        r[0] = {PDI_AUTOPALETTEDATA, {}, false};
        r[1] = {PDI_AUTOPALETTECONTROL, {}, false};
        return ReadDataPairs(s.getter(), r, 2);
    };
    Store count;
    ASSERT_TRUE(save(count, oldUser, oldControl));
    DataPairRead r[2];
    count.gets = 0;
    ASSERT_TRUE(read(count, r));
    const int reads = count.gets;
    count.writes = 0;
    ASSERT_TRUE(save(count, newUser, newControl));
    const int writes = count.writes;
    for (int at = 0; at < reads; ++at)
        for (int stop = 0; stop <= writes; ++stop) {
            SCOPED_TRACE("save before read " + std::to_string(at) + ", stopped at write " + std::to_string(stop));
            Store s;
            ASSERT_TRUE(save(s, oldUser, oldControl));
            s.gets = 0;
            s.writes = 0;
            s.failWriteAt = stop;
            bool saved = false;
            s.beforeGet = [&](int n) {
                if (n != at || saved) return;
                saved = true;
                save(s, newUser, newControl);
            };
            ASSERT_TRUE(read(s, r));
            const bool old = r[0].data == oldUser && r[1].data == oldControl;
            const bool now = r[0].data == newUser && r[1].data == newControl;
            EXPECT_TRUE(r[0].found && r[1].found && (old || (stop == writes && now)))
                << r[0].data.size() << " and " << r[1].data.size() << " bytes";
        }
    // Pairs of two stores are no one read.
    DataPairRead mixed[] = {{PDI_AUTOPALETTEDATA, {}, false}, {PDI_PAPERDATA, {}, false}};
    EXPECT_FALSE(ReadDataPairs(count.getter(), mixed, 2));
}

// A read that fails once (the store busy) while a save takes the old values into its copy,
// and the save then stopped at any write: the old value is still what the pair reads as.
TEST(PrinterDataPair, AReadFailingAtTheStartOfASaveLosesNothing)
{
    const auto oldData = Pattern(2000);
    const std::vector<BYTE> newData(900, 0xEE);
    Store count;
    ASSERT_TRUE(WriteDataPair(count.getter(), count.setter(), PDI_PAPERDATA, oldData.data(), 2000));
    count.gets = count.writes = 0;
    ASSERT_TRUE(WriteDataPair(count.getter(), count.setter(), PDI_PAPERDATA, newData.data(), 900));
    for (int failGet = 0; failGet < count.gets; ++failGet)
        for (int stop = 0; stop < count.writes; ++stop) {
            SCOPED_TRACE("read " + std::to_string(failGet) + " fails, the save stops at write " + std::to_string(stop));
            Store s;
            ASSERT_TRUE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, oldData.data(), 2000));
            s.gets = s.writes = 0;
            s.failGetAt = failGet;
            s.failWriteAt = stop;
            EXPECT_FALSE(WriteDataPair(s.getter(), s.setter(), PDI_PAPERDATA, newData.data(), 900));
            std::vector<BYTE> back;
            s.failGetAt = -1;
            EXPECT_TRUE(ReadDataPair(s.getter(), PDI_PAPERDATA, back));
            EXPECT_EQ(back, oldData);
        }
}

// The two-call getter over a GetPrinterData-style call whose value may change in between.
TEST(PrinterDataPair, TwoCallGetterRefusesValuesThatChangeBetweenCalls)
{
    struct Query {
        std::vector<BYTE> first, second;  // the value at the size call and at the data call
        DWORD claimExtra = 0;             // bytes the data call claims beyond what it copied
        int calls = 0;
        DWORD operator()(LPWSTR, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed)
        {
            const std::vector<BYTE>& v = calls++ == 0 ? first : second;
            *type = REG_BINARY;
            *needed = DWORD(v.size()) + (data ? claimExtra : 0);
            if (!data || size < v.size()) return v.empty() && !data ? ERROR_SUCCESS : ERROR_MORE_DATA;
            std::memcpy(data, v.data(), v.size());
            return ERROR_SUCCESS;
        }
    };
    const std::vector<BYTE> four{1, 2, 3, 4}, six{1, 2, 3, 4, 5, 6};
    const struct { const char* name; Query q; bool ok; size_t size; } cases[] = {
        {"same value", {four, four}, true, 4},
        {"empty value", {{}, {}}, true, 0},
        {"grew in between: asked again", {four, six}, true, 6},
        {"shrank in between", {six, four}, true, 4},
        {"claims more than it was given", {four, four, 8}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Query q = c.q;
        PrinterDataGetter get = TwoCallPrinterDataGetter(std::ref(q));
        std::vector<BYTE> out{9};
        DWORD type = 0;
        EXPECT_EQ(get("Value", &type, out), c.ok);
        EXPECT_EQ(out.size(), c.size);
    }
    // A value that grows at every call is asked for a bounded number of times, then missing; one
    // deleted between the calls is missing.
    int calls = 0;
    PrinterDataGetter growing = TwoCallPrinterDataGetter([&](LPWSTR, LPDWORD, LPBYTE data, DWORD size, LPDWORD needed) {
        *needed = DWORD(++calls * 10);
        return data && size >= *needed ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_MORE_DATA);
    });
    std::vector<BYTE> out{9};
    EXPECT_FALSE(growing("Value", nullptr, out));
    EXPECT_TRUE(out.empty());
    EXPECT_LE(calls, 10);
    calls = 0;
    PrinterDataGetter deleted = TwoCallPrinterDataGetter([&](LPWSTR, LPDWORD, LPBYTE, DWORD, LPDWORD needed) {
        *needed = 4;
        return calls++ ? DWORD(ERROR_FILE_NOT_FOUND) : DWORD(ERROR_MORE_DATA);
    });
    EXPECT_FALSE(deleted("Value", nullptr, out));
    EXPECT_TRUE(out.empty());
}

TEST(PrinterProperties, DefaultsAndFlags)
{
    PRINTERPROPERTIES p = DefaultPrinterProperties(true, false, 1252);
    EXPECT_EQ(p.version, 1024);
    EXPECT_EQ(p.size, 420);
    EXPECT_EQ(p.deviceFlags, PPF_DEVICE_HT);
    EXPECT_EQ(p.carried8, 15u);
    EXPECT_EQ(p.carried12, 45u);
    EXPECT_EQ(p.headShadingOn, 2);
    EXPECT_EQ(p.cutterOption, 1);
    EXPECT_EQ(p.presetCheckEnabled, 2);
    EXPECT_EQ(p.presetEditAllowed, 2);
    EXPECT_EQ(p.carried392, 4);
    EXPECT_EQ(p.carried394, -1);
    EXPECT_EQ(p.carried396, 258);
    for (UINT acp : {1252u, 932u, 936u, 949u, 950u}) EXPECT_FALSE(IsNonWesternAnsiCodePage(acp));
    EXPECT_EQ(DefaultPrinterProperties(false, true, 1251).deviceFlags, PPF_METRIC | PPF_NON_WESTERN_ACP);
}

TEST(PrinterProperties, StoredRecordIsTakenUpToItsSizeWord)
{
    PRINTERPROPERTIES stored = DefaultPrinterProperties(false, false, 1252);
    stored.cutterOption = 2;
    stored.carried396 = 77;
    std::vector<BYTE> bytes(sizeof stored);
    std::memcpy(bytes.data(), &stored, sizeof stored);

    PRINTERPROPERTIES p = DefaultPrinterProperties(false, false, 1252);
    ASSERT_TRUE(PrinterPropertiesFromBytes(bytes, p));
    EXPECT_EQ(p.cutterOption, 2);
    EXPECT_EQ(p.carried396, 77);

    // An older, shorter record: the fields beyond its size word keep their defaults.
    WORD older = 100;
    std::memcpy(bytes.data() + 2, &older, 2);
    p = DefaultPrinterProperties(false, false, 1252);
    ASSERT_TRUE(PrinterPropertiesFromBytes(bytes, p));
    EXPECT_EQ(p.cutterOption, 2);
    EXPECT_EQ(p.carried396, 258);
    EXPECT_EQ(p.size, 420);

    // Too short for its own header.
    EXPECT_FALSE(PrinterPropertiesFromBytes(std::vector<BYTE>(6), p));
    std::vector<BYTE> badSize(420, 0);
    EXPECT_FALSE(PrinterPropertiesFromBytes(badSize, p));
}

TEST(PaperItems, RowsEndAtTheEndRowOrTheValueSize)
{
    std::vector<PAPERITEM> rows(3);
    std::memset(rows.data(), 0, rows.size() * sizeof(PAPERITEM));
    for (int i = 0; i < 3; ++i) rows[i].id = SHORT(300 + i);
    auto bytes = PaperItemsToBytes(rows);
    ASSERT_EQ(bytes.size(), 4 * 184u);
    EXPECT_EQ(PaperItemsFromBytes(bytes).size(), 3u);

    // Without the end row, and with a partial row: bounded by the size.
    bytes.resize(2 * 184 + 100);
    auto back = PaperItemsFromBytes(bytes);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].id, 301);
    EXPECT_TRUE(PaperItemsFromBytes({}).empty());
}

TEST(HeadShading, ShorterValueIsMissing)
{
    HEADSHADINGDATA d;
    EXPECT_FALSE(HeadShadingFromBytes(std::vector<BYTE>(14691), d));
    auto bytes = Pattern(14692);
    ASSERT_TRUE(HeadShadingFromBytes(bytes, d));
    EXPECT_EQ(d.regi[0].offsetCyan, bytes[7]);
    EXPECT_EQ(BYTE(d.table[0][0]), bytes[100]);
    EXPECT_EQ(BYTE(d.table[5][2431]), bytes[14691]);
}

TEST(HeadShading, StoredLengthIsBoundedByWhatArrived)
{
    std::vector<BYTE> b(14692, 0);
    std::memcpy(b.data() + 56, kHeadShadingMarker, 16);
    b[88] = 0, b[89] = 0, b[90] = 0x39, b[91] = 0x40;  // 14656
    EXPECT_EQ(HeadShadingStoredLength(b.data(), 14692), 14692u);
    b[88] = 0xFF;  // claims far more than received
    EXPECT_EQ(HeadShadingStoredLength(b.data(), 14692), 14692u);
    b[56] = 'X';
    EXPECT_EQ(HeadShadingStoredLength(b.data(), 14692), 0u);
    EXPECT_EQ(HeadShadingStoredLength(b.data(), 60), 0u);
}

TEST(TTFontSubTable, PairsRoundTripAndDamageEndsTheTable)
{
    TTFontSubst t = {{u"Arial", u"Helvetica"}, {u"Times New Roman", u"Times"}};
    auto bytes = TTFontSubTableToBytes(t);
    EXPECT_EQ(TTFontSubTableFromBytes(bytes), t);

    // Cut inside the second pair's device name: only the first pair is whole.
    bytes.resize(bytes.size() - 6);
    auto cut = TTFontSubTableFromBytes(bytes);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].second, u"Helvetica");
    bytes.push_back(0x41);  // odd trailing byte
    EXPECT_EQ(TTFontSubTableFromBytes(bytes).size(), 1u);
    EXPECT_TRUE(TTFontSubTableFromBytes({}).empty());
}

}  // namespace
