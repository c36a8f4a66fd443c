// usbprn: reads and writes, one URB or 6144-byte stages sent one after another, halt recovery
// per pipe, the caller's cancel of a staged request, and the cancel used by stop and remove.
#include <cstring>

#include "usb/usbprn/usbprn.h"

namespace {

PUSBD_PIPE_INFORMATION UsbPrn_HandlePipe(PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    return file ? static_cast<PUSBD_PIPE_INFORMATION>(file->FsContext) : nullptr;
}

ULONG UsbPrn_PipeIndex(UsbPrnDeviceExtension* ext, PUSBD_PIPE_INFORMATION pipe)
{
    return ULONG(pipe - ext->UsbInterface->Pipes);
}

// A transfer that failed on the device halts its pipe; one cancelled on the way did not fail there.
bool UsbPrn_FailedOnDevice(USBD_STATUS status)
{
    return USBD_ERROR(status) && status != USBD_STATUS(USBD_STATUS_CANCELED);
}

// Takes the pipe's halt mark (under the staged spin lock): whether it was set.
BOOLEAN UsbPrn_TakeHalt(UsbPrnDeviceExtension* ext, ULONG pipe)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    BOOLEAN halted = ext->PipeHalted[pipe];
    ext->PipeHalted[pipe] = FALSE;
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    return halted;
}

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

// Takes the stage table once nobody holds it any more; the caller frees it outside the lock.
UsbPrnStage* UsbPrn_TakeStagesLocked(UsbPrnDeviceExtension* ext)
{
    if (ext->StagePins || ext->BaseIrp || !ext->PendingIoIrps)
        return nullptr;
    UsbPrnStage* table = ext->PendingIoIrps;
    ext->PendingIoIrps = nullptr;
    ext->StageCount = 0;
    return table;
}

void UsbPrn_FreeStageRecords(UsbPrnStage* table)
{
    for (UsbPrnStage* s = table; s->Irp; ++s) {
        IoFreeIrp(s->Irp);
        if (s->Mdl)
            IoFreeMdl(s->Mdl);
        if (s->Urb)
            ExFreePoolWithTag(s->Urb, USBPRN_TAG);
    }
    ExFreePoolWithTag(table, USBPRN_TAG);
}

void UsbPrn_FreeStages(UsbPrnDeviceExtension* ext, UsbPrnStage* table)
{
    if (!table)
        return;
    UsbPrn_FreeStageRecords(table);
    KeSetEvent(&ext->StagingDoneEvent, 1, FALSE);
}

