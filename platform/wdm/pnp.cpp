// The Plug and Play and power manager: driver images loaded through DriverEntry, device nodes
// that take their minor codes in legal order, system power and wait-wake requests, and the
// verifier's checks after a remove.
#include <cstdlib>
#include <cstring>
#include <map>

#include "irp_table.h"
#include "memory_control.h"
#include "usbfunc.h"
#include "win/module.h"

namespace hxt::test::wdm {
namespace {

using hxt::wdm::Violation;
using Node = UsbFunction::Impl::Node;

// LoadDriver keeps this per driver object: the image handle, the extension to free, and the
// strings that the driver object's UNICODE_STRINGs point into, which must live as long as the
// driver.
struct Loaded {
    HMODULE module;
    PDRIVER_EXTENSION extension;
    std::u16string name;
    std::u16string registryPath;
};
// Built once and never destroyed. Drivers() is read and changed under this lock.
std::mutex& DriverLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<PDRIVER_OBJECT, Loaded>& Drivers()
{
    static auto* d = new std::map<PDRIVER_OBJECT, Loaded>;
    return *d;
}

// Wraps the string without copying. Length and MaximumLength are both its byte size, so there is
// no room for a terminator, and the view is valid only while s is neither changed nor freed.
UNICODE_STRING View(std::u16string& s)
{
    return UNICODE_STRING{USHORT(s.size() * 2), USHORT(s.size() * 2), s.data()};
}

// Drops the directory and everything from the first dot: C:\drv\my.driver.sys gives my.
std::u16string BaseName(const char* image)
{
    std::string n = image;
    size_t slash = n.find_last_of("\\/");
    if (slash != std::string::npos)
        n = n.substr(slash + 1);
    size_t dot = n.find('.');
    if (dot != std::string::npos)
        n = n.substr(0, dot);
    return std::u16string(n.begin(), n.end());
}

}  // namespace

// Loads the image, finds DriverEntry, builds a zeroed driver object and extension, records them in
// the map, and calls DriverEntry with the service registry path while DriverLock is held. On
// failure the image and both objects are released and null is returned. *status is set on every
// path.
PDRIVER_OBJECT LoadDriver(const char* image, NTSTATUS* status)
{
    HMODULE module = LoadLibraryA(image);
    if (!module) {
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    using Entry = NTSTATUS (*)(PDRIVER_OBJECT, PUNICODE_STRING);
    auto entry = hxt::module::ProcAs<Entry>(GetProcAddress(module, "DriverEntry"));
    if (!entry) {
        FreeLibrary(module);
        *status = STATUS_PROCEDURE_NOT_FOUND;
        return nullptr;
    }
    auto* driver = static_cast<PDRIVER_OBJECT>(std::calloc(1, sizeof(DRIVER_OBJECT)));
    auto* ext = static_cast<PDRIVER_EXTENSION>(std::calloc(1, sizeof(DRIVER_EXTENSION)));
    driver->Type = 4;
    driver->Size = sizeof(DRIVER_OBJECT);
    driver->DriverExtension = ext;
    ext->DriverObject = driver;
    Loaded l{module, ext, u"\\Driver\\" + BaseName(image),
             u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + BaseName(image)};
    std::lock_guard g(DriverLock());
    // The strings are moved into the map first, and the views point at that stored copy. std::map
    // keeps element addresses stable across later inserts.
    Loaded& kept = Drivers()[driver] = std::move(l);
    driver->DriverName = View(kept.name);
    ext->ServiceKeyName = View(kept.name);
    UNICODE_STRING path = View(kept.registryPath);
    *status = entry(driver, &path);
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        Violation("DriverEntry returned at a raised IRQL");
        KeLowerIrql(PASSIVE_LEVEL);
    }
    if (!NT_SUCCESS(*status)) {
        FreeLibrary(module);
        Drivers().erase(driver);
        std::free(ext);
        std::free(driver);
        return nullptr;
    }
    return driver;
}

// Device objects still listed are reported, but the unload goes on. DriverUnload runs before the
// image is released, and a driver missing from the map is not freed here.
void UnloadDriver(PDRIVER_OBJECT driver)
{
    if (!driver)
        return;
    if (driver->DeviceObject)
        Violation("driver unloaded with device objects left");
    if (driver->DriverUnload)
        driver->DriverUnload(driver);
    std::lock_guard g(DriverLock());
    auto it = Drivers().find(driver);
    if (it == Drivers().end())
        return;
    FreeLibrary(it->second.module);
    std::free(it->second.extension);
    Drivers().erase(it);
    std::free(driver);
}

// Builds a platform IRP for the top of the PDO's stack, preset to STATUS_NOT_SUPPORTED, and lets
// fill set the parameters before waiting on it. Only an IRP that finished is freed here; one the
// driver kept is freed by Finish when it completes.
NTSTATUS UsbFunction::Impl::Send(UCHAR major, UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill)
{
    PDEVICE_OBJECT top = IoGetAttachedDevice(pdo);
    // Untracked, so the IRP is not counted against the pool baseline checked at remove.
    PIRP irp = hxt::wdm::NewIrp(top->StackSize, false, hxt::wdm::IrpOrigin::Platform);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    if (fill)
        fill(next);
    bool finished;
    NTSTATUS st = hxt::wdm::SendAndWait(pdo, irp, &finished);
    if (finished)
        hxt::wdm::DeleteIrp(irp);
    return st;
}

NTSTATUS UsbFunction::Impl::SendPnp(UCHAR minor) { return Send(IRP_MJ_PNP, minor); }

// After the remove IRP the node is Removed whatever the result. Then the checks run: the driver's
// device must be detached from the PDO and deleted, the pool count must be back to the PlugIn
// baseline, no spin lock may be held and no IRP may be unfinished.
NTSTATUS UsbFunction::Impl::DoRemove()
{
    NTSTATUS st = SendPnp(IRP_MN_REMOVE_DEVICE);
    node = Node::Removed;
    if (pdo->AttachedDevice)
        Violation("the driver did not detach its device from the stack at remove");
    for (PDEVICE_OBJECT d = driver ? driver->DeviceObject : nullptr; d; d = d->NextDevice)
        if (d == fdo)
            Violation("the driver did not delete its device object at remove");
    size_t pool = hxt::test::LiveBlocks(hxt::test::MemKind::Pool);
    if (pool > poolBaseline)
        Violation(std::to_string(pool - poolBaseline) + " pool block(s) left at remove");
    if (size_t n = hxt::wdm::HeldLockCount())
        Violation(std::to_string(n) + " spin lock(s) held at remove");
    {
        auto& t = hxt::wdm::Irps();
        std::lock_guard g(t.m);
        // This counts every unfinished live IRP, not only this device's.
        size_t open = 0;
        for (auto& [irp, note] : t.live)
            if (!note.finished)
                ++open;
        if (open)
            Violation(std::to_string(open) + " IRP(s) not completed at remove");
    }
    fdo = nullptr;
    return st;
}

// Needs an absent node, a PDO and a driver with an add-device routine. The pool count is taken
// before add-device so DoRemove can spot leftover blocks. The device attached directly above the
// PDO becomes the function device, and the start IRP follows.
NTSTATUS UsbFunction::PlugIn(PDRIVER_OBJECT driver)
{
    Impl& f = *impl_;
    if (f.node != Node::Absent || !f.pdo || !driver || !driver->DriverExtension->AddDevice)
        return STATUS_INVALID_DEVICE_STATE;
    f.driver = driver;
    f.poolBaseline = hxt::test::LiveBlocks(hxt::test::MemKind::Pool);
    NTSTATUS st = driver->DriverExtension->AddDevice(driver, f.pdo);
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        Violation("add-device returned at a raised IRQL");
        KeLowerIrql(PASSIVE_LEVEL);
    }
    if (!NT_SUCCESS(st)) {
        if (f.pdo->AttachedDevice)
            Violation("a failed add-device left a device attached");
        size_t pool = hxt::test::LiveBlocks(hxt::test::MemKind::Pool);
        if (pool > f.poolBaseline)
            Violation(std::to_string(pool - f.poolBaseline) + " pool block(s) left by a failed add-device");
        return st;
    }
    f.fdo = f.pdo->AttachedDevice;
    if (!f.fdo) {
        Violation("add-device succeeded without attaching a device");
        return STATUS_UNSUCCESSFUL;
    }
    if (f.fdo->Flags & DO_DEVICE_INITIALIZING)
        Violation("add-device left DO_DEVICE_INITIALIZING set");
    f.node = Node::Added;
    return Start();
}

