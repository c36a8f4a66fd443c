// usbprn: handles and their pipes, pipe reset and abort.
#include <cstring>

#include "usb/usbprn/usbprn.h"

namespace {

// Accepts only the ASCII digits 0 to 9.
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// Builds a zeroed pipe-request URB in nonpaged pool for the given function on the pipe's handle.
// The caller frees it with the same tag.
PURB UsbPrn_PipeRequest(USHORT function, PUSBD_PIPE_INFORMATION pipe)
{
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_PIPE_REQUEST), USBPRN_TAG));
    if (!urb)
        return nullptr;
    std::memset(urb, 0, sizeof(_URB_PIPE_REQUEST));
    urb->UrbHeader.Length = USHORT(sizeof(_URB_PIPE_REQUEST));
    urb->UrbHeader.Function = function;
    urb->UrbPipeRequest.PipeHandle = pipe->PipeHandle;
    return urb;
}

}  // namespace

// Takes the last run of digits in the name, scanning back from the end. For example, "\PIPE12" has
// length 7: i=6 gives value 2, i=5 gives 12, and 'E' stops the scan, so the result is TRUE with
// 12. A name with no digit after its first character gives FALSE.
BOOLEAN UsbPrn_PipeNumber(PCUNICODE_STRING name, ULONG* number)
{
    const ULONG length = name && name->Buffer ? name->Length / sizeof(WCHAR) : 0;
    if (length == 0)
        return FALSE;
    ULONG i = length - 1;
    while (i > 0 && !IsDigit(name->Buffer[i]))
        --i;
    if (i == 0)
        return FALSE;  // the first character is never part of the number
    // Read backwards, units first. A value too large for any pipe table is held at the top of
    // the range instead of wrapping round to a small pipe number.
    constexpr uint64_t kTop = 0xFFFFFFFFu;
    uint64_t value = 0, scale = 1;
    for (; i > 0 && IsDigit(name->Buffer[i]); --i) {
        uint64_t digit = name->Buffer[i] - u'0';
        // Once the scale has passed kTop, any further nonzero digit to the left clamps the value
        // to kTop, while leading zeros leave it unchanged. The scale stops growing after it first
        // exceeds kTop, so it never overflows 64 bits.
        if (digit && scale > kTop)
            value = kTop;
        else if (value < kTop)
            value = value + digit * scale > kTop ? kTop : value + digit * scale;
        if (scale <= kTop)
            scale *= 10;
    }
    *number = ULONG(value);
    return TRUE;
}

PUCHAR UsbPrn_PipeWithName(PDEVICE_OBJECT device, PCUNICODE_STRING name)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    ULONG number;
    // Rejects names without a number, devices with no interface information, and numbers at or
    // above NumberOfPipes. For example, with 4 pipes a name ending in 4 yields null.
    if (!UsbPrn_PipeNumber(name, &number) || !ext->UsbInterface || number >= ext->UsbInterface->NumberOfPipes)
        return nullptr;
    // Returns the open-count byte for that pipe number. PipeOpenFlags is indexed the same way as
    // the interface's Pipes array.
    return &ext->PipeOpenFlags[number];
}

NTSTATUS UsbPrn_Create(PDEVICE_OBJECT device, PIRP irp)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    UsbPrn_IncrementIoCount(device);
    NTSTATUS st = STATUS_SUCCESS;
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    ULONG number;
    if (!UsbPrn_CanAcceptIoRequests(device)) {
        st = STATUS_DELETE_PENDING;
    } else if (!file) {
        st = STATUS_INVALID_PARAMETER;
    } else {
        // FsContext is cleared first, so every failure path leaves a handle with no pipe, which is
        // what close and the transfer code check for.
        file->FsContext = nullptr;
        if (file->FileName.Length == 0) {
            st = STATUS_SUCCESS;  // a handle without a pipe
        } else if (!UsbPrn_PipeNumber(&file->FileName, &number)) {
            st = STATUS_INVALID_PARAMETER;
        } else if (PUCHAR flag = UsbPrn_PipeWithName(device, &file->FileName)) {
            KIRQL irql;
            KeAcquireSpinLock(&ext->IoCountSpinLock, &irql);
            // The per-pipe count is one byte, so at 0xFF a further open is refused instead of
            // letting the count wrap to 0. The count and OpenPipeCount change together under the
            // same spin lock.
            if (*flag == 0xFF) {
                st = STATUS_INSUFFICIENT_RESOURCES;
            } else {
                ++*flag;
                ++ext->OpenPipeCount;
                file->FsContext = &ext->UsbInterface->Pipes[number];
            }
            KeReleaseSpinLock(&ext->IoCountSpinLock, irql);
            // After a successful pipe open, the power code is asked to bring the device back from
            // a self-suspend.
            if (NT_SUCCESS(st))
                UsbPrn_SelfSuspendOrActivate(device, FALSE);
        } else {
            st = STATUS_INSUFFICIENT_RESOURCES;  // no pipes, or a number out of range
        }
    }
    UsbPrn_CompleteRequest(irp, st, 0);
    UsbPrn_DecrementIoCount(device);
    return st;
}

