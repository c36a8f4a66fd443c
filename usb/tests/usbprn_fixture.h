// usbprn loaded through its DriverEntry over the simulated printer function, the verifier
// checked after every test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory_control.h"
#include "usb/usbprn/usbprn_codes.h"
#include "wdm_control.h"

namespace hxt::test {

class UsbPrnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wdm::ResetVerifier();
        pool_ = LiveBlocks(MemKind::Pool);
        NTSTATUS st = 0;
        driver_ = wdm::LoadDriver("usbprn.sys", &st);
        ASSERT_NE(driver_, nullptr) << "DriverEntry status " << std::hex << st;
    }

    void TearDown() override
    {
        for (wdm::Handle* h : handles_)
            wdm::Close(h);
        handles_.clear();
        function_.reset();
        wdm::UnloadDriver(driver_);
        EXPECT_THAT(wdm::Violations(), ::testing::IsEmpty());
        EXPECT_EQ(wdm::LiveIrps(), 0u);
        EXPECT_EQ(wdm::HeldSpinLocks(), 0u);
        EXPECT_EQ(LiveBlocks(MemKind::Pool), pool_);
    }

    // Plugs in a function with the script; the status of add-device and start.
    NTSTATUS Plug(wdm::UsbFunctionScript script = wdm::PrinterScript())
    {
        function_ = std::make_unique<wdm::UsbFunction>(std::move(script));
        return function_->PlugIn(driver_);
    }

    std::u16string Interface() const { return function_->InterfaceName(GUID_CLASS_I82930_BULK); }

    // Opens the interface with suffix ("\PIPE00"); the handle is closed by the fixture.
    NTSTATUS Open(const std::u16string& suffix, ACCESS_MASK access, wdm::Handle** h)
    {
        NTSTATUS st = wdm::Open(Interface() + suffix, access, h);
        if (NT_SUCCESS(st))
            handles_.push_back(*h);
        return st;
    }

    wdm::Handle* OpenPipe(int pipe, ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE)
    {
        std::string n = (pipe < 10 ? "\\PIPE0" : "\\PIPE") + std::to_string(pipe);
        wdm::Handle* h = nullptr;
        NTSTATUS st = Open(std::u16string(n.begin(), n.end()), access, &h);
        EXPECT_EQ(st, STATUS_SUCCESS) << n;
        return h;
    }

    void Close(wdm::Handle* h)
    {
        std::erase(handles_, h);
        wdm::Close(h);
    }

    // The transfers the function saw, lengths asked for, of one pipe.
    std::vector<ULONG> Transfers(int pipe) const
    {
        std::vector<ULONG> out;
        for (const wdm::UrbRecord& r : function_->Urbs())
            if (r.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER && r.pipe == pipe)
                out.push_back(r.length);
        return out;
    }

    size_t Count(USHORT urbFunction) const
    {
        size_t n = 0;
        for (const wdm::UrbRecord& r : function_->Urbs())
            n += r.function == urbFunction;
        return n;
    }

    // Completes held transfers one at a time, oldest first (a completed stage sends the next
    // one, held in its turn); how many were completed.
    size_t ReleaseOneByOne(size_t n = SIZE_MAX)
    {
        size_t done = 0;
        while (done < n && function_->Release(1) == 1)
            ++done;
        return done;
    }

    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = uint8_t(seed + i * 7 + (i >> 8));
        return v;
    }

    PDRIVER_OBJECT driver_ = nullptr;
    std::unique_ptr<wdm::UsbFunction> function_;
    std::vector<wdm::Handle*> handles_;
    size_t pool_ = 0;
};

}  // namespace hxt::test
