// The wdm verifier: each rule a driver can break is reported, by a small driver that breaks it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory_control.h"
#include "wdm_control.h"

namespace hxt::test::wdm {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Dispatch routines receive no test context, so the fault is chosen through g_fault. g_kept holds
// an IRP that Write left uncompleted so that the test can complete it, g_leaked holds the unfreed
// pool block, and g_lock is the spin lock the IRQL faults hold.
enum class Fault { None, CompleteTwice, WrongStatus, PendingUnmarked, WaitAtDispatch, LeakPool, NoCompletion, LockHeld };
Fault g_fault = Fault::None;
PIRP g_kept = nullptr;
PVOID g_leaked = nullptr;
KSPIN_LOCK g_lock = 0;

// The device extension keeps the next-lower device returned by the attach, and Pnp forwards to it.
struct Ext {
    PDEVICE_OBJECT lower;
};

NTSTATUS Pnp(PDEVICE_OBJECT dev, PIRP irp)
{
    auto* ext = static_cast<Ext*>(dev->DeviceExtension);
    // The minor code is read before IoCallDriver because, once the IRP is passed down, it may be
    // completed and its stack locations can no longer be relied on.
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    // Skipping the stack location hands the lower driver the same parameters this driver received.
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS st = IoCallDriver(ext->lower, irp);
    // On remove, the device is detached and deleted only after the IRP has gone down the stack.
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(ext->lower);
        IoDeleteDevice(dev);
    }
    return st;
}