void UsbPrn_CompleteStagedLocked(UsbPrnDeviceExtension* ext)
{
    PIRP irp = ext->BaseIrp;
    ext->BaseIrp = nullptr;
    irp->IoStatus.Status = ext->StagedCancelled ? NTSTATUS(STATUS_CANCELLED) : ext->StagedStatus;
    irp->IoStatus.Information = ext->StagedBytesTransferred;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// With the last stage back (and the sender done), the caller's request completes with the bytes
// that moved, which lie at the start of its buffer: with success, with the failure that stopped
// the stages, or cancelled. A cancel routine already on its way completes it instead.
void UsbPrn_FinishStagedLocked(UsbPrnDeviceExtension* ext)
{
    if (!IoSetCancelRoutine(ext->BaseIrp, nullptr) && !ext->StagedCancelRan) {
        ext->StagedCompleteLate = TRUE;
        return;
    }
    UsbPrn_CompleteStagedLocked(ext);
}

NTSTATUS UsbPrn_AsyncReadWrite_Complete(PDEVICE_OBJECT, PIRP, PVOID context);

void UsbPrn_CallStage(UsbPrnStage* stage)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(stage->DeviceObject);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(stage->Irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = stage->Urb;
    IoSetCompletionRoutine(stage->Irp, UsbPrn_AsyncReadWrite_Complete, stage, TRUE, TRUE, TRUE);
    IoCallDriver(ext->LowerDeviceObject, stage->Irp);
}

NTSTATUS UsbPrn_AsyncReadWrite_Complete(PDEVICE_OBJECT, PIRP stageIrp, PVOID context)
{
    auto* stage = static_cast<UsbPrnStage*>(context);
    PDEVICE_OBJECT device = stage->DeviceObject;
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    auto& t = stage->Urb->UrbBulkOrInterruptTransfer;
    const BOOLEAN failed = USBD_ERROR(t.Hdr.Status) || !NT_SUCCESS(stageIrp->IoStatus.Status);
    if (UsbPrn_FailedOnDevice(t.Hdr.Status))
        ext->PipeHalted[stage->Pipe] = TRUE;
    stage->Done = TRUE;
    const ULONG moved = t.TransferBufferLength < stage->Length ? t.TransferBufferLength : stage->Length;
    ext->StagedBytesTransferred += moved;
    // The next stage goes only after a whole one, so the bytes that moved stay contiguous.
    UsbPrnStage* next = nullptr;
    const ULONG index = ULONG(stage - ext->PendingIoIrps);
    if (!failed && moved == stage->Length && index + 1 < ext->StageCount && !ext->StagingStopped &&
        !ext->StagedCancelled) {
        if (UsbPrn_CanAcceptIoRequests(device)) {
            next = stage + 1;
            next->Sent = TRUE;
            ext->CurrentStage = index + 1;
            ++ext->StagesOutstanding;
        } else {
            ext->StagedStatus = STATUS_DELETE_PENDING;
        }
    }
    UsbPrnStage* table = nullptr;
    if (--ext->StagesOutstanding == 0) {
        UsbPrn_FinishStagedLocked(ext);
        table = UsbPrn_TakeStagesLocked(ext);
    }
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    if (next) {
        UsbPrn_IncrementIoCount(device);  // the next stage's own, dropped at its completion
        UsbPrn_CallStage(next);
    }
    UsbPrn_FreeStages(ext, table);  // frees this stage's IRP too: it is the driver's own
    UsbPrn_DecrementIoCount(device);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The caller cancelled its staged request: no further stage goes, the one below is cancelled,
// and the request completes cancelled with the bytes that moved before.
void UsbPrn_CancelStaged(PDEVICE_OBJECT device, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    ext->StagedCancelRan = TRUE;
    ext->StagedCancelled = TRUE;
    PIRP below = nullptr;
    UsbPrnStage* table = nullptr;
    if (ext->StagedCompleteLate) {
        UsbPrn_CompleteStagedLocked(ext);
        table = UsbPrn_TakeStagesLocked(ext);
    } else if (ext->PendingIoIrps) {
        UsbPrnStage& current = ext->PendingIoIrps[ext->CurrentStage];
        if (current.Sent && !current.Done) {
            below = current.Irp;
            ++ext->StagePins;
        }
    }
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    if (below) {
        IoCancelIrp(below);
        KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
        --ext->StagePins;
        table = UsbPrn_TakeStagesLocked(ext);
        KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    }
    UsbPrn_FreeStages(ext, table);
}

NTSTATUS UsbPrn_SimpleReadWrite_Complete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* urb = static_cast<PURB>(context);
    PDEVICE_OBJECT device = IoGetCurrentIrpStackLocation(irp)->DeviceObject;
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    PUSBD_PIPE_INFORMATION pipe = UsbPrn_HandlePipe(irp);
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    if (UsbPrn_FailedOnDevice(t.Hdr.Status))
        ext->PipeHalted[UsbPrn_PipeIndex(ext, pipe)] = TRUE;
    --ext->SingleTransfers;
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    ULONG moved = t.TransferBufferLength;
    ExFreePoolWithTag(urb, USBPRN_TAG);
    UsbPrn_CompleteRequest(irp, STATUS_SUCCESS, moved);
    UsbPrn_DecrementIoCount(device);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS UsbPrn_ReadWrite(PDEVICE_OBJECT device, PIRP irp, BOOLEAN read)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    UsbPrn_IncrementIoCount(device);
    // Counted before the device's state is read, so that a query-stop sees this request.
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    ++ext->TransferDispatches;
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    NTSTATUS st = UsbPrn_StagedReadWrite(device, irp, read);
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    --ext->TransferDispatches;
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    UsbPrn_DecrementIoCount(device);
    return st;
}

}  // namespace

NTSTATUS UsbPrn_Read(PDEVICE_OBJECT device, PIRP irp) { return UsbPrn_ReadWrite(device, irp, TRUE); }
NTSTATUS UsbPrn_Write(PDEVICE_OBJECT device, PIRP irp) { return UsbPrn_ReadWrite(device, irp, FALSE); }

