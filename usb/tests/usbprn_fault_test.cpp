// Allocation failures injected at every allocation of usbprn's start and of its writes: every
// failure reaches the caller, nothing moved is left unreported, and the verifier stays clean.
#include <algorithm>

#include "usbprn_fixture.h"

namespace hxt::test {
namespace {

// Fails the n-th allocation for n = 1, 2 and so on, until a run ends without reaching it, so each
// allocation of add-device and start fails once.
TEST_F(UsbPrnTest, AnAllocationFailureDuringAddDeviceOrStartFailsItCleanly)
{
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // The loop stops with a failure after 999 runs.
        ASSERT_LT(n, 1000);
        function_ = std::make_unique<wdm::UsbFunction>(wdm::PrinterScript());
        long before = AllocationCount();
        NTSTATUS st;
        bool fired;
        {
            ScopedAllocationFailure fail(n);
            st = function_->PlugIn(driver_);
            // The failure fired only if at least n allocations happened inside the scope; with n =
            // 4 and three allocations, nothing failed and this is the last run.
            fired = AllocationCount() - before >= n;
        }
        // A start that succeeded despite the failure must still take a one-byte write.
        if (NT_SUCCESS(st)) {
            wdm::Handle* h = OpenPipe(0);
            uint8_t byte = 3;
            EXPECT_EQ(wdm::Write(h, &byte, 1).information, 1u);
            Close(h);
        } else {
            EXPECT_EQ(st, STATUS_INSUFFICIENT_RESOURCES);
            // A failed start must leave no bulk interface registered.
            EXPECT_THAT(wdm::Interfaces(GUID_CLASS_I82930_BULK), ::testing::IsEmpty());
        }
        function_.reset();
        // Pool blocks must return to the count taken in SetUp before the next n.
        EXPECT_EQ(LiveBlocks(MemKind::Pool), pool_);
        ASSERT_THAT(wdm::Violations(), ::testing::IsEmpty());
        if (!fired)
            break;
    }
}

TEST_F(UsbPrnTest, AnAllocationFailureDuringAWriteReportsWhatMoved)
{
    // Each length runs its own injection loop, from the first allocation of a write onward.
    for (ULONG length : {100u, 6145u, 65536u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data = Pattern(length);
        for (long n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            ASSERT_LT(n, 1000);
            ASSERT_EQ(Plug(), STATUS_SUCCESS);
            wdm::Handle* h = OpenPipe(0);
            long before = AllocationCount();
            wdm::Result r;
            bool fired;
            {
                ScopedAllocationFailure fail(n);
                r = wdm::Write(h, data.data(), length);
                fired = AllocationCount() - before >= n;
            }
            std::vector<uint8_t> got = function_->Received(0);
            // Whatever the write reports must be exactly the prefix the device received, checked
            // byte by byte against the pattern.
            EXPECT_EQ(r.information, got.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
            // A write that met no failure, or got past it, must be whole; otherwise it returns
            // STATUS_INSUFFICIENT_RESOURCES and reports the partial count checked above.
            if (!fired || NT_SUCCESS(r.status)) {
                EXPECT_EQ(r.status, STATUS_SUCCESS);
                EXPECT_EQ(r.information, length);
            } else {
                EXPECT_EQ(r.status, STATUS_INSUFFICIENT_RESOURCES);
            }
            // The device takes the next write whole.
            EXPECT_EQ(wdm::Write(h, data.data(), length).information, length);
            Close(h);
            // Each n gets a new device from Plug, and the verifier is checked before the next one.
            function_.reset();
            ASSERT_THAT(wdm::Violations(), ::testing::IsEmpty());
            if (!fired)
                break;
        }
    }
}

TEST_F(UsbPrnTest, AnAllocationFailureDuringSelfSuspendOrWakeLeavesHandlesWorking)
{
    wdm::UsbFunctionScript script = wdm::PrinterScript();
    // With system state S1 mapped to D2, closing the only handle leaves the device in D2.
    script.capabilities.DeviceState[PowerSystemSleeping1] = PowerDeviceD2;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 1000);
        ASSERT_EQ(Plug(script), STATUS_SUCCESS);
        Close(OpenPipe(0));  // now in D2
        long before = AllocationCount();
        bool fired;
        {
            // The failure is armed across an open and a close, which wake the device and let it
            // suspend again; the open must succeed either way.
            ScopedAllocationFailure fail(n);
            wdm::Handle* h = nullptr;
            ASSERT_EQ(Open(u"\\PIPE00", GENERIC_WRITE, &h), STATUS_SUCCESS);
            Close(h);
            fired = AllocationCount() - before >= n;
        }
        // Whether or not the wake or the suspend lost an allocation, a new handle must still write
        // a byte.
        wdm::Handle* h = OpenPipe(0);
        uint8_t byte = 9;
        EXPECT_EQ(wdm::Write(h, &byte, 1).information, 1u);
        Close(h);
        function_.reset();
        ASSERT_THAT(wdm::Violations(), ::testing::IsEmpty());
        if (!fired)
            break;
    }
}

}  // namespace
}  // namespace hxt::test
