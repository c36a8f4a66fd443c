// usbprn: reads and writes, one URB or 6144-byte stages sent down together, halt recovery,
// and the cancel used by stop and remove.
#include <cstring>

#include "usb/usbprn/usbprn.h"

namespace {

BOOLEAN& Halted(UsbPrnDeviceExtension* ext, BOOLEAN read) { return read ? ext->ReadHalted : ext->WriteHalted; }

PURB UsbPrn_BuildAsyncRequest(PMDL mdl, ULONG length, PUSBD_PIPE_INFORMATION pipe, BOOLEAN read)
{
    const size_t size = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, USBPRN_TAG));
    if (!urb)
        return nullptr;
    std::memset(urb, 0, size);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    t.Hdr.Length = USHORT(size);
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.PipeHandle = pipe->PipeHandle;
    t.TransferFlags = read ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_SHORT_TRANSFER_OK;
    t.TransferBufferMDL = mdl;
    t.TransferBufferLength = length;
    return urb;
}

// Takes the stage table once nobody walks it any more; the caller frees it outside the lock.
UsbPrnStage* UsbPrn_TakeStagesLocked(UsbPrnDeviceExtension* ext)
{
    if (ext->StagePins || ext->BaseIrp || !ext->PendingIoIrps)
        return nullptr;
    UsbPrnStage* table = ext->PendingIoIrps;
    ext->PendingIoIrps = nullptr;
    ext->StageCount = 0;
    return table;
}

void UsbPrn_FreeStages(UsbPrnDeviceExtension* ext, UsbPrnStage* table)
{
    if (!table)
        return;
    for (UsbPrnStage* s = table; s->Irp; ++s) {
        IoFreeIrp(s->Irp);
        IoFreeMdl(s->Mdl);
        ExFreePoolWithTag(s->Urb, USBPRN_TAG);
    }
    ExFreePoolWithTag(table, USBPRN_TAG);
    KeSetEvent(&ext->StagingDoneEvent, 1, FALSE);
}

