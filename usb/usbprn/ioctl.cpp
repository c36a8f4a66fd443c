// usbprn: the control codes, and the port reset behind the device reset.
#include <cstring>

#include "usb/usbprn/usbprn.h"

namespace {

// A synchronous internal control request to the device below, with one argument.
NTSTATUS UsbPrn_InternalControl(PDEVICE_OBJECT device, ULONG code, PVOID argument)
{
    // Builds an internal device control with no buffers, so the single argument has to travel in
    // Argument1 of the next stack location, which is filled in after the IRP has been built. The
    // I/O manager owns and frees the IRP, and it signals the event and fills the status block when
    // the request finishes.
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    KEVENT event;
    IO_STATUS_BLOCK status{};
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    PIRP irp = IoBuildDeviceIoControlRequest(code, ext->LowerDeviceObject, nullptr, 0, nullptr, 0, TRUE, &event,
                                             &status);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument;
    NTSTATUS st = IoCallDriver(ext->LowerDeviceObject, irp);
    // Only a pending request needs the wait. After the wait the final status is in the status
    // block, and otherwise the value returned by IoCallDriver is already the result.
    if (st == NTSTATUS(STATUS_PENDING)) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        st = status.Status;
    }
    return st;
}

}  // namespace

NTSTATUS UsbPrn_GetPortStatus(PDEVICE_OBJECT device, PULONG bits)
{
    *bits = 0;
    return UsbPrn_InternalControl(device, IOCTL_INTERNAL_USB_GET_PORT_STATUS, bits);
}

NTSTATUS UsbPrn_ResetParentPort(PDEVICE_OBJECT device)
{
    return UsbPrn_InternalControl(device, IOCTL_INTERNAL_USB_RESET_PORT, nullptr);
}

NTSTATUS UsbPrn_ResetDevice(PDEVICE_OBJECT device)
{
    ULONG bits = 0;
    NTSTATUS st = UsbPrn_GetPortStatus(device, &bits);
    if (!NT_SUCCESS(st))
        return st;
    // The port is reset only when the device is connected but its port is disabled. In any other
    // state the successful query status is returned unchanged: for example, connected and enabled
    // gives no reset and STATUS_SUCCESS.
    if ((bits & USBD_PORT_CONNECTED) && !(bits & USBD_PORT_ENABLED))
        st = UsbPrn_ResetParentPort(device);
    return st;
}

NTSTATUS UsbPrn_ProcessIOCTL(PDEVICE_OBJECT device, PIRP irp)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    // The reference is held for the whole dispatch and is released after the request has been
    // completed below.
    UsbPrn_IncrementIoCount(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PFILE_OBJECT file = stack->FileObject;
    // Write access on the handle gates both reset codes. A request without a file object counts as
    // not coming from a writer.
    const bool writer = file && file->WriteAccess;
    NTSTATUS st;
    ULONG_PTR information = 0;
    if (!UsbPrn_CanAcceptIoRequests(device)) {
        st = STATUS_DELETE_PENDING;
    } else {
        switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_USBPRN_GET_CONFIG_DESCRIPTOR: {
            PUSB_CONFIGURATION_DESCRIPTOR config = ext->UsbConfigurationDescriptor;
            if (!config) {
                st = STATUS_DEVICE_DATA_ERROR;
            } else if (stack->Parameters.DeviceIoControl.OutputBufferLength < config->wTotalLength) {
                st = STATUS_INVALID_PARAMETER;
            } else {
                std::memcpy(irp->AssociatedIrp.SystemBuffer, config, config->wTotalLength);
                information = config->wTotalLength;
                st = STATUS_SUCCESS;
            }
            break;
        }
        case IOCTL_USBPRN_RESET_DEVICE:
            st = writer ? UsbPrn_ResetDevice(device) : NTSTATUS(STATUS_ACCESS_DENIED);
            break;
        case IOCTL_USBPRN_RESET_PIPE: {
            // The pipe comes from the FsContext that create stored. A handle opened without a pipe
            // name has none, so the request is refused.
            auto* pipe = file ? static_cast<PUSBD_PIPE_INFORMATION>(file->FsContext) : nullptr;
            if (!writer) {
                st = STATUS_ACCESS_DENIED;
            } else if (!pipe) {
                st = STATUS_INVALID_PARAMETER;
            } else {
                UsbPrn_ResetPipe(device, pipe);
                st = STATUS_SUCCESS;
            }
            break;
        }
        default:
            st = STATUS_INVALID_PARAMETER;
            break;
        }
    }
    UsbPrn_CompleteRequest(irp, st, information);
    UsbPrn_DecrementIoCount(device);
    return st;
}
