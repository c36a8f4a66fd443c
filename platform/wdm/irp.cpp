// IRPs: allocation, the call down a device stack, the completion walk back up, cancel, the
// I/O manager's control requests and the power manager's requests, each step watched by the
// verifier.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "irp_table.h"
#include "wdm_internal.h"

namespace hxt::wdm {
namespace {

// Pool IRPs carry this tag, and DeleteIrp frees them with it.
constexpr ULONG kIrpTag = MakePoolTag("Irp ");
// DeleteIrp checks this bit to choose std::free over the pool.
constexpr UCHAR kPlatformMemory = 0x80;  // AllocationFlags: not from pool
constexpr CSHORT kIoTypeIrp = 6;

// Maps a stack location to its bit in the IrpNote masks: location 3 gives 8. Location 0 and
// locations of 64 or more give 0, so they are never recorded or reported.
uint64_t Bit(int location) { return location > 0 && location < 64 ? uint64_t(1) << location : 0; }

// Used when a driver has no dispatch entry. It completes the IRP with
// STATUS_INVALID_DEVICE_REQUEST and returns the same status, so IoCallDriver's check of return
// value against completion passes.
NTSTATUS InvalidRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// What the I/O manager does once a completion has walked past the top location.
void Finish(PIRP irp, IrpOrigin origin)
{
    // The origin was fixed in NewIrp and decides who owns the IRP from this point.
    switch (origin) {
    // A driver-allocated IRP must be stopped by its own completion routine. Reaching the top is
    // reported, and the IRP stays live.
    case IrpOrigin::Driver:
        Violation("an IRP allocated by a driver was completed to the top; its completion routine must return "
                  "STATUS_MORE_PROCESSING_REQUIRED");
        break;
    // Copies Information bytes from the system buffer to the caller's output and fills the
    // caller's status block. Then it frees the buffer and the IRP, and only after that signals the
    // event, so the IRP is already gone when a waiter wakes.
    case IrpOrigin::Control: {
        PIO_STATUS_BLOCK iosb = irp->UserIosb;
        PKEVENT event = irp->UserEvent;
        if (irp->AssociatedIrp.SystemBuffer && irp->UserBuffer) {
            size_t n = irp->IoStatus.Information;
            std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, n);
        }
        if (iosb)
            *iosb = irp->IoStatus;
        std::free(irp->AssociatedIrp.SystemBuffer);
        irp->AssociatedIrp.SystemBuffer = nullptr;
        DeleteIrp(irp);
        if (event)
            KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        break;
    }
    case IrpOrigin::Power: {
        // The request and the IRP's status are copied out before the IRP is freed. The requester's
        // callback then gets the original device, minor code and power state.
        auto* req = static_cast<PowerRequest*>(irp->IoManagerContext);
        IO_STATUS_BLOCK status = irp->IoStatus;
        DeleteIrp(irp);
        if (req->completion)
            req->completion(req->device, req->minor, req->state, req->context, &status);
        delete req;
        break;
    }
    // While SendAndWait is waiting, its event is signalled and that thread decides about the IRP.
    // Once SendAndWait has cleared IoManagerContext, this completion frees the IRP and its MDL
    // itself.
    case IrpOrigin::Platform:
        if (irp->IoManagerContext) {
            KeSetEvent(&static_cast<PlatformRequest*>(irp->IoManagerContext)->done, IO_NO_INCREMENT, FALSE);
        } else {
            // Completed after its sender gave up on it (a driver returned without completing).
            if (irp->MdlAddress)
                IoFreeMdl(irp->MdlAddress);
            DeleteIrp(irp);
        }
        break;
    }
}

}  // namespace

