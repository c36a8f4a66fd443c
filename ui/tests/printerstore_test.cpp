// The printer's data pairs saved through the spooler's printer data, the registry's saves
// failing or the program killed at each of them in turn: every pair reads as it was or as the
// new data, never as no data or a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include <cstring>
#include <string>
#include <vector>

#include "fault_control.h"
#include "printerstore.h"
#include "probe_runner.h"
#include "spool_control.h"
#include "ui_fixture.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

constexpr char kKillAt[] = "HXT_PAIR_KILL_AT";
constexpr char kKillPair[] = "HXT_PAIR_KILL_PAIR";
constexpr char kKillRoot[] = "HXT_PAIR_KILL_ROOT";
constexpr char kSaverRoot[] = "HXT_PAIR_SAVER_ROOT";
constexpr int kSaverSaves = 40;

// What a pair holds before a save and what the save gives it: the device settings as the
// device sheet writes them (420 bytes, one value), the papers (six rows, two chunks), the head
// shading (twenty chunks).
std::vector<BYTE> Contents(int index, bool after)
{
    if (index == PDI_PRINTERDATA) {
        PRINTERPROPERTIES p = DefaultPrinterProperties(false, true, 1252);
        p.cutterOption = after ? 2 : 1;
        p.headShadingOn = after ? 1 : 2;
        std::vector<BYTE> b(sizeof p);
        std::memcpy(b.data(), &p, sizeof p);
        return b;
    }
    const size_t size = index == PDI_PAPERDATA ? 6 * sizeof(PAPERITEM) : sizeof(HEADSHADINGDATA);
    std::vector<BYTE> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = BYTE(after ? i * 5 + 1 : i * 3 + 7);
    return b;
}

// The save as the interface makes it: the device settings through their writer.
bool Save(HANDLE printer, int index, const std::vector<BYTE>& data)
{
    if (index == PDI_PRINTERDATA) {
        PRINTERPROPERTIES p;
        std::memcpy(&p, data.data(), sizeof p);
        return WritePrinterProperties(printer, p) == TRUE;
    }
    return WriteDataPair(printer, index, data.data(), DWORD(data.size()));
}

class PrinterStore : public hxt::test::UiTest {
protected:
    std::vector<BYTE> Read(int index)
    {
        std::vector<BYTE> b;
        ReadDataPair(printer_, index, b);
        return b;
    }
};

constexpr int kPairs[] = {PDI_PRINTERDATA, PDI_PAPERDATA, PDI_HEADSHADINGDATA};

TEST_F(PrinterStore, ASaveFailingAtEveryRegistrySaveLeavesTheOldValue)
{
    for (int index : kPairs) {
        const std::vector<BYTE> before = Contents(index, false), after = Contents(index, true);
        ASSERT_TRUE(Save(printer_, index, before));
        bool succeeded = false;
        // Each save starts where the failed one before it left the store.
        for (long k = 1; k <= 60 && !succeeded; ++k) {
            SCOPED_TRACE("pair " + std::to_string(index) + ", save " + std::to_string(k) + " fails");
            hxt::test::FailNthRegistrySave(k);
            succeeded = Save(printer_, index, after);
            hxt::test::FailNthRegistrySave(0);
            EXPECT_EQ(Read(index), succeeded ? after : before) << "a save that failed changed the pair, or one "
                                                                  "that succeeded did not";
        }
        EXPECT_TRUE(succeeded) << "the save of pair " << index << " never ran through";
    }
}

// A user who may not change the printer's settings: every save is refused and says so, and
// leaves the pairs, their saving copies and the settings' record as they were.
TEST_F(PrinterStore, ASaveByAUserWithoutTheRightChangesNothing)
{
    for (int index : kPairs) {
        SCOPED_TRACE("pair " + std::to_string(index));
        const std::vector<BYTE> before = Contents(index, false), after = Contents(index, true);
        ASSERT_TRUE(Save(printer_, index, before));
        std::vector<BYTE> copy, copyAfter;
        ASSERT_TRUE(SpoolerPrinterDataGetter(printer_)(SavingValueName(index), nullptr, copy));
        hxt::test::AllowPrinterAdministration(false);
        const bool saved = Save(printer_, index, after);
        const std::vector<BYTE> now = Read(index);
        hxt::test::AllowPrinterAdministration(true);
        EXPECT_FALSE(saved);
        EXPECT_EQ(now, before);
        ASSERT_TRUE(SpoolerPrinterDataGetter(printer_)(SavingValueName(index), nullptr, copyAfter));
        EXPECT_EQ(copyAfter, copy);
    }
    BOOL stored = FALSE;
    EXPECT_EQ(GetPrinterProperties(printer_, &stored).cutterOption, 1);
    EXPECT_TRUE(stored);
}