// With the last stage back (and the sender done), the caller's request completes with the bytes
// that moved: with success, or with the failure that stopped the sender.
void UsbPrn_CompleteStagedLocked(UsbPrnDeviceExtension* ext)
{
    PIRP irp = ext->BaseIrp;
    ext->BaseIrp = nullptr;
    irp->IoStatus.Status = ext->StagedStatus;
    irp->IoStatus.Information = ext->StagedBytesTransferred;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS UsbPrn_AsyncReadWrite_Complete(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto* stage = static_cast<UsbPrnStage*>(context);
    PDEVICE_OBJECT device = stage->DeviceObject;
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    auto& t = stage->Urb->UrbBulkOrInterruptTransfer;
    if (USBD_ERROR(t.Hdr.Status))
        Halted(ext, (t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) = TRUE;
    stage->Done = TRUE;
    ext->StagedBytesTransferred += t.TransferBufferLength;
    UsbPrnStage* table = nullptr;
    if (--ext->StagesOutstanding == 0) {
        UsbPrn_CompleteStagedLocked(ext);
        table = UsbPrn_TakeStagesLocked(ext);
    }
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    UsbPrn_FreeStages(ext, table);  // frees this stage's IRP too: it is the driver's own
    UsbPrn_DecrementIoCount(device);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS UsbPrn_SimpleReadWrite_Complete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* urb = static_cast<PURB>(context);
    PDEVICE_OBJECT device = IoGetCurrentIrpStackLocation(irp)->DeviceObject;
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    if (USBD_ERROR(t.Hdr.Status)) {
        KIRQL irql;
        KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
        Halted(ext, (t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) = TRUE;
        KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    }
    ULONG moved = t.TransferBufferLength;
    ExFreePoolWithTag(urb, USBPRN_TAG);
    UsbPrn_CompleteRequest(irp, STATUS_SUCCESS, moved);
    UsbPrn_DecrementIoCount(device);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS UsbPrn_ReadWrite(PDEVICE_OBJECT device, PIRP irp, BOOLEAN read)
{
    UsbPrn_IncrementIoCount(device);
    NTSTATUS st = UsbPrn_StagedReadWrite(device, irp, read);
    UsbPrn_DecrementIoCount(device);
    return st;
}

}  // namespace

NTSTATUS UsbPrn_Read(PDEVICE_OBJECT device, PIRP irp) { return UsbPrn_ReadWrite(device, irp, TRUE); }
NTSTATUS UsbPrn_Write(PDEVICE_OBJECT device, PIRP irp) { return UsbPrn_ReadWrite(device, irp, FALSE); }

NTSTATUS UsbPrn_SingleUrbReadWrite(PDEVICE_OBJECT device, PIRP irp, BOOLEAN read)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    auto* pipe = file ? static_cast<PUSBD_PIPE_INFORMATION>(file->FsContext) : nullptr;
    if (!pipe)
        return UsbPrn_CompleteRequest(irp, STATUS_INVALID_HANDLE, 0);
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    BOOLEAN halted = Halted(ext, read);
    Halted(ext, read) = FALSE;
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    if (halted) {
        UsbPrn_ResetPipe(device, pipe);
        return UsbPrn_CompleteRequest(irp, STATUS_SUCCESS, 0);
    }
    const ULONG length = irp->MdlAddress ? MmGetMdlByteCount(irp->MdlAddress) : 0;
    PURB urb = UsbPrn_BuildAsyncRequest(irp->MdlAddress, length, pipe, read);
    if (!urb)
        return UsbPrn_CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, UsbPrn_SimpleReadWrite_Complete, urb, TRUE, TRUE, TRUE);
    UsbPrn_IncrementIoCount(device);
    NTSTATUS st = IoCallDriver(ext->LowerDeviceObject, irp);
    // Completed already: the request carries what the completion routine gave it.
    return st == NTSTATUS(STATUS_PENDING) ? st : irp->IoStatus.Status;
}

NTSTATUS UsbPrn_StagedReadWrite(PDEVICE_OBJECT device, PIRP irp, BOOLEAN read)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    if (!UsbPrn_CanAcceptIoRequests(device))
        return UsbPrn_CompleteRequest(irp, STATUS_DELETE_PENDING, 0);
    const ULONG length = irp->MdlAddress ? MmGetMdlByteCount(irp->MdlAddress) : 0;
    if (length <= USBPRN_MAX_TRANSFER_SIZE)
        return UsbPrn_SingleUrbReadWrite(device, irp, read);
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    auto* pipe = file ? static_cast<PUSBD_PIPE_INFORMATION>(file->FsContext) : nullptr;
    if (!pipe)
        return UsbPrn_CompleteRequest(irp, STATUS_INVALID_HANDLE, 0);
    if (length > USBPRN_MAX_STAGED_TRANSFER)
        return UsbPrn_CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);

    const ULONG stages = (length + USBPRN_MAX_TRANSFER_SIZE - 1) / USBPRN_MAX_TRANSFER_SIZE;
    const size_t tableBytes = (stages + 1) * sizeof(UsbPrnStage);
    auto* table = static_cast<UsbPrnStage*>(ExAllocatePoolWithTag(NonPagedPool, tableBytes, USBPRN_TAG));
    if (!table)
        return UsbPrn_CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    std::memset(table, 0, tableBytes);
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    if (ext->BaseIrp || ext->PendingIoIrps) {
        // One staged transfer at a time: its state lives in the extension.
        KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
        ExFreePoolWithTag(table, USBPRN_TAG);
        return UsbPrn_CompleteRequest(irp, STATUS_DEVICE_BUSY, 0);
    }
    ext->BaseIrp = irp;
    ext->PendingIoIrps = table;
    ext->StageCount = stages;
    ext->StagedBytesTransferred = 0;
    ext->StagedStatus = STATUS_SUCCESS;
    ext->StagesOutstanding = 1;  // the sender's own, so the count cannot reach 0 while stages go down
    KeClearEvent(&ext->StagingDoneEvent);
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);

    NTSTATUS st = STATUS_SUCCESS;
    auto* base = static_cast<char*>(MmGetMdlVirtualAddress(irp->MdlAddress));
    for (ULONG i = 0; i < stages; ++i) {
        if (!UsbPrn_CanAcceptIoRequests(device)) {
            st = STATUS_DELETE_PENDING;
            break;
        }
        KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
        BOOLEAN halted = Halted(ext, read);
        Halted(ext, read) = FALSE;
        KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
        if (halted) {
            st = STATUS_UNSUCCESSFUL;
            break;
        }
        const ULONG offset = i * USBPRN_MAX_TRANSFER_SIZE;
        const ULONG part = length - offset < USBPRN_MAX_TRANSFER_SIZE ? length - offset : USBPRN_MAX_TRANSFER_SIZE;
        PIRP stageIrp = IoAllocateIrp(CCHAR(ext->LowerDeviceObject->StackSize + 1), FALSE);
        PMDL mdl = stageIrp ? IoAllocateMdl(base, length, FALSE, FALSE, nullptr) : nullptr;
        if (mdl)
            IoBuildPartialMdl(irp->MdlAddress, mdl, base + offset, part);
        PURB urb = mdl ? UsbPrn_BuildAsyncRequest(mdl, part, pipe, read) : nullptr;
        if (!urb) {
            if (mdl)
                IoFreeMdl(mdl);
            if (stageIrp)
                IoFreeIrp(stageIrp);
            st = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(stageIrp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = urb;
        IoSetCompletionRoutine(stageIrp, UsbPrn_AsyncReadWrite_Complete, &table[i], TRUE, TRUE, TRUE);
        UsbPrn_IncrementIoCount(device);
        KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
        table[i] = UsbPrnStage{urb, device, stageIrp, mdl, FALSE};
        ++ext->StagesOutstanding;
        KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
        IoCallDriver(ext->LowerDeviceObject, stageIrp);
    }
    if (!NT_SUCCESS(st) && UsbPrn_CanAcceptIoRequests(device)) {
        if (!NT_SUCCESS(UsbPrn_ResetPipe(device, pipe)))
            UsbPrn_ResetDevice(device);
    }

    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    if (!NT_SUCCESS(st))
        ext->StagedStatus = st;
    UsbPrnStage* done = nullptr;
    if (--ext->StagesOutstanding == 0) {
        UsbPrn_CompleteStagedLocked(ext);
        done = UsbPrn_TakeStagesLocked(ext);
    }
    NTSTATUS result;
    if (ext->BaseIrp == irp) {
        IoMarkIrpPending(irp);
        result = STATUS_PENDING;
    } else {
        result = irp->IoStatus.Status;  // completed under this lock, before this point
    }
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    UsbPrn_FreeStages(ext, done);
    return result;
}

void UsbPrn_CancelPendingIo(PDEVICE_OBJECT device)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    PIRP pending[USBPRN_MAX_STAGES];
    ULONG count = 0;
    KIRQL irql;
    // The table is walked under its lock, and pinned so that the last completion cannot free it
    // while the stages are being cancelled outside the lock.
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    if (!ext->PendingIoIrps) {
        KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
        return;
    }
    ++ext->StagePins;
    for (UsbPrnStage* s = ext->PendingIoIrps; s->Irp && count < USBPRN_MAX_STAGES; ++s)
        if (!s->Done)
            pending[count++] = s->Irp;
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);

    ULONG cancelled = 0;
    BOOLEAN lastOk = FALSE;
    for (ULONG i = 0; i < count; ++i) {
        lastOk = IoCancelIrp(pending[i]);
        if (!lastOk)
            break;
        ++cancelled;
    }

    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    --ext->StagePins;
    UsbPrnStage* table = UsbPrn_TakeStagesLocked(ext);
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    UsbPrn_FreeStages(ext, table);
    if (cancelled && lastOk)
        KeWaitForSingleObject(&ext->StagingDoneEvent, Executive, KernelMode, FALSE, nullptr);
}