// Stack locations follow the IRP header. CurrentLocation starts one past the last location: with
// stackSize 2 it starts at 3, and the first IoCallDriver gives its driver location 2. Untracked
// IRPs come from malloc, so they are not counted as pool blocks. Each IRP gets a new serial, which
// lets later checks tell a freed IRP from a new one at the same address.
PIRP NewIrp(CCHAR stackSize, bool tracked, IrpOrigin origin)
{
    if (stackSize < 1)
        return nullptr;
    size_t bytes = sizeof(IRP) + size_t(stackSize) * sizeof(IO_STACK_LOCATION);
    void* mem = tracked ? ExAllocatePoolWithTag(NonPagedPool, bytes, kIrpTag) : std::malloc(bytes);
    if (!mem)
        return nullptr;
    std::memset(mem, 0, bytes);
    auto* irp = static_cast<PIRP>(mem);
    auto* stack = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
    irp->Type = kIoTypeIrp;
    irp->Size = USHORT(bytes);
    irp->StackCount = stackSize;
    irp->CurrentLocation = CHAR(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = stack + stackSize;
    irp->AllocationFlags = tracked ? 0 : kPlatformMemory;
    irp->IoStatus.Status = STATUS_SUCCESS;
    auto& t = Irps();
    std::lock_guard g(t.m);
    IrpNote& n = t.live[irp];
    // A fresh note clears every mask, so nothing carries over from an earlier IRP at this address.
    n = IrpNote{};
    n.serial = t.nextSerial++;
    n.origin = origin;
    n.tracked = tracked;
    return irp;
}

// The entry is erased before the memory is freed, so no lookup by address can find freed memory.
// The memory goes back to whichever allocator NewIrp used.
void DeleteIrp(PIRP irp)
{
    {
        auto& t = Irps();
        std::lock_guard g(t.m);
        t.live.erase(irp);
    }
    if (irp->AllocationFlags & kPlatformMemory)
        std::free(irp);
    else
        ExFreePoolWithTag(irp, kIrpTag);
}

// The request record lives on this thread's stack, and IoManagerContext points to it while the IRP
// is in flight. After a pending return the thread waits for Finish to signal the event. If the
// event is still unset afterwards, the driver kept the IRP, and clearing IoManagerContext makes
// Finish free it later. The IRP's status is returned only if it finished; otherwise the dispatch
// return value is passed on.
NTSTATUS SendAndWait(PDEVICE_OBJECT device, PIRP irp, bool* finished)
{
    PlatformRequest req;
    KeInitializeEvent(&req.done, NotificationEvent, FALSE);
    irp->IoManagerContext = &req;
    // The IRP goes to the top of device's stack, not to device itself.
    NTSTATUS st = IoCallDriver(IoGetAttachedDevice(device), irp);
    if (st == NTSTATUS(STATUS_PENDING))
        KeWaitForSingleObject(&req.done, Executive, KernelMode, FALSE, nullptr);
    // A request returned without completion was reported by IoCallDriver; it stays with the driver.
    *finished = KeReadStateEvent(&req.done) != 0;
    irp->IoManagerContext = nullptr;
    return *finished ? irp->IoStatus.Status : st;
}

}  // namespace hxt::wdm

using namespace hxt::wdm;

extern "C" {

// The second argument is ignored. The IRP is tracked pool memory with origin Driver, the only
// origin IoFreeIrp accepts.
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    RequireIrql(DISPATCH_LEVEL, "IoAllocateIrp");
    return NewIrp(stackSize, true, IrpOrigin::Driver);
}

// An IRP that is still held is reported but freed anyway. An IRP that is not live, or not
// allocated by a driver, is not freed.
void IoFreeIrp(PIRP irp)
{
    RequireIrql(DISPATCH_LEVEL, "IoFreeIrp");
    {
        auto& t = Irps();
        std::lock_guard g(t.m);
        auto it = t.live.find(irp);
        if (it == t.live.end()) {
            Violation("IoFreeIrp of an IRP that is not live");
            return;
        }
        if (it->second.origin != IrpOrigin::Driver) {
            Violation("IoFreeIrp of an IRP the driver did not allocate");
            return;
        }
        if (it->second.held)
            Violation("IoFreeIrp of an IRP that a driver below still holds");
    }
    DeleteIrp(irp);
}