// Also serves IRP_MJ_CLOSE. It completes at once with success.
NTSTATUS Create(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Each fault breaks one rule. PendingUnmarked returns STATUS_PENDING without marking the IRP
// pending, NoCompletion returns success without completing, WrongStatus returns a status that
// differs from the completed one, and LockHeld returns with the spin lock still held.
NTSTATUS Write(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    switch (g_fault) {
    case Fault::CompleteTwice:
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    case Fault::WrongStatus:
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_UNSUCCESSFUL;
    case Fault::PendingUnmarked:
        g_kept = irp;
        return STATUS_PENDING;
    case Fault::NoCompletion:
        g_kept = irp;
        return STATUS_SUCCESS;
    // The event starts signalled, so the wait is satisfied at once. What the verifier reports is
    // that the wait was called while the spin lock holds IRQL at dispatch level.
    case Fault::WaitAtDispatch: {
        KEVENT ev;
        KeInitializeEvent(&ev, NotificationEvent, TRUE);
        KIRQL old;
        KeAcquireSpinLock(&g_lock, &old);
        KeWaitForSingleObject(&ev, Executive, KernelMode, FALSE, nullptr);
        KeReleaseSpinLock(&g_lock, old);
        break;
    }
    // The 16-byte block is kept only in g_leaked and stays allocated through Remove.
    case Fault::LeakPool:
        g_leaked = ExAllocatePoolWithTag(NonPagedPool, 16, MakePoolTag("Leak"));
        break;
    case Fault::LockHeld: {
        KIRQL old;
        KeAcquireSpinLock(&g_lock, &old);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    case Fault::None:
        break;
    }
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// SetUp opens the device by InterfaceName(kClass), so this must be the same class that AddDevice
// registers.
const GUID kClass = {0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Creates the device, attaches it above the PDO and registers and enables the interface that SetUp
// opens. The link string that IoRegisterDeviceInterface filled is then freed.
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT dev;
    NTSTATUS st = IoCreateDevice(driver, sizeof(Ext), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &dev);
    if (!NT_SUCCESS(st))
        return st;
    static_cast<Ext*>(dev->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(dev, pdo);
    UNICODE_STRING link;
    IoRegisterDeviceInterface(pdo, &kClass, nullptr, &link);
    IoSetDeviceInterfaceState(&link, TRUE);
    RtlFreeUnicodeString(&link);
    dev->Flags |= DO_DIRECT_IO;
    // Clearing DO_DEVICE_INITIALIZING comes last, after the flags and extension are set.
    dev->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

class WdmVerifier : public ::testing::Test {
protected:
    // The verifier and the globals are reset before PlugIn, which runs AddDevice. The write handle
    // is opened through Create.
    void SetUp() override
    {
        ResetVerifier();
        g_fault = Fault::None;
        g_kept = nullptr;
        ext_.AddDevice = AddDevice;
        driver_.DriverExtension = &ext_;
        driver_.MajorFunction[IRP_MJ_PNP] = Pnp;
        driver_.MajorFunction[IRP_MJ_CREATE] = Create;
        driver_.MajorFunction[IRP_MJ_CLOSE] = Create;
        driver_.MajorFunction[IRP_MJ_WRITE] = Write;
        function_ = std::make_unique<UsbFunction>(PrinterScript());
        ASSERT_EQ(function_->PlugIn(&driver_), STATUS_SUCCESS);
        ASSERT_EQ(Open(function_->InterfaceName(kClass), GENERIC_WRITE, &handle_), STATUS_SUCCESS);
    }
    // Resetting the verifier after the function is destroyed keeps reports from the unplug out of
    // the next test.
    void TearDown() override
    {
        Close(handle_);
        function_.reset();
        ResetVerifier();
    }

    // The fault applies to this one write only and is cleared before the violations are read, so
    // that close and remove run normally.
    std::vector<std::string> WriteWith(Fault f)
    {
        g_fault = f;
        uint8_t byte = 1;
        hxt::test::wdm::Write(handle_, &byte, 1);
        g_fault = Fault::None;
        return Violations();
    }

    DRIVER_EXTENSION ext_{};
    DRIVER_OBJECT driver_{};
    std::unique_ptr<UsbFunction> function_;
    Handle* handle_ = nullptr;
};

// Write, close, query-remove and remove together must produce no report.
TEST_F(WdmVerifier, ACorrectDriverIsClean)
{
    EXPECT_TRUE(WriteWith(Fault::None).empty());
    // handle_ is cleared after closing, so TearDown's Close receives nullptr rather than a handle
    // that is already closed.
    Close(handle_);
    handle_ = nullptr;
    ASSERT_EQ(function_->QueryRemove(), STATUS_SUCCESS);
    ASSERT_EQ(function_->Remove(), STATUS_SUCCESS);
    EXPECT_THAT(Violations(), ::testing::IsEmpty());
}

// ResetVerifier between cases keeps each expectation to the reports of its own fault.
TEST_F(WdmVerifier, ReportsEachBrokenRule)
{
    EXPECT_THAT(WriteWith(Fault::CompleteTwice), Contains(HasSubstr("already completed")));
    ResetVerifier();
    EXPECT_THAT(WriteWith(Fault::WrongStatus), Contains(HasSubstr("returned 0xC0000001 but completed the IRP with 0x00000000")));
    ResetVerifier();
    EXPECT_THAT(WriteWith(Fault::WaitAtDispatch), Contains(HasSubstr("KeWaitForSingleObject with a time-out called at IRQL 2")));
    ResetVerifier();
    EXPECT_THAT(WriteWith(Fault::LockHeld), Contains(HasSubstr("returned at IRQL 2")));
    // LockHeld left g_lock held at dispatch level. Raising to DISPATCH_LEVEL records the previous
    // passive IRQL, and releasing with it both frees the lock and lowers IRQL back.
    KIRQL passive;
    KeRaiseIrql(DISPATCH_LEVEL, &passive);
    KeReleaseSpinLock(&g_lock, passive);
    ResetVerifier();
    EXPECT_THAT(WriteWith(Fault::NoCompletion), Contains(HasSubstr("without completing the IRP")));
    // NoCompletion left the write's IRP uncompleted, so it is completed here to end that request.
    g_kept->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(g_kept, IO_NO_INCREMENT);
    ResetVerifier();
}

// The unmarked pending return is not reported when Write returns; the report appears only after
// the IRP is completed and the request is finished.
TEST_F(WdmVerifier, PendingWithoutAMarkIsReportedWhenTheIrpCompletes)
{
    g_fault = Fault::PendingUnmarked;
    uint8_t byte = 1;
    // BeginWrite returns while the IRP is still pending in g_kept, which allows the violation
    // check in between.
    Request* r = BeginWrite(handle_, &byte, 1);
    EXPECT_TRUE(Violations().empty());
    g_kept->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(g_kept, IO_NO_INCREMENT);
    Finish(r);
    EXPECT_THAT(Violations(), Contains(HasSubstr("never marked pending")));
}

// A zero time-out makes each wait a poll. A notification event stays signalled across waits until
// it is cleared, while a satisfied wait resets a synchronization event, so its second poll times
// out.
TEST(WdmEvents, ANotificationEventStaysSetAndASynchronizationEventResetsOnAWait)
{
    KEVENT n, s;
    KeInitializeEvent(&n, NotificationEvent, FALSE);
    KeInitializeEvent(&s, SynchronizationEvent, FALSE);
    LARGE_INTEGER now;
    now.QuadPart = 0;
    EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &now), STATUS_TIMEOUT);
    KeSetEvent(&n, 0, FALSE);
    KeSetEvent(&s, 0, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &now), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &now), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &now), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &now), STATUS_TIMEOUT);
    KeClearEvent(&n);
    EXPECT_EQ(KeReadStateEvent(&n), 0);
    EXPECT_TRUE(Violations().empty());
}

// The block allocated during the write is still live at Remove and is counted there. It is freed
// afterwards so that it does not carry into later tests.
TEST_F(WdmVerifier, PoolLeftAtRemoveIsReported)
{
    WriteWith(Fault::LeakPool);
    Close(handle_);
    handle_ = nullptr;
    ASSERT_EQ(function_->QueryRemove(), STATUS_SUCCESS);
    ASSERT_EQ(function_->Remove(), STATUS_SUCCESS);
    EXPECT_THAT(Violations(), Contains(HasSubstr("1 pool block(s) left at remove")));
    ExFreePool(g_leaked);
}

}  // namespace
}  // namespace hxt::test::wdm
