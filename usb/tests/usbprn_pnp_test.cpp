// Add-device, start, stop and remove of usbprn, its device interface and its configuration.
#include <cstring>
#include <thread>

#include "usbprn_fixture.h"

namespace hxt::test {
namespace {

using ::testing::ElementsAre;

TEST_F(UsbPrnTest, StartConfiguresTheFunctionAndRegistersTheInterface)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    EXPECT_THAT(wdm::Interfaces(GUID_CLASS_I82930_BULK), ElementsAre(Interface()));
    EXPECT_EQ(Interface(), u"\\??\\USB#VID_0A5F&PID_0081#6&1A2B3C4D&0&1#{40380a01-3b94-11d4-ad8c-00c04f15570a}");
    PDEVICE_OBJECT fdo = function_->Fdo();
    ASSERT_NE(fdo, nullptr);
    EXPECT_EQ(fdo->DeviceType, 0x22u);
    EXPECT_EQ(fdo->Flags & (DO_DIRECT_IO | DO_POWER_PAGABLE | DO_DEVICE_INITIALIZING), DO_DIRECT_IO | DO_POWER_PAGABLE);
    std::vector<wdm::UrbRecord> urbs = function_->Urbs();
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

    ASSERT_EQ(function_->QueryRemove(), STATUS_SUCCESS);
    ASSERT_EQ(function_->Remove(), STATUS_SUCCESS);
    EXPECT_THAT(wdm::Interfaces(GUID_CLASS_I82930_BULK), ::testing::IsEmpty());
    EXPECT_EQ(function_->Fdo(), nullptr);
}

}  // namespace
}  // namespace hxt::test