// Under the table lock it checks that the IRP is live, not completed and has a location left, then
// marks it held. It then moves to the next location, records the device there and calls that
// driver's dispatch routine for the major code. Afterwards it checks the return value against the
// pending mark and against the status the completion walk saw at this level.
NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp)
{
    RequireIrql(DISPATCH_LEVEL, "IoCallDriver");
    uint64_t serial;
    {
        auto& t = Irps();
        std::lock_guard g(t.m);
        auto it = t.live.find(irp);
        if (it == t.live.end()) {
            Violation("IoCallDriver with an IRP that is not live");
            return STATUS_INVALID_PARAMETER;
        }
        if (it->second.finished) {
            Violation("IoCallDriver with an IRP that was already completed");
            return STATUS_INVALID_PARAMETER;
        }
        // Location 1 is the last, so at 1 there is nothing below to move to.
        if (irp->CurrentLocation <= 1) {
            Violation("IoCallDriver with no stack location left");
            return STATUS_INVALID_PARAMETER;
        }
        it->second.held = true;
        serial = it->second.serial;
    }
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = device;
    // The completion walk moves CurrentLocation up, so this level is saved before the call.
    const int level = irp->CurrentLocation;
    const UCHAR major = stack->MajorFunction;
    // A major code out of range, or a missing entry, falls to InvalidRequest.
    PDRIVER_DISPATCH dispatch = major <= IRP_MJ_MAXIMUM_FUNCTION ? device->DriverObject->MajorFunction[major] : nullptr;
    if (!dispatch)
        dispatch = InvalidRequest;
    const KIRQL before = KeGetCurrentIrql();
    NTSTATUS st = dispatch(device, irp);
    // IRQL is put back so the checks that follow run at the caller's level.
    if (KeGetCurrentIrql() != before) {
        Violation("dispatch routine for major " + std::to_string(major) + " returned at IRQL " +
                  std::to_string(KeGetCurrentIrql()));
        KeLowerIrql(before);
    }
    auto& t = Irps();
    std::lock_guard g(t.m);
    auto it = t.live.find(irp);
    // The same address with a different serial means the IRP was freed and a new one took its
    // place.
    if (it == t.live.end() || it->second.serial != serial)
        return st;  // completed and freed meanwhile: nothing left to look at
    IrpNote& n = it->second;
    const bool marked = (n.pendingMarks & Bit(level)) != 0;
    const std::string who = "dispatch routine for major " + std::to_string(major);
    // Returning STATUS_PENDING without a mark is reported at once if the IRP is finished, or if
    // its completion already passed this level. Otherwise the level goes into pendingUnmarked, and
    // IoCompleteRequest reports it when its walk reaches the level if no mark has come by then.
    if (st == NTSTATUS(STATUS_PENDING)) {
        // Passed down, the mark may still come from the completion walk, which checks it there.
        if (!marked && (n.finished || irp->CurrentLocation > level))
            Violation(who + " returned STATUS_PENDING without marking the IRP pending");
        else if (!marked)
            it->second.pendingUnmarked |= Bit(level);
    } else {
        // Compared with the status the IRP had when its completion passed this level: a
        // completion routine above may change it later.
        const bool completed = (n.completedAt & Bit(level)) != 0;
        // Locations 16 and above have no recorded status, so st is used and the comparison always
        // matches.
        const NTSTATUS was = level < 16 ? n.statusAt[level] : st;
        if (marked)
            Violation(who + " marked the IRP pending but returned " + Hex(uint32_t(st)));
        // Any other return means the dispatch routine completed the IRP itself, so the walk must
        // already have passed this level.
        if (!completed)
            Violation(who + " returned " + Hex(uint32_t(st)) + " without completing the IRP");
        else if (was != st)
            Violation(who + " returned " + Hex(uint32_t(st)) + " but completed the IRP with " + Hex(uint32_t(was)));
    }
    return st;
}

// Sets the stack flag that the completion walk copies into PendingReturned, and records the mark
// in this location's bit.
void IoMarkIrpPending(PIRP irp)
{
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
    auto& t = Irps();
    std::lock_guard g(t.m);
    auto it = t.live.find(irp);
    if (it != t.live.end())
        it->second.pendingMarks |= Bit(irp->CurrentLocation);
}

