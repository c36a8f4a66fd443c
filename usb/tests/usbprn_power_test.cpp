// usbprn's power handling: self-suspend while no pipe is open, system states mapped to device
// states, wait-wake, and system-control pass-through.
#include <chrono>
#include <thread>

#include "usbprn_fixture.h"

namespace hxt::test {
namespace {

using ::testing::ElementsAre;

// Checks usbprn's power policy against the fixture's power log. Once the last pipe handle closes,
// the device idles to a device state taken from its S1–S3 capability entries, and an open brings
// it back to D0. Each system request is preceded by the device request it maps to, and an armed
// wait-wake keeps the capability mapping for sleep states. Caps and WithSleepStates set the three
// sleep-state entries of a printer script's capabilities. DeviceStates pulls the device power
// requests out of the log as DEVICE_POWER_STATE numbers, with D0 = 1 through D3 = 4.
struct Caps {
    DEVICE_POWER_STATE s1, s2, s3;
};

wdm::UsbFunctionScript WithSleepStates(Caps c)
{
    wdm::UsbFunctionScript s = wdm::PrinterScript();
    s.capabilities.DeviceState[PowerSystemSleeping1] = c.s1;
    s.capabilities.DeviceState[PowerSystemSleeping2] = c.s2;
    s.capabilities.DeviceState[PowerSystemSleeping3] = c.s3;
    return s;
}

std::vector<ULONG> DeviceStates(const wdm::UsbFunction& f)
{
    std::vector<ULONG> out;
    for (const wdm::PowerRecord& r : f.PowerLog())
        if (r.type == DevicePowerState)
            out.push_back(r.state);
    return out;
}

TEST_F(UsbPrnTest, TheDeviceSuspendsToThePowerDownLevelOfItsCapabilitiesWhenNoPipeIsOpen)
{
    struct Case {
        const char* what;
        Caps caps;
        std::vector<ULONG> states;  // device power requests after open, close, open, close
    };
    // With D0 = 1, D1 = 2 and D2 = 3, the expected sequence {3, 1, 3} reads as follows: the first
    // close sends D2, the second open sends D0, and the second close sends D2 again. The first
    // open needs no request. When every entry is D3 the device never self-suspends. An unspecified
    // S3 entry is taken as the last one and likewise leads to no request.
    const Case cases[] = {
        {"S1, S2 to D2, S3 to D3", {PowerDeviceD2, PowerDeviceD2, PowerDeviceD3}, {3, 1, 3}},
        {"all to D3", {PowerDeviceD3, PowerDeviceD3, PowerDeviceD3}, {}},
        {"the last state below D3 wins", {PowerDeviceD2, PowerDeviceD2, PowerDeviceD1}, {2, 1, 2}},
        {"an unspecified state counts", {PowerDeviceD2, PowerDeviceD2, PowerDeviceUnspecified}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Plug(WithSleepStates(c.caps)), STATUS_SUCCESS);
        wdm::Handle* h = OpenPipe(0);
        Close(h);
        h = OpenPipe(0);
        // The second open must have brought the device back to D0 before any data moves.
        EXPECT_EQ(function_->DevicePower(), PowerDeviceD0);
        uint8_t byte = 1;
        EXPECT_EQ(wdm::Write(h, &byte, 1).information, 1u);
        Close(h);
        EXPECT_EQ(DeviceStates(*function_), c.states);
        // Each case plugs a new function, so its power log starts empty.
        function_.reset();
    }
}

TEST_F(UsbPrnTest, TwoHandlesOnOnePipeKeepTheDeviceAwakeUntilBothClose)
{
    ASSERT_EQ(Plug(WithSleepStates({PowerDeviceD2, PowerDeviceD2, PowerDeviceD3})), STATUS_SUCCESS);
    wdm::Handle* a = OpenPipe(0);
    wdm::Handle* b = OpenPipe(0);
    Close(a);
    // Closing one of two handles on the same pipe must not suspend the device; only the last close
    // does.
    EXPECT_EQ(function_->DevicePower(), PowerDeviceD0);
    Close(b);
    EXPECT_EQ(function_->DevicePower(), PowerDeviceD2);
}

TEST_F(UsbPrnTest, SystemStatesMapToDeviceStatesBeforeTheSystemRequestGoesDown)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    // Under the default capabilities S3 maps to D3, and that device request goes before the system
    // request. The second Working request finds the device already in D0 and sends no device
    // request.
    ASSERT_EQ(function_->SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
    ASSERT_EQ(function_->SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
    ASSERT_EQ(function_->SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
    std::vector<std::pair<int, ULONG>> log;
    for (const wdm::PowerRecord& r : function_->PowerLog())
        log.push_back({r.type, r.state});
    EXPECT_THAT(log, ElementsAre(std::pair<int, ULONG>{DevicePowerState, PowerDeviceD3},
                                 std::pair<int, ULONG>{SystemPowerState, PowerSystemSleeping3},
                                 std::pair<int, ULONG>{DevicePowerState, PowerDeviceD0},
                                 std::pair<int, ULONG>{SystemPowerState, PowerSystemWorking},
                                 std::pair<int, ULONG>{SystemPowerState, PowerSystemWorking}));
    // After returning to Working, the pipe opens and moves data again.
    wdm::Handle* h = OpenPipe(0);
    uint8_t byte = 1;
    EXPECT_EQ(wdm::Write(h, &byte, 1).information, 1u);
}

TEST_F(UsbPrnTest, WhileArmedForWakeSleepStatesUseTheCapabilitiesDeviceStates)
{
    ASSERT_EQ(Plug(WithSleepStates({PowerDeviceD2, PowerDeviceD2, PowerDeviceD3})), STATUS_SUCCESS);
    Close(OpenPipe(0));
    ASSERT_EQ(function_->DevicePower(), PowerDeviceD2);
    // The wait-wake request arrives asynchronously, so the test polls up to 2000 times at 1 ms
    // until the function reports it held.
    wdm::UsbFunction::Pending* wake = function_->BeginWaitWake(PowerSystemSleeping1);
    for (int i = 0; i < 2000 && !function_->WaitWakeHeld(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(function_->WaitWakeHeld());
    size_t before = function_->PowerLog().size();
    ASSERT_EQ(function_->SetSystemPower(PowerSystemSleeping1), STATUS_SUCCESS);  // D2 already
    ASSERT_EQ(function_->SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);  // D3 by the capabilities
    std::vector<wdm::PowerRecord> log = function_->PowerLog();
    // Exactly three records follow. S1 comes alone, since idling already left the device in D2;
    // then come D3 and S3.
    ASSERT_EQ(log.size(), before + 3);
    EXPECT_EQ(log[before].type, SystemPowerState);
    EXPECT_EQ(log[before + 1].type, DevicePowerState);
    EXPECT_EQ(log[before + 1].state, ULONG(PowerDeviceD3));
    EXPECT_EQ(log[before + 2].state, ULONG(PowerSystemSleeping3));
    // Signalling wake completes the held wait-wake, which disarms the device.
    function_->SignalWake();
    EXPECT_EQ(function_->FinishWaitWake(wake), STATUS_SUCCESS);
    ASSERT_EQ(function_->SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
    EXPECT_EQ(function_->DevicePower(), PowerDeviceD0);
    // Disarmed again: a sleep state goes to D3.
    ASSERT_EQ(function_->SetSystemPower(PowerSystemSleeping1), STATUS_SUCCESS);
    // Without an armed wake, a sleep state sends D3 instead of the capability's D2.
    EXPECT_EQ(function_->DevicePower(), PowerDeviceD3);
}

TEST_F(UsbPrnTest, WaitWakeInAStateShallowerThanDeviceWakeFails)
{
    struct Case {
        const char* what;
        Caps caps;
        DEVICE_POWER_STATE wake;
    };
    // A wait-wake is refused when the current state is shallower than DeviceWake. With every entry
    // D3 the device never idles and stays in D0. With D1 entries it idles to D1, which is still
    // above D2.
    const Case cases[] = {
        {"in D0", {PowerDeviceD3, PowerDeviceD3, PowerDeviceD3}, PowerDeviceD2},
        {"in D1 with DeviceWake D2", {PowerDeviceD1, PowerDeviceD1, PowerDeviceD1}, PowerDeviceD2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wdm::UsbFunctionScript s = WithSleepStates(c.caps);
        s.capabilities.DeviceWake = c.wake;
        ASSERT_EQ(Plug(s), STATUS_SUCCESS);
        Close(OpenPipe(0));
        EXPECT_EQ(function_->FinishWaitWake(function_->BeginWaitWake(PowerSystemSleeping1)),
                  STATUS_INVALID_DEVICE_STATE);
        // The refused request is completed and not left waiting at the function.
        EXPECT_FALSE(function_->WaitWakeHeld());
        function_.reset();
    }
}

TEST_F(UsbPrnTest, SystemControlRequestsPassDownUnchanged)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    // The driver passes system-control requests down unchanged. The lower driver's status comes
    // back, and the log shows the same minor code arriving below.
    EXPECT_EQ(function_->SystemControl(0x0B), STATUS_NOT_SUPPORTED);
    EXPECT_THAT(function_->SystemControlLog(), ElementsAre(0x0B));
}

}  // namespace
}  // namespace hxt::test