NTSTATUS UsbPrn_SingleUrbReadWrite(PDEVICE_OBJECT device, PIRP irp, BOOLEAN read)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    PUSBD_PIPE_INFORMATION pipe = UsbPrn_HandlePipe(irp);
    if (!pipe)
        return UsbPrn_CompleteRequest(irp, STATUS_INVALID_HANDLE, 0);
    if (UsbPrn_TakeHalt(ext, UsbPrn_PipeIndex(ext, pipe))) {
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
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    ++ext->SingleTransfers;
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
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
    PUSBD_PIPE_INFORMATION pipe = UsbPrn_HandlePipe(irp);
    if (!pipe)
        return UsbPrn_CompleteRequest(irp, STATUS_INVALID_HANDLE, 0);
    if (length > USBPRN_MAX_STAGED_TRANSFER)
        return UsbPrn_CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
    const ULONG pipeIndex = UsbPrn_PipeIndex(ext, pipe);
    if (UsbPrn_TakeHalt(ext, pipeIndex)) {
        if (!NT_SUCCESS(UsbPrn_ResetPipe(device, pipe)))
            UsbPrn_ResetDevice(device);
        return UsbPrn_CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0);
    }

    // Every stage is built before the first goes down, so that none fails half-way for want
    // of pool.
    const ULONG stages = (length + USBPRN_MAX_TRANSFER_SIZE - 1) / USBPRN_MAX_TRANSFER_SIZE;
    const size_t tableBytes = (stages + 1) * sizeof(UsbPrnStage);
    auto* table = static_cast<UsbPrnStage*>(ExAllocatePoolWithTag(NonPagedPool, tableBytes, USBPRN_TAG));
    if (!table)
        return UsbPrn_CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    std::memset(table, 0, tableBytes);
    auto* base = static_cast<char*>(MmGetMdlVirtualAddress(irp->MdlAddress));
    for (ULONG i = 0; i < stages; ++i) {
        const ULONG offset = i * USBPRN_MAX_TRANSFER_SIZE;
        const ULONG part = length - offset < USBPRN_MAX_TRANSFER_SIZE ? length - offset : USBPRN_MAX_TRANSFER_SIZE;
        UsbPrnStage& s = table[i];
        s = UsbPrnStage{nullptr, device, nullptr, nullptr, part, pipeIndex, FALSE, FALSE};
        s.Irp = IoAllocateIrp(CCHAR(ext->LowerDeviceObject->StackSize + 1), FALSE);
        s.Mdl = s.Irp ? IoAllocateMdl(base, length, FALSE, FALSE, nullptr) : nullptr;
        if (s.Mdl)
            IoBuildPartialMdl(irp->MdlAddress, s.Mdl, base + offset, part);
        s.Urb = s.Mdl ? UsbPrn_BuildAsyncRequest(s.Mdl, part, pipe, read) : nullptr;
        if (!s.Urb) {
            UsbPrn_FreeStageRecords(table);
            return UsbPrn_CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        }
    }

    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    if (ext->BaseIrp || ext->PendingIoIrps) {
        // One staged transfer at a time: its state lives in the extension.
        KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
        UsbPrn_FreeStageRecords(table);
        return UsbPrn_CompleteRequest(irp, STATUS_DEVICE_BUSY, 0);
    }
    ext->BaseIrp = irp;
    ext->PendingIoIrps = table;
    ext->StageCount = stages;
    ext->CurrentStage = 0;
    ext->StagedBytesTransferred = 0;
    ext->StagedStatus = STATUS_SUCCESS;
    ext->StagingStopped = FALSE;
    ext->StagedCancelled = FALSE;
    ext->StagedCancelRan = FALSE;
    ext->StagedCompleteLate = FALSE;
    ext->StagesOutstanding = 1;  // the sender's own, so the count cannot reach 0 while it sends
    KeClearEvent(&ext->StagingDoneEvent);
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, UsbPrn_CancelStaged);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        // Cancelled before its cancel routine was in place: nothing goes down.
        ext->StagedCancelRan = TRUE;
        ext->StagedCancelled = TRUE;
    }
    UsbPrnStage* first = nullptr;
    if (!ext->StagedCancelled) {
        first = &table[0];
        first->Sent = TRUE;
        ++ext->StagesOutstanding;
    }
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    if (first) {
        UsbPrn_IncrementIoCount(device);
        UsbPrn_CallStage(first);
    }

    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    UsbPrnStage* done = nullptr;
    if (--ext->StagesOutstanding == 0) {
        UsbPrn_FinishStagedLocked(ext);
        done = UsbPrn_TakeStagesLocked(ext);
    }
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    UsbPrn_FreeStages(ext, done);
    return STATUS_PENDING;
}

BOOLEAN UsbPrn_TransfersOutstanding(PDEVICE_OBJECT device)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    KIRQL irql;
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    BOOLEAN busy = ext->BaseIrp != nullptr || ext->PendingIoIrps != nullptr || ext->SingleTransfers != 0 ||
                   ext->TransferDispatches != 0;
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    return busy;
}

void UsbPrn_CancelPendingIo(PDEVICE_OBJECT device)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    KIRQL irql;
    // No further stage goes down; the one below is cancelled, held by a pin so that its
    // completion cannot free the table while it is being cancelled outside the lock.
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    if (!ext->PendingIoIrps) {
        KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
        return;
    }
    ext->StagingStopped = TRUE;
    PIRP below = nullptr;
    UsbPrnStage& current = ext->PendingIoIrps[ext->CurrentStage];
    if (current.Sent && !current.Done) {
        below = current.Irp;
        ++ext->StagePins;
    }
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    if (!below)
        return;
    BOOLEAN cancelled = IoCancelIrp(below);
    KeAcquireSpinLock(&ext->FastCompleteSpinlock, &irql);
    --ext->StagePins;
    UsbPrnStage* table = UsbPrn_TakeStagesLocked(ext);
    KeReleaseSpinLock(&ext->FastCompleteSpinlock, irql);
    UsbPrn_FreeStages(ext, table);
    if (cancelled)
        KeWaitForSingleObject(&ext->StagingDoneEvent, Executive, KernelMode, FALSE, nullptr);
}