// Walks from the current location up to StackCount. At each level it records that completion
// passed and the status, copies the level's pending flag into PendingReturned, clears the level's
// completion fields and moves up one. It calls the level's routine when the status or the Cancel
// flag matches its invoke bits. STATUS_MORE_PROCESSING_REQUIRED stops the walk and leaves the IRP
// with its owner; reaching the top marks it finished and hands it to Finish.
void IoCompleteRequest(PIRP irp, CCHAR)
{
    RequireIrql(DISPATCH_LEVEL, "IoCompleteRequest");
    uint64_t serial;
    IrpOrigin origin;
    {
        auto& t = Irps();
        std::lock_guard g(t.m);
        auto it = t.live.find(irp);
        if (it == t.live.end()) {
            Violation("IoCompleteRequest of an IRP that is not live");
            return;
        }
        if (it->second.finished) {
            Violation("IoCompleteRequest of an IRP that was already completed");
            return;
        }
        // Completion drops the hold that IoCallDriver set, even before the walk is done.
        it->second.held = false;
        serial = it->second.serial;
        origin = it->second.origin;
    }
    if (irp->IoStatus.Status == NTSTATUS(STATUS_PENDING))
        Violation("IoCompleteRequest with STATUS_PENDING as the IRP's status");
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        {
            auto& t = Irps();
            std::lock_guard g(t.m);
            auto it = t.live.find(irp);
            uint64_t b = Bit(irp->CurrentLocation);
            if (it != t.live.end()) {
                IrpNote& n = it->second;
                if ((n.pendingUnmarked & b) && !(n.pendingMarks & b)) {
                    n.pendingUnmarked &= ~b;
                    Violation("a dispatch routine returned STATUS_PENDING but its IRP was never marked pending");
                }
                n.completedAt |= b;
                if (irp->CurrentLocation < 16)
                    n.statusAt[int(irp->CurrentLocation)] = irp->IoStatus.Status;
            }
        }
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        UCHAR control = stack->Control;
        // The location is cleared before the routine runs, so nothing from it is left for a later
        // reuse.
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        stack->Control = 0;
        IoSkipCurrentIrpStackLocation(irp);
        NTSTATUS status = irp->IoStatus.Status;
        // A failure status with only SL_INVOKE_ON_SUCCESS set skips the routine. A cancelled IRP
        // with SL_INVOKE_ON_CANCEL runs it whatever the status.
        bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                  (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                  (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            // After the skip, CurrentLocation names the level above, and its device is what the
            // routine receives. Past the top, the routine gets null.
            PDEVICE_OBJECT dev =
                irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
            const KIRQL before = KeGetCurrentIrql();
            NTSTATUS r = routine(dev, irp, context);
            if (KeGetCurrentIrql() != before) {
                Violation("completion routine returned at IRQL " + std::to_string(KeGetCurrentIrql()));
                KeLowerIrql(before);
            }
            if (r == NTSTATUS(STATUS_MORE_PROCESSING_REQUIRED))
                return;
            auto& t = Irps();
            std::lock_guard g(t.m);
            auto it = t.live.find(irp);
            // An IRP that was freed or already finished ends the walk after the report, since its
            // locations can no longer be walked.
            if (it == t.live.end() || it->second.serial != serial) {
                Violation("a completion routine freed its IRP but returned " + Hex(uint32_t(r)));
                return;
            }
            if (it->second.finished) {
                Violation("a completion routine completed its IRP again but returned " + Hex(uint32_t(r)));
                return;
            }
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
    }
    {
        auto& t = Irps();
        std::lock_guard g(t.m);
        auto it = t.live.find(irp);
        if (it != t.live.end())
            it->second.finished = true;
    }
    Finish(irp, origin);
}

// The atomic exchange lets only one of a canceller and a driver clearing the slot get the routine.
// The previous routine is returned.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine)
{
    std::atomic_ref<PDRIVER_CANCEL> slot(irp->CancelRoutine);
    return slot.exchange(routine);
}

// Sets Cancel under the cancel spin lock and takes the routine out of the IRP. With no routine it
// releases the lock and returns FALSE. Otherwise it saves the IRQL in CancelIrql for the routine's
// release, then calls the routine with the current location's device.
BOOLEAN IoCancelIrp(PIRP irp)
{
    RequireIrql(DISPATCH_LEVEL, "IoCancelIrp");
    if (!IrpIsLive(irp)) {
        Violation("IoCancelIrp of an IRP that is not live");
        return FALSE;
    }
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    irp->CancelIrql = irql;
    PDEVICE_OBJECT dev = irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                                                   : nullptr;
    routine(dev, irp);  // releases the cancel spin lock
    return TRUE;
}

// Builds a control IRP sized for device's stack. Finish later copies results back, fills the
// status block and signals the event. Only a public METHOD_BUFFERED code gets a system buffer,
// sized to the larger length and loaded with the input: 8 input and 32 output bytes give a 32-byte
// buffer whose first 8 bytes are copied. Other methods pass the input pointer as Type3InputBuffer.
PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength, PVOID output,
                                   ULONG outputLength, BOOLEAN internal, PKEVENT event, PIO_STATUS_BLOCK status)
{
    RequireIrql(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest");
    PIRP irp = NewIrp(device->StackSize, true, IrpOrigin::Control);
    if (!irp)
        return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    if (!internal && (code & 3) == METHOD_BUFFERED) {
        size_t n = inputLength > outputLength ? inputLength : outputLength;
        if (n) {
            irp->AssociatedIrp.SystemBuffer = std::calloc(1, n);
            if (!irp->AssociatedIrp.SystemBuffer) {
                // The IRP has not been sent yet, so it is deleted outright.
                DeleteIrp(irp);
                return nullptr;
            }
            if (input)
                std::memcpy(irp->AssociatedIrp.SystemBuffer, input, inputLength);
        }
    } else {
        next->Parameters.DeviceIoControl.Type3InputBuffer = input;
    }
    irp->UserBuffer = output;
    irp->UserIosb = status;
    irp->UserEvent = event;
    return irp;
}

// Power IRPs take the same path and checks as any other IRP.
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IoCallDriver(device, irp); }
// Power IRPs are not queued here, so there is nothing to start.
void PoStartNextPowerIrp(PIRP) {}
// Returns the requested state as the previous one; nothing is stored.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT, POWER_STATE_TYPE, POWER_STATE state) { return state; }