// A failed start sends the remove at once, so the node ends up Removed.
NTSTATUS UsbFunction::Start()
{
    Impl& f = *impl_;
    if (f.node != Node::Added && f.node != Node::Stopped)
        return STATUS_INVALID_DEVICE_STATE;
    NTSTATUS st = f.Send(IRP_MJ_PNP, IRP_MN_START_DEVICE);
    if (NT_SUCCESS(st)) {
        f.node = Node::Started;
    } else {
        f.DoRemove();
    }
    return st;
}

// A refused query is followed by a cancel-stop, and the node stays Started.
NTSTATUS UsbFunction::QueryStop()
{
    Impl& f = *impl_;
    if (f.node != Node::Started)
        return STATUS_INVALID_DEVICE_STATE;
    NTSTATUS st = f.SendPnp(IRP_MN_QUERY_STOP_DEVICE);
    if (NT_SUCCESS(st))
        f.node = Node::StopPending;
    else
        f.SendPnp(IRP_MN_CANCEL_STOP_DEVICE);
    return st;
}

// The node becomes Stopped even if the driver fails the stop IRP.
NTSTATUS UsbFunction::Stop()
{
    Impl& f = *impl_;
    if (f.node != Node::StopPending)
        return STATUS_INVALID_DEVICE_STATE;
    NTSTATUS st = f.SendPnp(IRP_MN_STOP_DEVICE);
    f.node = Node::Stopped;
    return st;
}