NTSTATUS UsbPrn_Close(PDEVICE_OBJECT device, PIRP irp)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    UsbPrn_IncrementIoCount(device);
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    auto* pipe = file ? static_cast<PUSBD_PIPE_INFORMATION>(file->FsContext) : nullptr;
    if (pipe && ext->UsbInterface && ext->PipeOpenFlags) {
        // The index comes from the pointer's distance into Pipes. The count is decremented only
        // when the index is in range and the count is nonzero, so a handle whose pipe was already
        // aborted does not underflow.
        size_t index = size_t(pipe - ext->UsbInterface->Pipes);
        KIRQL irql;
        KeAcquireSpinLock(&ext->IoCountSpinLock, &irql);
        if (index < ext->UsbInterface->NumberOfPipes && ext->PipeOpenFlags[index]) {
            --ext->PipeOpenFlags[index];
            --ext->OpenPipeCount;
        }
        KeReleaseSpinLock(&ext->IoCountSpinLock, irql);
        file->FsContext = nullptr;
    }
    UsbPrn_CompleteRequest(irp, STATUS_SUCCESS, 0);
    // Runs after completion. The power code suspends the device only once OpenPipeCount has
    // reached 0.
    UsbPrn_SelfSuspendOrActivate(device, TRUE);
    UsbPrn_DecrementIoCount(device);
    return STATUS_SUCCESS;
}

NTSTATUS UsbPrn_ResetPipe(PDEVICE_OBJECT device, PUSBD_PIPE_INFORMATION pipe)
{
    // The reset goes down synchronously through UsbPrn_CallUSBD, and the URB is freed whatever the
    // result.
    PURB urb = UsbPrn_PipeRequest(URB_FUNCTION_RESET_PIPE, pipe);
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS st = UsbPrn_CallUSBD(device, urb);
    ExFreePoolWithTag(urb, USBPRN_TAG);
    return st;
}

NTSTATUS UsbPrn_AbortPipes(PDEVICE_OBJECT device)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    if (!ext->UsbInterface || !ext->PipeOpenFlags)
        return STATUS_SUCCESS;
    // Only pipes with a nonzero open count are aborted. After each successful abort, that pipe's
    // count leaves OpenPipeCount and is zeroed. An allocation or abort failure returns at once and
    // leaves the later pipes untouched.
    for (ULONG i = 0; i < ext->UsbInterface->NumberOfPipes; ++i) {
        if (!ext->PipeOpenFlags[i])
            continue;
        PURB urb = UsbPrn_PipeRequest(URB_FUNCTION_ABORT_PIPE, &ext->UsbInterface->Pipes[i]);
        if (!urb)
            return STATUS_INSUFFICIENT_RESOURCES;
        NTSTATUS st = UsbPrn_CallUSBD(device, urb);
        ExFreePoolWithTag(urb, USBPRN_TAG);
        if (!NT_SUCCESS(st))
            return st;
        KIRQL irql;
        KeAcquireSpinLock(&ext->IoCountSpinLock, &irql);
        ext->OpenPipeCount -= ext->PipeOpenFlags[i];
        ext->PipeOpenFlags[i] = 0;
        KeReleaseSpinLock(&ext->IoCountSpinLock, irql);
    }
    return STATUS_SUCCESS;
}