// Only set, query and wait-wake are accepted. The IRP starts with STATUS_NOT_SUPPORTED, so a
// driver that completes it without setting a status passes that on. Finish deletes the IRP and
// calls the completion with the original device. STATUS_PENDING is returned once the IRP is sent,
// even if it has already completed by then.
NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irpOut)
{
    RequireIrql(DISPATCH_LEVEL, "PoRequestPowerIrp");
    if (minorFunction != IRP_MN_SET_POWER && minorFunction != IRP_MN_QUERY_POWER &&
        minorFunction != IRP_MN_WAIT_WAKE)
        return STATUS_INVALID_PARAMETER_2;
    // The IRP is sized for, and sent to, the top of device's stack.
    PDEVICE_OBJECT top = IoGetAttachedDevice(device);
    PIRP irp = NewIrp(top->StackSize, true, IrpOrigin::Power);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* req = new (std::nothrow) PowerRequest{device, minorFunction, state, completion, context};
    if (!req) {
        DeleteIrp(irp);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    irp->IoManagerContext = req;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minorFunction;
    if (minorFunction == IRP_MN_WAIT_WAKE) {
        next->Parameters.WaitWake.PowerState = state.SystemState;
    } else {
        next->Parameters.Power.Type = DevicePowerState;
        next->Parameters.Power.State = state;
    }
    if (irpOut)
        *irpOut = irp;
    IoCallDriver(top, irp);
    return STATUS_PENDING;
}

}  // extern "C"
