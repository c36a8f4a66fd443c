// The head-shading exchange over the spooler against the printer behind the test port, on
// the virtual clock.
#include <atomic>
#include <cstdio>
#include <thread>

#include "clock_control.h"
#include "hsexchange.h"
#include "hsstore.h"
#include "spool_control.h"
#include "test_port_control.h"
#include "ui9x_fixture.h"
#include "win/registry.h"
#include "win/spool.h"

namespace hxt::test {
namespace {

namespace port = hxt::test::port;
using namespace hxt::ui9x;

constexpr char kPrinter[] = "HXT Label";
// kUel is the PJL universal exit language sequence, which frames every request sent to the
// printer.
constexpr char kUel[] = "\x1b%-12345X";

// This HexOf writes lower-case digits through "%02x", two characters per byte.
std::string HexOf(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// A complete record as the printer holds it: three registration rows, the block head with
// its marker and length, and a correction table.
std::string Record()
{
    std::string r(14692, '\0');
    // Row bytes run from 0x10 to 0x33, all different, so any row copied over another shows in the
    // stored value.
    for (int i = 0; i < 36; ++i)
        r[i] = char(0x10 + i);
    for (size_t i = 36; i < r.size(); ++i)
        r[i] = char(i * 7 + 3);
    // The last test alters byte 60 inside this marker and byte 91 of the length, so
    // IsCompleteHeadShading checks both.
    std::memcpy(r.data() + 56, "DOWNLOAD PROGRAM", 16);
    r[88] = 0, r[89] = 0, r[90] = char(0x39), r[91] = char(0x40);  // 14656
    return r;
}

// SUM is the byte total modulo 256 plus sumDelta. A delta of 256 gives a value with the right
// remainder that still differs from 0..255. Each reply ends with a form feed.
std::string BlockReply(int id, const std::string& bytes, long sumDelta = 0)
{
    long sum = 0;
    for (unsigned char c : bytes)
        sum += c;
    return "@PJL HEADSHADING DATA\r\nID=" + std::to_string(id) + "\r\nSIZE=" + std::to_string(bytes.size()) +
           "\r\nDATA=\"" + HexOf(bytes) + "\"\r\nSUM=" + std::to_string(sum % 256 + sumDelta) + "\r\n\f";
}

std::string RegistrationReply(const std::string& rows)
{
    return "@PJL PASSTHROUGH SD05" + HexOf(rows) + "\r\n@PJL PASSTHROUGH SE85\r\n\f";
}

std::string StoredValue()
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\HXT Label", &key) !=
        ERROR_SUCCESS)
        return "<no key>";
    DWORD type = 0, size = 0;
    std::string out = "<none>";
    if (RegQueryValueExA(key, "HeadShading", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        out.assign(size, '\0');
        RegQueryValueExA(key, "HeadShading", nullptr, &type, reinterpret_cast<LPBYTE>(out.data()), &size);
    }
    RegCloseKey(key);
    return out;
}

class HsExchangeTest : public Ui9xTest {
protected:
    void SetUp() override
    {
        Ui9xTest::SetUp();
        port::Reset();
        std::string n = "Test Port", d = "hxttestport.dll";
        MONITOR_INFO_2A info{n.data(), nullptr, d.data()};
        ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
        ASSERT_TRUE(AddPort("TEST1:", "Test Port"));
        ASSERT_TRUE(AddPrinter(u"HXT Label", u"HXT Label", u"TEST1:"));
        // The virtual clock goes in last in SetUp and comes out first in TearDown, so the spooler
        // and port only ever run under it during a test.
        UseVirtualClock();
    }
    void TearDown() override
    {
        UseRealClock();
        ShutdownSpooler();
        port::Reset();
        Ui9xTest::TearDown();
    }
    // The whole exchange as the progress dialog runs it, the clock moved on whenever it
    // waits; the virtual milliseconds it took.
    uint64_t Fetch(HsExchange& x, bool keepRows = false)
    {
        std::atomic<bool> done{false};
        const DWORD start = GetTickCount();
        // The worker thread stops stepping once a step returns false or success is set.
        // FinishHsExchange runs even when StartHsExchange fails.
        std::thread t([&] {
            if (StartHsExchange(x, kPrinter, "TEST1:", keepRows))
                while (HsExchangeStep(x) && !x.success) {
                }
            FinishHsExchange(x);
            done = true;
        });
        // The test thread moves the clock on by 1000 ms each time the worker sleeps, so waits of
        // 15 s or more pass without real delay.
        while (!done)
            if (WaitForSleepingThreads(1, 20))
                AdvanceClock(1000);
        t.join();
        // The difference of two virtual tick counts is the time the exchange took.
        return GetTickCount() - start;
    }
    // The record served in blocks of 4096 bytes after its rows, then the end.
    void ServeBlocks(const std::string& record)
    {
        // Blocks start at offset 36, so 14656 bytes give ids 1 to 3 of 4096 bytes and id 4 of
        // 2368. Id 5 is answered with END=5.
        int id = 1;
        for (size_t at = 36; at < record.size(); at += 4096, ++id)
            port::ScriptLine("HEADSHADING ID=" + std::to_string(id), BlockReply(id, record.substr(at, 4096)));
        port::ScriptLine("HEADSHADING ID=" + std::to_string(id), "@PJL HEADSHADING END=" + std::to_string(id) + "\r\n");
    }
    static std::string BlockRequest(int id)
    {
        return std::string(kUel) + "@PJL\r\n@PJL HEADSHADING ID=" + std::to_string(id) + "\r\n" + kUel;
    }
};

// The registration request uses the same UEL framing as BlockRequest.
const std::string kRegistrationRequest = std::string(kUel) + "@PJL PASSTHROUGH S885\r\n" + kUel;

TEST_F(HsExchangeTest, AFullFetchStoresTheRecordWithRowZeroInEveryRow)
{
    const std::string record = Record();
    port::ScriptLine("PASSTHROUGH S885", RegistrationReply(record.substr(0, 36)));
    ServeBlocks(record);
    HsExchange x;
    // With keepRows false, rows 1 and 2 are replaced by row 0 even though all 36 bytes came back.
    Fetch(x);
    EXPECT_TRUE(x.success);
    std::string expected = record;
    expected.replace(12, 12, record.substr(0, 12));
    expected.replace(24, 12, record.substr(0, 12));
    EXPECT_EQ(StoredValue(), expected);

    // One job on the direct channel holding every request in order.
    const auto jobs = port::Jobs("TEST1:");
    ASSERT_EQ(jobs.size(), 1u);
    // A single RAW job at level 2, opened with DI_CHANNEL, carries the registration request and
    // then requests 1 to 5 in order.
    EXPECT_EQ(jobs[0].document, "Utility Command");
    EXPECT_EQ(jobs[0].datatype, "RAW");
    EXPECT_EQ(jobs[0].level, 2u);
    EXPECT_EQ(jobs[0].mode, DWORD(DI_CHANNEL));
    EXPECT_TRUE(jobs[0].ended);
    std::string requests = kRegistrationRequest;
    for (int id = 1; id <= 5; ++id)
        requests += BlockRequest(id);
    EXPECT_EQ(jobs[0].bytes, requests);
}

TEST_F(HsExchangeTest, RegistrationRowsAsReceivedOrRepeated)
{
    const std::string record = Record();
    struct Case {
        const char* what;
        std::string rows;
        bool keepRows;
        std::string expectedRows;
    } cases[] = {
        {"36 bytes kept", record.substr(0, 36), true, record.substr(0, 36)},
        {"12 bytes give three equal rows", record.substr(0, 12), true,
         record.substr(0, 12) + record.substr(0, 12) + record.substr(0, 12)},
        {"36 bytes with row 0 copied", record.substr(0, 36), false,
         record.substr(0, 12) + record.substr(0, 12) + record.substr(0, 12)},
    };
    // Each case resets the port. 36 bytes are kept as received only with keepRows; 12 bytes always
    // give three equal rows.
    for (const Case& c : cases) {
        port::Reset();
        port::ScriptLine("PASSTHROUGH S885", RegistrationReply(c.rows));
        ServeBlocks(record);
        HsExchange x;
        Fetch(x, c.keepRows);
        EXPECT_TRUE(x.success) << c.what;
        EXPECT_EQ(StoredValue().substr(0, 36), c.expectedRows) << c.what;
        EXPECT_EQ(StoredValue().substr(36), record.substr(36)) << c.what;
    }
}

TEST_F(HsExchangeTest, AReplyForAnotherIdIsIgnoredAndRetriedAfterFifteenSecondsOfSilence)
{
    const std::string record = Record();
    port::ScriptLine("PASSTHROUGH S885", RegistrationReply(record.substr(0, 36)));
    // The first reply to request 1 is for id 2 and is ignored. After 15 s with no byte, request 1
    // is sent again, and the next scripted reply for it, queued by ServeBlocks, answers the retry.
    port::ScriptLine("HEADSHADING ID=1", BlockReply(2, record.substr(36, 4096)));
    ServeBlocks(record);
    HsExchange x;
    const uint64_t took = Fetch(x);
    EXPECT_TRUE(x.success);
    EXPECT_EQ(StoredValue().substr(36), record.substr(36));
    // Two requests for block 1, the first ended by 15 s without a byte.
    const std::string bytes = port::Jobs("TEST1:").at(0).bytes;
    const std::string first = BlockRequest(1);
    EXPECT_NE(bytes.find(first + first), std::string::npos);
    EXPECT_GE(took, 15000u);
}

TEST_F(HsExchangeTest, BrokenBlocksAreRetriedFourTimesAndNothingIsStored)
{
    const std::string record = Record();
    const std::string block = record.substr(36, 4096);
    struct Case {
        const char* what;
        std::string reply;
    } cases[] = {
        {"a checksum 256 too high", BlockReply(1, block, 256)},
        {"a wrong checksum", BlockReply(1, block, 1)},
        {"a size that does not match", "@PJL HEADSHADING DATA\r\nID=1\r\nSIZE=3\r\nDATA=\"0102\"\r\nSUM=3\r\n"},
        {"DATA without a string", "@PJL HEADSHADING DATA\r\nID=1\r\nSIZE=2\r\nDATA=0102\r\nSUM=3\r\n"},
        {"more data than the buffer holds",
         "@PJL HEADSHADING DATA\r\nID=1\r\nDATA=\"" + std::string(2 * 0x11000, 'a') + "\"\r\nSUM=0\r\n"},
    };
    // Each broken reply is scripted once for request 1. The test expects five requests for it in
    // the job, the first plus four retries, and nothing stored.
    for (const Case& c : cases) {
        port::Reset();
        port::ScriptLine("PASSTHROUGH S885", RegistrationReply(record.substr(0, 36)));
        port::ScriptLine("HEADSHADING ID=1", c.reply);
        HsExchange x;
        Fetch(x);
        EXPECT_FALSE(x.success) << c.what;
        EXPECT_EQ(StoredValue(), "<none>") << c.what;
        const std::string bytes = port::Jobs("TEST1:").at(0).bytes;
        size_t requests = 0;
        // The search moves on one byte at a time, so each match is counted exactly once.
        for (size_t at = 0; (at = bytes.find(BlockRequest(1), at)) != std::string::npos; at += 1)
            ++requests;
        EXPECT_EQ(requests, 5u) << c.what;
    }
}

TEST_F(HsExchangeTest, AShortRecordIsReportedAsAFailureAndNotStored)
{
    const std::string record = Record();
    port::ScriptLine("PASSTHROUGH S885", RegistrationReply(record.substr(0, 36)));
    port::ScriptLine("HEADSHADING ID=1", BlockReply(1, record.substr(36, 4096)));
    port::ScriptLine("HEADSHADING ID=2", "@PJL HEADSHADING END=2\r\n");
    HsExchange x;
    Fetch(x);
    EXPECT_FALSE(x.success);
    // total counts the 36 row bytes and the one 4096-byte block received before END=2.
    EXPECT_EQ(x.total, 36u + 4096u);
    EXPECT_EQ(StoredValue(), "<none>");
}

// With nothing scripted, each attempt is its own job holding only the request, and each takes at
// least 16 s; five attempts need at least 80000 ms.
TEST_F(HsExchangeTest, ASilentPrinterGetsFiveRegistrationJobs)
{
    HsExchange x;
    const uint64_t took = Fetch(x);
    EXPECT_FALSE(x.success);
    const auto jobs = port::Jobs("TEST1:");
    ASSERT_EQ(jobs.size(), 5u);
    for (const auto& j : jobs) {
        EXPECT_EQ(j.bytes, kRegistrationRequest);
        EXPECT_TRUE(j.ended);
    }
    EXPECT_GE(took, 5u * 16000u);
    EXPECT_EQ(StoredValue(), "<none>");
}

TEST_F(HsExchangeTest, ARegistrationReplyOfAnotherLengthIsIgnored)
{
    const std::string record = Record();
    // The 20-byte reply is dropped and registration is asked again in a second job. The 36-byte
    // reply then lets the fetch go on.
    port::ScriptLine("PASSTHROUGH S885", RegistrationReply(record.substr(0, 20)));
    port::ScriptLine("PASSTHROUGH S885", RegistrationReply(record.substr(0, 36)));
    ServeBlocks(record);
    HsExchange x;
    Fetch(x);
    EXPECT_TRUE(x.success);
    EXPECT_EQ(port::Jobs("TEST1:").size(), 2u);
}

// Dropping the last byte, changing the marker, or setting the length to 0x393F = 14655 each makes
// the record incomplete.
TEST(HeadShadingRecord, OnlyACompleteRecordCounts)
{
    std::string r = Record();
    const auto* b = reinterpret_cast<const BYTE*>(r.data());
    EXPECT_TRUE(IsCompleteHeadShading(b, r.size()));
    EXPECT_FALSE(IsCompleteHeadShading(b, r.size() - 1));
    std::string noMarker = r;
    noMarker[60] = 'x';
    EXPECT_FALSE(IsCompleteHeadShading(reinterpret_cast<const BYTE*>(noMarker.data()), noMarker.size()));
    std::string shortLength = r;
    shortLength[91] = 0x3F;
    EXPECT_FALSE(IsCompleteHeadShading(reinterpret_cast<const BYTE*>(shortLength.data()), shortLength.size()));
}

}  // namespace
}  // namespace hxt::test
