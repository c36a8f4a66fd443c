// usbprn with completions on the function's own thread while clients write from several threads
// and the device goes away under them.
#include <atomic>
#include <chrono>
#include <thread>

#include "usbprn_fixture.h"

namespace hxt::test {
namespace {

// Two handles on pipe 0 each write 40 times, alternating 3000 and 20000 bytes, while completions
// are deferred.
TEST_F(UsbPrnTest, ConcurrentWritersEachGetTheirWholeWriteOrBusy)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    function_->SetCompletion(wdm::Completion::Deferred);
    wdm::Handle* a = OpenPipe(0);
    wdm::Handle* b = OpenPipe(0);
    std::atomic<size_t> moved{0};
    std::atomic<int> bad{0};
    auto writer = [&](wdm::Handle* h, uint8_t seed) {
        std::vector<uint8_t> data = Pattern(20000, seed);
        for (int i = 0; i < 40; ++i) {
            ULONG length = i % 2 ? 20000 : 3000;
            wdm::Result r = wdm::Write(h, data.data(), length);
            // A write counts only when it moves its whole length; STATUS_DEVICE_BUSY is allowed,
            // and anything else, including a partial success, counts as bad.
            if (r.status == STATUS_SUCCESS && r.information == length)
                moved += length;
            else if (r.status != NTSTATUS(STATUS_DEVICE_BUSY))
                ++bad;
        }
    };
    std::thread t1(writer, a, 1), t2(writer, b, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(bad, 0);
    // The bytes pipe 0 received must equal the sum of the whole writes, so a busy write sent none
    // of its data.
    EXPECT_EQ(function_->Received(0).size(), moved.load());
}

TEST_F(UsbPrnTest, SurpriseRemovalUnderARunningWriterLeavesNothingBehind)
{
    // Five rounds sleep 2 to 6 milliseconds before the removal, so it lands at different points of
    // a write.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(Plug(), STATUS_SUCCESS);
        function_->SetCompletion(wdm::Completion::Deferred);
        wdm::Handle* h = OpenPipe(0);
        std::atomic<size_t> reported{0};
        std::thread writer([&] {
            std::vector<uint8_t> data = Pattern(65536);
            for (;;) {
                wdm::Result r = wdm::Write(h, data.data(), 65536);
                // information is added before the status test, so bytes reported by the write that
                // ends the loop also count.
                reported += r.information;
                if (r.status == NTSTATUS(STATUS_DELETE_PENDING))
                    return;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + round));
        ASSERT_EQ(function_->SurpriseRemove(), STATUS_SUCCESS);
        writer.join();
        // What the writer was told had moved must match what the device got, even across the
        // removal.
        EXPECT_EQ(function_->Received(0).size(), reported.load());
        Close(h);
        ASSERT_EQ(function_->Remove(), STATUS_SUCCESS);
        // function_ is reset each round so that the next Plug starts a new device.
        function_.reset();
        ASSERT_THAT(wdm::Violations(), ::testing::IsEmpty());
    }
}

}  // namespace
}  // namespace hxt::test