// Returns to Started whatever the driver answers.
NTSTATUS UsbFunction::CancelStop()
{
    Impl& f = *impl_;
    if (f.node != Node::StopPending)
        return STATUS_INVALID_DEVICE_STATE;
    NTSTATUS st = f.SendPnp(IRP_MN_CANCEL_STOP_DEVICE);
    f.node = Node::Started;
    return st;
}

// Saves whether the node was Started or Stopped, so CancelRemove can return it there.
NTSTATUS UsbFunction::QueryRemove()
{
    Impl& f = *impl_;
    if (f.node != Node::Started && f.node != Node::Stopped)
        return STATUS_INVALID_DEVICE_STATE;
    NTSTATUS st = f.SendPnp(IRP_MN_QUERY_REMOVE_DEVICE);
    if (NT_SUCCESS(st)) {
        f.beforeQueryRemove = f.node;
        f.node = Node::RemovePending;
    } else {
        f.SendPnp(IRP_MN_CANCEL_REMOVE_DEVICE);
    }
    return st;
}

// Restores the state QueryRemove saved, whatever the driver answers.
NTSTATUS UsbFunction::CancelRemove()
{
    Impl& f = *impl_;
    if (f.node != Node::RemovePending)
        return STATUS_INVALID_DEVICE_STATE;
    NTSTATUS st = f.SendPnp(IRP_MN_CANCEL_REMOVE_DEVICE);
    f.node = f.beforeQueryRemove;
    return st;
}

// Allowed after a query-remove, after a surprise removal, or straight from Added.
NTSTATUS UsbFunction::Remove()
{
    Impl& f = *impl_;
    if (f.node != Node::RemovePending && f.node != Node::Surprised && f.node != Node::Added)
        return STATUS_INVALID_DEVICE_STATE;
    return f.DoRemove();
}

// The gone flag and the cleared port status are set under the function's lock before the IRP, so
// both already hold while the driver handles it.
NTSTATUS UsbFunction::SurpriseRemove()
{
    Impl& f = *impl_;
    if (f.node == Node::Absent || f.node == Node::Surprised || f.node == Node::Removed)
        return STATUS_INVALID_DEVICE_STATE;
    {
        std::lock_guard g(f.m);
        f.gone = true;
        f.portStatus = 0;
    }
    NTSTATUS st = f.SendPnp(IRP_MN_SURPRISE_REMOVAL);
    f.node = Node::Surprised;
    return st;
}

NTSTATUS UsbFunction::SetSystemPower(SYSTEM_POWER_STATE state)
{
    Impl& f = *impl_;
    if (f.node == Node::Absent || f.node == Node::Removed)
        return STATUS_INVALID_DEVICE_STATE;
    return f.Send(IRP_MJ_POWER, IRP_MN_SET_POWER, [&](PIO_STACK_LOCATION s) {
        s->Parameters.Power.Type = SystemPowerState;
        s->Parameters.Power.State.SystemState = state;
        // Only the working state gets PowerActionNone; every other state is sent as a sleep.
        s->Parameters.Power.ShutdownType = state == PowerSystemWorking ? PowerActionNone : PowerActionSleep;
    });
}

// The minor code is sent as given, with no parameters filled in.
NTSTATUS UsbFunction::SystemControl(UCHAR minor)
{
    Impl& f = *impl_;
    if (f.node == Node::Absent || f.node == Node::Removed)
        return STATUS_INVALID_DEVICE_STATE;
    return f.Send(IRP_MJ_SYSTEM_CONTROL, minor);
}

// A wait-wake request running on its own thread. status stays STATUS_PENDING until Send returns.
struct UsbFunction::Pending {
    std::thread thread;
    NTSTATUS status = STATUS_PENDING;
};

// A separate thread is used because Send blocks until the driver completes the IRP. The result
// must be collected with FinishWaitWake, and the function must outlive the thread, which holds a
// reference to it.
UsbFunction::Pending* UsbFunction::BeginWaitWake(SYSTEM_POWER_STATE state)
{
    Impl& f = *impl_;
    auto* p = new Pending;
    p->thread = std::thread([&f, p, state] {
        p->status = f.Send(IRP_MJ_POWER, IRP_MN_WAIT_WAKE,
                           [&](PIO_STACK_LOCATION s) { s->Parameters.WaitWake.PowerState = state; });
    });
    return p;
}

// Blocks until the wait-wake IRP's send returns, then deletes the record; wake must not be used
// afterwards.
NTSTATUS UsbFunction::FinishWaitWake(Pending* wake)
{
    wake->thread.join();
    NTSTATUS st = wake->status;
    delete wake;
    return st;
}

}  // namespace hxt::test::wdm