// A program killed at each registry save of its save in turn (SIGKILL before the file is put
// in place): the pair reads as before, or as the new data once the save ran through; the next
// save, by another program, runs through from there.
TEST_F(PrinterStore, AProgramKilledAtEveryRegistrySaveLeavesTheOldValueOrTheNew)
{
    for (int index : {PDI_PRINTERDATA, PDI_PAPERDATA}) {
        const std::vector<BYTE> before = Contents(index, false), after = Contents(index, true);
        bool ranThrough = false;
        for (long k = 1; k <= 20 && !ranThrough; ++k) {
            SCOPED_TRACE("pair " + std::to_string(index) + ", killed at save " + std::to_string(k));
            ASSERT_TRUE(Save(printer_, index, before));
            std::string output;
            const int status = hxt::test::RunSelfToLog("PrinterStoreSide.SavesAPairAndIsKilled",
                                                       {std::string(kKillAt) + "=" + std::to_string(k),
                                                        std::string(kKillPair) + "=" + std::to_string(index),
                                                        std::string(kKillRoot) + "=" + root()},
                                                       root() + "/kill" + std::to_string(k) + ".log", &output);
            ranThrough = status == 0;
            ASSERT_TRUE(ranThrough || status == 128 + SIGKILL) << status << " " << output;
            const std::vector<BYTE> now = Read(index);
            if (ranThrough)
                EXPECT_EQ(now, after);
            else
                EXPECT_TRUE(now == before || now == after) << "the pair reads as " << now.size() << " bytes";
            // A device sheet opened now shows the settings as they read.
            if (index == PDI_PRINTERDATA) {
                BOOL stored = FALSE;
                const PRINTERPROPERTIES p = GetPrinterProperties(printer_, &stored);
                EXPECT_TRUE(stored);
                EXPECT_EQ(p.cutterOption, now == after ? 2 : 1);
            }
        }
        EXPECT_TRUE(ranThrough) << "the save of pair " << index << " never ran through";
    }
}

// The driver reading the papers while the interface, in two other programs, saves them over
// and over (old and new in turn, the two saves waiting for each other): each read gives the
// old papers or the new, whole.
TEST_F(PrinterStore, AReadBesideAnotherProgramsSavesGetsOneOfThemWhole)
{
    const std::vector<BYTE> before = Contents(PDI_PAPERDATA, false), after = Contents(PDI_PAPERDATA, true);
    ASSERT_TRUE(Save(printer_, PDI_PAPERDATA, before));
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = hxt::test::StartSelf("PrinterStoreSide.SavesAPairOverAndOver",
                                         {std::string(kSaverRoot) + "=" + root()},
                                         root() + "/saver" + std::to_string(i) + ".log");
        ASSERT_GT(savers[i], 0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int reads = 0, bad = 0, running = 2, status[2] = {0, 0};
    bool ended[2] = {false, false};
    while (running && std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 2; ++i)
            if (!ended[i] && waitpid(savers[i], &status[i], WNOHANG) == savers[i]) {
                ended[i] = true;
                --running;
            }
        const std::vector<BYTE> now = Read(PDI_PAPERDATA);
        ++reads;
        if (now != before && now != after && ++bad <= 3) ADD_FAILURE() << "read " << reads << ": " << now.size() << " bytes";
    }
    for (int i = 0; i < 2; ++i) {
        if (ended[i]) {
            EXPECT_TRUE(WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == 0) << "saving program " << i << " failed";
            continue;
        }
        kill(savers[i], SIGKILL);
        waitpid(savers[i], &status[i], 0);
        ADD_FAILURE() << "saving program " << i << " did not end in time";
    }
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    EXPECT_EQ(Read(PDI_PAPERDATA), kSaverSaves % 2 ? after : before);
}

// The saving program of the test above.
TEST(PrinterStoreSide, SavesAPairOverAndOver)
{
    const char* root = getenv(kSaverRoot);
    if (!root) GTEST_SKIP() << "run by AReadBesideAnotherProgramsSavesGetsOneOfThemWhole";
    hxt::sandbox::SetRoot(root);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"HXT", &printer, nullptr));
    for (int k = 1; k <= kSaverSaves; ++k) ASSERT_TRUE(Save(printer, PDI_PAPERDATA, Contents(PDI_PAPERDATA, k % 2)));
    ClosePrinter(printer);
}

// The program of the test above, in a process of its own on its sandbox.
TEST(PrinterStoreSide, SavesAPairAndIsKilled)
{
    const char* at = getenv(kKillAt);
    const char* pair = getenv(kKillPair);
    const char* root = getenv(kKillRoot);
    if (!at || !pair || !root) GTEST_SKIP() << "run by AProgramKilledAtEveryRegistrySaveLeavesTheOldValueOrTheNew";
    hxt::sandbox::SetRoot(root);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"HXT", &printer, nullptr));
    const int index = std::stoi(pair);
    hxt::test::KillAtNthRegistrySave(std::stol(at));
    EXPECT_TRUE(Save(printer, index, Contents(index, true)));
    hxt::test::KillAtNthRegistrySave(0);
    ClosePrinter(printer);
}

}  // namespace
