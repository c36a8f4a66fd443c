// Add-device, start, stop and remove of usbprn, its device interface and its configuration.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "usbprn_fixture.h"

namespace hxt::test {
namespace {

using ::testing::ElementsAre;

// Drives usbprn through the plug-and-play sequence using the fixture's simulated USB function.
// Plug starts the device. QueryStop, Stop, Start, QueryRemove, CancelRemove, SurpriseRemove and
// Remove then move it between states, while handles opened through the fixture send writes and
// control codes. Each test checks the URBs the function logged, the registered bulk-class
// interfaces, and the statuses seen by I/O issued in each state. Completion::Held keeps a transfer
// waiting at the function so that a PnP request can arrive mid-transfer; Release or
// ReleaseOneByOne then lets its stages finish in order.
TEST_F(UsbPrnTest, StartConfiguresTheFunctionAndRegistersTheInterface)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    EXPECT_THAT(wdm::Interfaces(GUID_CLASS_I82930_BULK), ElementsAre(Interface()));
    EXPECT_EQ(Interface(), u"\\??\\USB#VID_0A5F&PID_0081#6&1A2B3C4D&0&1#{40380a01-3b94-11d4-ad8c-00c04f15570a}");
    PDEVICE_OBJECT fdo = function_->Fdo();
    ASSERT_NE(fdo, nullptr);
    EXPECT_EQ(fdo->DeviceType, 0x22u);
    // DO_DEVICE_INITIALIZING must be cleared once add-device is done, or the I/O manager refuses
    // opens on the FDO. Direct I/O and pageable power handling must stay set.
    EXPECT_EQ(fdo->Flags & (DO_DIRECT_IO | DO_POWER_PAGABLE | DO_DEVICE_INITIALIZING), DO_DIRECT_IO | DO_POWER_PAGABLE);
    std::vector<wdm::UrbRecord> urbs = function_->Urbs();
    // Exactly three URBs go down in order. The first reads the 18-byte device descriptor. The
    // second is a 521-byte configuration read, which already covers the 32-byte default
    // configuration, so no second read follows. The third is the select-configuration.
    ASSERT_EQ(urbs.size(), 3u);
    EXPECT_EQ(urbs[0].function, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    EXPECT_EQ(urbs[0].length, 18u);
    EXPECT_EQ(urbs[1].function, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    EXPECT_EQ(urbs[1].length, 521u);
    EXPECT_EQ(urbs[2].function, URB_FUNCTION_SELECT_CONFIGURATION);

    wdm::Handle* h = OpenPipe(0);
    std::vector<uint8_t> data = Pattern(100);
    wdm::Result r = wdm::Write(h, data.data(), ULONG(data.size()));
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 100u);
    EXPECT_EQ(function_->Received(0), data);
    Close(h);

    // Removal goes through query-remove first, as the manager sends it. Afterwards the interface
    // must be gone and the FDO deleted.
    ASSERT_EQ(function_->QueryRemove(), STATUS_SUCCESS);
    ASSERT_EQ(function_->Remove(), STATUS_SUCCESS);
    EXPECT_THAT(wdm::Interfaces(GUID_CLASS_I82930_BULK), ::testing::IsEmpty());
    EXPECT_EQ(function_->Fdo(), nullptr);
}

// A printer script whose configuration carries class-specific descriptors after the endpoints
// until it is total bytes long.
wdm::UsbFunctionScript LongScript(size_t total)
{
    // Each appended class descriptor is at most 255 bytes because its length field is one byte.
    // With the 32-byte base and a total of 600, the loop adds 255, 255 and 58 bytes: 32 to 287 to
    // 542 to 600.
    wdm::UsbFunctionScript s = wdm::PrinterScript();
    std::vector<uint8_t>& c = s.configDescriptor;
    while (c.size() < total) {
        size_t n = std::min<size_t>(total - c.size(), 255);
        // A gap of a single byte still gets a 2-byte descriptor, so the result can overshoot total
        // by one; callers check the size.
        if (n < 2)
            n = 2;
        c.push_back(uint8_t(n));
        c.push_back(0x24);
        c.insert(c.end(), n - 2, 0xA5);
    }
    // Bytes 2 and 3 hold the little-endian total length. For 600 they become 0x58 and 0x02, so the
    // header agrees with the bytes the function sends.
    c[2] = uint8_t(c.size());
    c[3] = uint8_t(c.size() >> 8);
    return s;
}

TEST_F(UsbPrnTest, LongConfigurationIsFetchedAgainWithItsFullLength)
{
    wdm::UsbFunctionScript script = LongScript(600);
    std::vector<uint8_t> config = script.configDescriptor;
    ASSERT_EQ(config.size(), 600u);
    ASSERT_EQ(Plug(script), STATUS_SUCCESS);
    std::vector<ULONG> asked;
    for (const wdm::UrbRecord& r : function_->Urbs())
        if (r.function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
            asked.push_back(r.length);
    // The first configuration read asks for 521 bytes. Because the header then reports 600, the
    // driver reads again with exactly 600.
    EXPECT_THAT(asked, ElementsAre(18u, 521u, 600u));

    wdm::Handle* h = nullptr;
    // An empty name opens the device without a pipe, and the configuration code still works on
    // such a handle.
    ASSERT_EQ(Open(u"", GENERIC_READ, &h), STATUS_SUCCESS);
    // The buffer is larger than the configuration and prefilled, so the checks show that exactly
    // 600 bytes are copied and reported.
    std::vector<uint8_t> out(700, 0xEE);
    wdm::Result r = wdm::Ioctl(h, 0x220000, nullptr, 0, out.data(), ULONG(out.size()));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    ASSERT_EQ(r.information, 600u);
    out.resize(600);
    EXPECT_EQ(out, config);
    // A 9-byte buffer would hold only the header; it is refused and nothing is reported.
    r = wdm::Ioctl(h, 0x220000, nullptr, 0, out.data(), 9);
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(r.information, 0u);
}

// Descriptors that lie about themselves fail the start; the PnP manager then removes the device.
TEST_F(UsbPrnTest, DescriptorsThatDoNotHoldWhatTheyClaimFailTheStart)
{
    struct Case {
        const char* what;
        void (*edit)(wdm::UsbFunctionScript&);
        NTSTATUS status;
    };
    // Offsets follow the standard configuration layout. Byte 1 is the type and bytes 2 and 3 the
    // total length. The first following descriptor has its length at byte 9 and its type at byte
    // 10. Setting byte 3 to 4 makes the total 0x0420, which is 1056, against 32 bytes sent. The
    // first five cases fail validation with a data error. The last two pass it but leave no
    // interface to configure.
    const Case cases[] = {
        {"total length beyond the bytes sent", [](wdm::UsbFunctionScript& s) { s.configDescriptor[3] = 0x04; },
         NTSTATUS(STATUS_DEVICE_DATA_ERROR)},
        {"total length below a header", [](wdm::UsbFunctionScript& s) { s.configDescriptor[2] = 4; },
         NTSTATUS(STATUS_DEVICE_DATA_ERROR)},
        {"not a configuration", [](wdm::UsbFunctionScript& s) { s.configDescriptor[1] = 7; },
         NTSTATUS(STATUS_DEVICE_DATA_ERROR)},
        {"configuration shorter than its header", [](wdm::UsbFunctionScript& s) { s.configDescriptor.resize(5); },
         NTSTATUS(STATUS_DEVICE_DATA_ERROR)},
        {"short device descriptor", [](wdm::UsbFunctionScript& s) { s.deviceDescriptor.resize(8); },
         NTSTATUS(STATUS_DEVICE_DATA_ERROR)},
        {"no interface", [](wdm::UsbFunctionScript& s) { s.configDescriptor[10] = 0x0B; },
         NTSTATUS(STATUS_INSUFFICIENT_RESOURCES)},
        {"descriptor of length 0 before the interface", [](wdm::UsbFunctionScript& s) { s.configDescriptor[9] = 0; },
         NTSTATUS(STATUS_INSUFFICIENT_RESOURCES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wdm::UsbFunctionScript s = wdm::PrinterScript();
        c.edit(s);
        EXPECT_EQ(Plug(s), c.status);
        // Removed() shows that the remove sent after the failed start reached the driver. The
        // check below shows that the failed start left no interface behind.
        EXPECT_TRUE(function_->Removed());
        EXPECT_THAT(wdm::Interfaces(GUID_CLASS_I82930_BULK), ::testing::IsEmpty());
        // Violations is read after the function is destroyed, and every case plugs a new function.
        function_.reset();
        EXPECT_THAT(wdm::Violations(), ::testing::IsEmpty());
    }
}

TEST_F(UsbPrnTest, QueryStopRefusesRequestsUntilCancelled)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    uint8_t byte = 7;
    // After a successful query-stop, every new request, opens included, is refused with
    // STATUS_DELETE_PENDING until the stop is cancelled or carried out.
    ASSERT_EQ(function_->QueryStop(), STATUS_SUCCESS);
    EXPECT_EQ(wdm::Write(h, &byte, 1).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(wdm::Ioctl(h, 0x220008, nullptr, 0, nullptr, 0).status, STATUS_DELETE_PENDING);
    wdm::Handle* other = nullptr;
    EXPECT_EQ(Open(u"\\PIPE01", GENERIC_READ, &other), STATUS_DELETE_PENDING);
    ASSERT_EQ(function_->CancelStop(), STATUS_SUCCESS);
    EXPECT_EQ(wdm::Write(h, &byte, 1).status, STATUS_SUCCESS);
    // Only the write after the cancel reached the pipe; the refused one left nothing behind.
    EXPECT_EQ(function_->Received(0), std::vector<uint8_t>{7});
}

TEST_F(UsbPrnTest, StopUnconfiguresAndAStartConfiguresAgain)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    ASSERT_EQ(function_->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(function_->Stop(), STATUS_SUCCESS);
    // One select-configuration comes from the start and one from the stop.
    EXPECT_EQ(Count(URB_FUNCTION_SELECT_CONFIGURATION), 2u);
    wdm::Handle* h = nullptr;
    // A stopped device refuses opens the same way as a device with a stop pending.
    EXPECT_EQ(Open(u"\\PIPE00", GENERIC_WRITE, &h), STATUS_DELETE_PENDING);
    ASSERT_EQ(function_->Start(), STATUS_SUCCESS);
    EXPECT_EQ(Count(URB_FUNCTION_SELECT_CONFIGURATION), 3u);
    h = OpenPipe(0);
    std::vector<uint8_t> data = Pattern(7000);
    // After the restart, 7000 bytes go down as a 6144-byte stage and an 856-byte stage, which
    // shows the pipes were set up again.
    EXPECT_EQ(wdm::Write(h, data.data(), ULONG(data.size())).information, 7000u);
    EXPECT_EQ(function_->Received(0), data);
}

TEST_F(UsbPrnTest, QueryStopDuringAStagedTransferFailsAndIsCancelled)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    // Held keeps each URB at the function until it is released, so the staged write is still in
    // flight when the query-stop arrives.
    function_->SetCompletion(wdm::Completion::Held);
    std::vector<uint8_t> data = Pattern(20000);
    wdm::Request* w = wdm::BeginWrite(h, data.data(), ULONG(data.size()));
    ASSERT_EQ(function_->Held(), 1u);
    // A query-stop is failed at once while a request is outstanding; it does not wait for the
    // request.
    EXPECT_EQ(function_->QueryStop(), STATUS_UNSUCCESSFUL);
    // 20000 bytes make stages of 6144, 6144, 6144 and 1568, released here one at a time.
    EXPECT_EQ(ReleaseOneByOne(), 4u);
    wdm::Result r = wdm::Finish(w);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 20000u);
    // The manager's cancel-stop left the device running.
    function_->SetCompletion(wdm::Completion::Inline);
    EXPECT_EQ(wdm::Write(h, data.data(), 10).status, STATUS_SUCCESS);
}

TEST_F(UsbPrnTest, QueryStopWhileASingleWriteIsHeldFailsAndTheWriteCompletes)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    function_->SetCompletion(wdm::Completion::Held);
    std::vector<uint8_t> data = Pattern(100);
    wdm::Request* w = wdm::BeginWrite(h, data.data(), 100);
    ASSERT_EQ(function_->Held(), 1u);
    EXPECT_EQ(function_->QueryStop(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(function_->Release(), 1u);
    wdm::Result r = wdm::Finish(w);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 100u);
    EXPECT_EQ(function_->Received(0), data);
    // With nothing held the stop goes through, and the handle works again after the restart.
    ASSERT_EQ(function_->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(function_->Stop(), STATUS_SUCCESS);
    // A handle opened before the stop survives it. Its writes are refused while the device is
    // stopped and succeed after the restart.
    EXPECT_EQ(wdm::Write(h, data.data(), 100).status, STATUS_DELETE_PENDING);
    ASSERT_EQ(function_->Start(), STATUS_SUCCESS);
    function_->SetCompletion(wdm::Completion::Inline);
    std::vector<uint8_t> big = Pattern(9000, 4);
    EXPECT_EQ(wdm::Write(h, big.data(), 9000).information, 9000u);
    std::vector<uint8_t> got = function_->Received(0);
    // Received holds the 100 bytes of the first write followed by these 9000, so only the tail is
    // compared.
    ASSERT_GE(got.size(), big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.end() - 9000));
}

TEST_F(UsbPrnTest, StepsOutOfThePlugAndPlayOrderLeaveTheDeviceWorking)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    // Requests the manager never sends in these states: refused before they reach the driver.
    EXPECT_EQ(function_->Stop(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(function_->CancelStop(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(function_->CancelRemove(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(function_->Start(), STATUS_INVALID_DEVICE_STATE);
    uint8_t byte = 1;
    EXPECT_EQ(wdm::Write(h, &byte, 1).information, 1u);
    // A cancelled query-remove, then a query-stop and its cancel, leave it running as well.
    ASSERT_EQ(function_->QueryRemove(), STATUS_SUCCESS);
    // With a remove pending the write is refused and never reaches the pipe. That is why only two
    // bytes are received in the end.
    EXPECT_EQ(wdm::Write(h, &byte, 1).status, STATUS_DELETE_PENDING);
    ASSERT_EQ(function_->CancelRemove(), STATUS_SUCCESS);
    ASSERT_EQ(function_->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(function_->CancelStop(), STATUS_SUCCESS);
    EXPECT_EQ(wdm::Write(h, &byte, 1).information, 1u);
    EXPECT_EQ(function_->Received(0).size(), 2u);
}

TEST_F(UsbPrnTest, QueryRemoveWaitsForOutstandingRequests)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    std::vector<uint8_t> data = Pattern(64);
    // A finished request first: the no-pending-I/O event must not stay signalled from it.
    ASSERT_EQ(wdm::Write(h, data.data(), 64).status, STATUS_SUCCESS);
    function_->SetCompletion(wdm::Completion::Held);
    wdm::Request* w = wdm::BeginWrite(h, data.data(), 64);
    ASSERT_EQ(function_->Held(), 1u);
    std::atomic<bool> answered{false};
    NTSTATUS query = 0;
    // QueryRemove blocks until outstanding I/O drains, so it runs on its own thread while the main
    // thread still holds the write.
    std::thread t([&] {
        query = function_->QueryRemove();
        answered = true;
    });
    // The 50 ms sleep lets an answer that did not wait for the write show up. It cannot prove that
    // the driver waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered) << "query-remove answered while a write was outstanding";
    function_->Release();
    // join orders the thread's store to query before the read below.
    t.join();
    EXPECT_EQ(query, STATUS_SUCCESS);
    EXPECT_EQ(wdm::Finish(w).information, 64u);
    // A successful query-remove leaves the device refusing requests until CancelRemove.
    EXPECT_EQ(wdm::Write(h, data.data(), 64).status, STATUS_DELETE_PENDING);
    ASSERT_EQ(function_->CancelRemove(), STATUS_SUCCESS);
    function_->SetCompletion(wdm::Completion::Inline);
    EXPECT_EQ(wdm::Write(h, data.data(), 64).status, STATUS_SUCCESS);
}

TEST_F(UsbPrnTest, SurpriseRemovalDuringAHeldStagedWriteCancelsItsStagesAndAbortsThePipes)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    wdm::Handle* in = OpenPipe(1);
    function_->SetCompletion(wdm::Completion::Held);
    std::vector<uint8_t> data = Pattern(65536);
    wdm::Request* w = wdm::BeginWrite(h, data.data(), ULONG(data.size()));
    ASSERT_EQ(function_->Held(), 1u);
    // Three 6144-byte stages finish. The fourth is the one held when the surprise removal arrives.
    ASSERT_EQ(ReleaseOneByOne(3), 3u);
    ASSERT_EQ(function_->SurpriseRemove(), STATUS_SUCCESS);
    EXPECT_EQ(function_->Held(), 0u);
    ASSERT_TRUE(wdm::Done(w));
    wdm::Result r = wdm::Finish(w);
    // A cancelled stage moved nothing; the request reports what the others moved.
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    // 3 × 6144 = 18432 bytes; the cancelled fourth stage adds nothing.
    EXPECT_EQ(r.information, 3u * 6144);
    EXPECT_EQ(function_->Received(0).size(), 3u * 6144);
    size_t cancelled = 0;
    std::vector<int> aborted;
    for (const wdm::UrbRecord& u : function_->Urbs()) {
        cancelled += u.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER && u.status == USBD_STATUS(USBD_STATUS_CANCELED);
        if (u.function == URB_FUNCTION_ABORT_PIPE)
            aborted.push_back(u.pipe);
    }
    EXPECT_EQ(cancelled, 1u);  // the stage below; the later ones never went
    // Four transfer URBs went down: the three completed stages and the cancelled one. The
    // remaining stages of the 65536 bytes were never sent.
    EXPECT_EQ(Transfers(0).size(), 4u);
    // Both pipes are aborted, pipe 0 and then pipe 1, although only pipe 0 had a request in
    // flight.
    EXPECT_THAT(aborted, ElementsAre(0, 1));
    EXPECT_EQ(wdm::Write(h, data.data(), 10).status, STATUS_DELETE_PENDING);
    Close(h);
    Close(in);
    // Remove follows the surprise removal once both handles are closed.
    ASSERT_EQ(function_->Remove(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace hxt::test
