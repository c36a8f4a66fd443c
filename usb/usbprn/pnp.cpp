// usbprn: Plug and Play requests and system-control pass-through.
#include "usb/usbprn/usbprn.h"

namespace {

// Sends the request down with an event, waits until it is back, and keeps it.
NTSTATUS UsbPrn_PassDownAndWait(PDEVICE_OBJECT device, PIRP irp)
{
    KEVENT event;
    // The completion routine gets the event to signal. On a pending return, the status is read
    // from the IRP once the wait ends.
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, UsbPrn_IrpCompletionRoutine, &event, TRUE, TRUE, TRUE);
    NTSTATUS st = IoCallDriver(UsbPrn_Ext(device)->LowerDeviceObject, irp);
    if (st == NTSTATUS(STATUS_PENDING)) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        st = irp->IoStatus.Status;
    }
    return st;
}

NTSTATUS UsbPrn_Succeed(PDEVICE_OBJECT device, PIRP irp)
{
    // Marks the request successful before sending it down without waiting, then drops the
    // reference taken by UsbPrn_ProcessPnPIrp.
    irp->IoStatus.Status = STATUS_SUCCESS;
    NTSTATUS st = UsbPrn_PassDown(device, irp);
    UsbPrn_DecrementIoCount(device);
    return st;
}

NTSTATUS UsbPrn_PassOn(PDEVICE_OBJECT device, PIRP irp)
{
    NTSTATUS st = UsbPrn_PassDown(device, irp);
    UsbPrn_DecrementIoCount(device);
    return st;
}

NTSTATUS UsbPrn_Fail(PDEVICE_OBJECT device, PIRP irp, NTSTATUS status)
{
    // Completes the request here with the given status and drops the dispatch reference. Start
    // uses it for success too, because its IRP has already come back from below.
    UsbPrn_CompleteRequest(irp, status, 0);
    UsbPrn_DecrementIoCount(device);
    return status;
}

}  // namespace

NTSTATUS UsbPrn_ProcessPnPIrp(PDEVICE_OBJECT device, PIRP irp)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    // Every branch releases this reference: through UsbPrn_Succeed, UsbPrn_PassOn or UsbPrn_Fail,
    // or directly at the start of the surprise-removal and remove cases.
    UsbPrn_IncrementIoCount(device);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // The lower drivers start first. The device is configured only after they have succeeded.
        NTSTATUS st = UsbPrn_PassDownAndWait(device, irp);
        if (NT_SUCCESS(st))
            st = UsbPrn_StartDevice(device);
        return UsbPrn_Fail(device, irp, st);
    }
    case IRP_MN_QUERY_STOP_DEVICE:
        if (!ext->DeviceStarted)
            return UsbPrn_PassOn(device, irp);
        // Stop new transfers first, so that none starts between the check and the flag. Any
        // request still held below (staged or single) refuses the stop: a stop would leave it
        // on an unconfigured device.
        ext->StopDeviceRequested = TRUE;
        if (UsbPrn_TransfersOutstanding(device)) {
            ext->StopDeviceRequested = FALSE;
            return UsbPrn_Fail(device, irp, STATUS_UNSUCCESSFUL);
        }
        return UsbPrn_Succeed(device, irp);
    case IRP_MN_CANCEL_STOP_DEVICE:
        if (!ext->DeviceStarted)
            return UsbPrn_PassOn(device, irp);
        ext->StopDeviceRequested = FALSE;
        return UsbPrn_Succeed(device, irp);
    case IRP_MN_STOP_DEVICE: {
        // Any staged transfer is cancelled before the device is stopped. A failed stop completes
        // the IRP here instead of passing it down.
        UsbPrn_CancelPendingIo(device);
        NTSTATUS st = UsbPrn_StopDevice(device);
        if (!NT_SUCCESS(st))
            return UsbPrn_Fail(device, irp, st);
        return UsbPrn_Succeed(device, irp);
    }
    case IRP_MN_QUERY_REMOVE_DEVICE:
        if (!ext->DeviceStarted)
            return UsbPrn_PassOn(device, irp);
        ext->RemoveDeviceRequested = TRUE;
        // This routine's own reference would keep the count above 1: let go of it while waiting.
        UsbPrn_DecrementIoCount(device);
        // The wait happens with this routine's reference released, and the reference is taken
        // again before the IRP goes down through UsbPrn_Succeed.
        KeWaitForSingleObject(&ext->NoPendingIoEvent, Executive, KernelMode, FALSE, nullptr);
        UsbPrn_IncrementIoCount(device);
        return UsbPrn_Succeed(device, irp);
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        if (!ext->DeviceStarted)
            return UsbPrn_PassOn(device, irp);
        ext->RemoveDeviceRequested = FALSE;
        return UsbPrn_Succeed(device, irp);
    case IRP_MN_SURPRISE_REMOVAL: {
        UsbPrn_DecrementIoCount(device);
        // The device is marked removed before pending I/O is cancelled and the open pipes are
        // aborted. The IRP then goes down as a success with no completion routine.
        ext->DeviceRemoved = TRUE;
        UsbPrn_CancelPendingIo(device);
        UsbPrn_AbortPipes(device);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return UsbPrn_PassDown(device, irp);
    }
    case IRP_MN_REMOVE_DEVICE: {
        UsbPrn_DecrementIoCount(device);
        ext->DeviceRemoved = TRUE;
        UsbPrn_CancelPendingIo(device);
        UsbPrn_AbortPipes(device);
        irp->IoStatus.Status = STATUS_SUCCESS;
        NTSTATUS st = UsbPrn_PassDown(device, irp);
        UsbPrn_DecrementIoCount(device);  // the device's own reference
        // Resources are freed only after RemoveEvent is signalled. Detaching must come before
        // IoDeleteDevice because ext lives inside the device object being deleted.
        KeWaitForSingleObject(&ext->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
        UsbPrn_RemoveDevice(device);
        IoDetachDevice(ext->LowerDeviceObject);
        IoDeleteDevice(device);
        return st;
    }
    default:
        return UsbPrn_PassOn(device, irp);
    }
}

NTSTATUS UsbPrn_ProcessSysControlIrp(PDEVICE_OBJECT device, PIRP irp)
{
    // System-control requests pass straight down while a reference is held.
    UsbPrn_IncrementIoCount(device);
    NTSTATUS st = UsbPrn_PassDown(device, irp);
    UsbPrn_DecrementIoCount(device);
    return st;
}
