// The saved-settings store under several programs at once: three programs of one sandbox open
// the same printer's store, each adds, deletes and renames presets, and they close in every
// order, or all at once, or one of them is killed in the middle of its save. Every preset a
// user would expect survives, and the store always opens.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "fault_control.h"
#include "probe_runner.h"
#include "registry_control.h"
#include "ui9x_fixture.h"
#include "win/sandbox.h"

namespace hxt::test {
namespace {

constexpr char kPrinter[] = "HXT Label";
constexpr char kSide[] = "HXT_APALETTE_SIDE";

// One program's edits: "+T" adds T, "-T" deletes T, "T>U" renames T to U in place (as the
// 16-bit driver writes a title into the entry block).
struct Program {
    const char* name;
    std::vector<std::string> edits;
};

const Program kPrograms[] = {
    {"one", {"+P1", "-A"}},
    {"two", {"+P2", "B>B2"}},
    {"three", {"+P3", "C>C3", "-P0"}},
};

const std::vector<std::string> kBuiltins = {"Logo", "Adresse", "Photo"};
const std::vector<std::string> kStored = {"A", "B", "C", "P0"};

// The titles a program's edits take out of the list and put in.
void Effects(const Program& p, std::set<std::string>& added, std::set<std::string>& removed)
{
    for (const std::string& e : p.edits) {
        if (e[0] == '+') {
            added.insert(e.substr(1));
        } else if (e[0] == '-') {
            removed.insert(e.substr(1));
        } else {
            const size_t at = e.find('>');
            removed.insert(e.substr(0, at));
            added.insert(e.substr(at + 1));
        }
    }
}

bool WaitForFile(const std::string& path, std::chrono::seconds limit)
{
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void Touch(const std::string& path)
{
    std::ofstream(path + ".new") << "1";
    std::filesystem::rename(path + ".new", path);
}

std::string Said(const std::string& log)
{
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run on a store of its own: the base store (the three presets and A, B, C, P0), the three
// programs opened and edited, then closed in `order`; with `together` all let go at once. The
// program at `killed` (-1: none) is killed at its `killAt`-th registry save. The titles the
// store holds afterwards, or a failure.
class APaletteStoreTest : public Ui9xTest {
protected:
    APALETTE* Open() { return OpenAPalette(0x1234, kPrinter, rows_.data()); }

    void EveryOrderKeepsWhatAUserExpects();

    std::vector<std::string> Go(const std::string& root, const std::vector<int>& order, bool together, int killed,
                                int killAt)
    {
        root_ = root;
        std::filesystem::create_directories(root_);
        hxt::sandbox::SetRoot(root_);
        APALETTE* base = Open();
        EXPECT_NE(base, nullptr);
        if (!base)
            return {};
        for (const std::string& t : kStored) {
            AUTOPALETTEITEM e = User(t);
            SHORT result = 0;
            AddPreset16(base, &e, -1, &result);
        }
        CloseAPalette(base, TRUE);

        std::map<int, pid_t> pids;
        const int programs = int(programs_.size());
        for (int i = 0; i < programs; ++i) {
            std::string spec = root_ + "|" + programs_[i].name + "|" + std::to_string(i == killed ? killAt : 0);
            for (const std::string& e : programs_[i].edits)
                spec += "|" + e;
            pids[i] = StartSelf("APaletteSide.*", {std::string(kSide) + "=" + spec}, Log(i));
            EXPECT_GT(pids[i], 0);
        }
        // All three have opened and edited before any closes.
        for (int i = 0; i < programs; ++i)
            EXPECT_TRUE(WaitForFile(Mark(i, "open"), std::chrono::seconds(60)))
                << programs_[i].name << " did not open: " << Said(Log(i));
        auto ended = [&](int i) {
            const int status = WaitSelf(pids[i]);
            EXPECT_EQ(status, i == killed ? 128 + SIGKILL : 0) << programs_[i].name << ": " << Said(Log(i));
        };
        if (together) {
            for (int i : order)
                Touch(Mark(i, "go"));
            for (int i : order)
                ended(i);
        } else {
            for (int i : order) {
                Touch(Mark(i, "go"));
                ended(i);
            }
        }
        EXPECT_EQ(RegistryDamage(), "");
        APALETTE* after = Open();
        EXPECT_NE(after, nullptr) << "the store does not open";
        std::vector<std::string> titles;
        if (after) {
            for (WORD i = 0; i < after->count; ++i)
                titles.emplace_back(after->block32[i].title);
            CloseAPalette(after, FALSE);
        }
        hxt::sandbox::SetRoot(this->root());
        return titles;
    }

    std::vector<APALETTEPRESET16> rows_ = Rows(kBuiltins);
    std::vector<Program> programs_{std::begin(kPrograms), std::end(kPrograms)};

private:
    std::string Mark(int i, const char* what) const { return root_ + "/" + programs_[size_t(i)].name + "." + what; }
    std::string Log(int i) const { return root_ + "/" + programs_[size_t(i)].name + ".log"; }
    std::string root_;
};

void APaletteStoreTest::EveryOrderKeepsWhatAUserExpects()
{
    std::set<std::string> expected(kBuiltins.begin(), kBuiltins.end());
    expected.insert(kStored.begin(), kStored.end());
    {
        std::set<std::string> added, removed;
        for (const Program& p : programs_)
            Effects(p, added, removed);
        for (const std::string& t : removed)
            expected.erase(t);
        expected.insert(added.begin(), added.end());
    }
    std::vector<int> order;
    for (int i = 0; i < int(programs_.size()); ++i)
        order.push_back(i);
    int run = 0;
    auto check = [&](const std::vector<int>& o, bool together) {
        const std::string root = this->root() + "/run" + std::to_string(++run);
        const std::vector<std::string> titles = Go(root, o, together, -1, 0);
        const std::set<std::string> got(titles.begin(), titles.end());
        std::string how = together ? "all at once" : "closed";
        for (int i : o)
            how += std::string(" ") + programs_[size_t(i)].name;
        EXPECT_EQ(got, expected) << how;
        EXPECT_EQ(got.size(), titles.size()) << how << ": a title twice";
    };
    const std::vector<int> first = order;
    do
        check(order, false);
    while (std::next_permutation(order.begin(), order.end()));
    check(first, true);
}

TEST_F(APaletteStoreTest, ThreeProgramsKeepEachOthersPresetsInEveryOrderOfClosing)
{
    EveryOrderKeepsWhatAUserExpects();
}

// Four programs whose edits meet: one preset renamed two ways, one deleted by a program and
// renamed by another, a title of the longest length added.
TEST_F(APaletteStoreTest, FourProgramsWhoseEditsMeetKeepWhatAUserExpects)
{
    programs_ = {
        {"one", {"+P1", "A>A1"}},
        {"two", {"A>A2", "-C"}},
        {"three", {"-B", "+" + std::string(63, 'M')}},
        {"four", {"B>B4", "C>C4", "P0>" + std::string(63, 'N')}},
    };
    EveryOrderKeepsWhatAUserExpects();
}

TEST_F(APaletteStoreTest, AProgramKilledInTheMiddleOfItsSaveLeavesAStoreThatOpensWithTheOthersPresets)
{
    int run = 0;
    // A close writes three values: killed before the first, the second and the third, and
    // closing first, second or last.
    for (int killAt = 1; killAt <= 3; ++killAt)
        for (int killed = 0; killed < 3; ++killed) {
            const std::string how = std::string(kPrograms[killed].name) + " killed at its save " + std::to_string(killAt);
            const std::string root = this->root() + "/run" + std::to_string(++run);
            const std::vector<std::string> titles = Go(root, {0, 1, 2}, false, killed, killAt);
            const std::set<std::string> got(titles.begin(), titles.end());
            EXPECT_EQ(got.size(), titles.size()) << how << ": a title twice";
            for (const std::string& b : kBuiltins)
                EXPECT_TRUE(got.count(b)) << how << ": " << b;
            // The others' edits all hold; the killed program's may or may not.
            std::set<std::string> added, removed, killedAdded, killedRemoved;
            for (int i = 0; i < 3; ++i)
                if (i == killed)
                    Effects(kPrograms[i], killedAdded, killedRemoved);
                else
                    Effects(kPrograms[i], added, removed);
            for (const std::string& t : added)
                EXPECT_TRUE(got.count(t)) << how << ": " << t << " lost";
            for (const std::string& t : removed)
                EXPECT_FALSE(got.count(t)) << how << ": " << t << " came back";
            // A stored preset nobody touched survives whatever happened.
            for (const std::string& t : kStored) {
                if (!removed.count(t) && !killedRemoved.count(t)) {
                    EXPECT_TRUE(got.count(t)) << how << ": " << t << " lost";
                }
            }
        }
}

// One of the three programs above, in a process of its own on the run's sandbox.
class APaletteSide : public APaletteStoreTest {};

TEST_F(APaletteSide, OpensEditsAndClosesWhenToldTo)
{
    const char* spec = getenv(kSide);
    if (!spec)
        GTEST_SKIP() << "run by the store tests above in a program of its own";
    std::vector<std::string> parts;
    std::stringstream in(spec);
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    ASSERT_GE(parts.size(), 3u);
    const std::string root = parts[0], name = parts[1];
    const long killAt = std::stol(parts[2]);
    hxt::sandbox::SetRoot(root);
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    for (size_t i = 3; i < parts.size(); ++i) {
        const std::string& e = parts[i];
        SHORT result = 0;
        if (e[0] == '+') {
            AUTOPALETTEITEM entry = User(e.substr(1));
            AddPreset16(p, &entry, -1, &result);
            EXPECT_EQ(result, SHORT(p->count)) << e;
        } else if (e[0] == '-') {
            AUTOPALETTEITEM entry = User(e.substr(1));
            DeletePreset16(p, &entry, &result);
            EXPECT_EQ(result, SHORT(p->count)) << e;
        } else {
            const size_t at = e.find('>');
            const std::string from = e.substr(0, at), to = e.substr(at + 1);
            bool renamed = false;
            for (WORD k = 0; k < p->count && !renamed; ++k)
                if (from == p->block32[k].title) {
                    std::memset(p->block32[k].title, 0, sizeof p->block32[k].title);
                    std::strncpy(p->block32[k].title, to.c_str(), sizeof p->block32[k].title - 1);
                    renamed = true;
                }
            EXPECT_TRUE(renamed) << e;
        }
    }
    Touch(root + "/" + name + ".open");
    ASSERT_TRUE(WaitForFile(root + "/" + name + ".go", std::chrono::seconds(60)));
    if (killAt > 0)
        KillAtNthRegistrySave(killAt);
    CloseAPalette(p, TRUE);
    KillAtNthRegistrySave(0);
    hxt::sandbox::SetRoot(this->root());
}

}  // namespace
}  // namespace hxt::test
