// The simulated USB printer function: the bus driver's PDO and what it keeps.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "wdm_control.h"
#include "wdm_internal.h"

namespace hxt::test::wdm {

struct UsbFunction::Impl {
    struct Pipe {
        UCHAR endpoint = 0;
        UCHAR interval = 0;
        USHORT maxPacket = 0;
        USBD_PIPE_TYPE type = UsbdPipeTypeBulk;
        ULONG maxTransfer = 0;
        bool halted = false;
        int stallIn = 0;  // this many transfers from now (1 = the next) stall; 0: none
        ULONG shortNext = 0;  // 0: none
        std::vector<uint8_t> received;
        std::deque<uint8_t> input;
    };
    struct Queued {
        PIRP irp;
        bool held;
        bool cancelable;
    };
    struct Failure {
        ULONG code;
        USHORT function;
        NTSTATUS status;
    };
    enum class Node { Absent, Added, Started, StopPending, Stopped, RemovePending, Surprised, Removed };

    UsbFunctionScript script;
    PDRIVER_OBJECT bus = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    Node node = Node::Absent;
    Node beforeQueryRemove = Node::Absent;
    size_t poolBaseline = 0;

    mutable std::mutex m;
    Completion mode = Completion::Inline;
    std::vector<std::unique_ptr<Pipe>> pipes;  // the configured interface's pipes
    std::deque<Queued> queue;
    std::vector<UrbRecord> urbs;
    std::vector<Failure> failures;
    std::vector<PowerRecord> power;
    std::vector<UCHAR> systemControl;
    size_t portResets = 0;
    ULONG portStatus = 0;
    DEVICE_POWER_STATE devicePower = PowerDeviceD0;
    bool gone = false;
    PIRP waitWake = nullptr;

    std::thread worker;
    std::condition_variable wake;
    bool stopping = false;

    int PipeIndex(USBD_PIPE_HANDLE h) const;  // under m
    NTSTATUS Dispatch(PIRP irp);
    NTSTATUS Urb(PIRP irp, PURB urb);
    NTSTATUS Transfer(PIRP irp, PURB urb);
    NTSTATUS Perform(PIRP irp, bool cancelled);  // moves the data (or not) and completes at DISPATCH_LEVEL
    void CompleteTaken(std::vector<PIRP>& taken, bool cancelled);
    void AbortPipe(int pipe);
    void Work();
    void DropWaitWake(NTSTATUS status);
    NTSTATUS Pnp(PIRP irp);
    NTSTATUS Power(PIRP irp);

    // Plug and Play manager side (pnp.cpp).
    NTSTATUS Send(UCHAR major, UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill = {});
    NTSTATUS SendPnp(UCHAR minor);
    NTSTATUS DoRemove();
};

UsbFunction::Impl* ImplOf(PDEVICE_OBJECT pdo);
// Completes an IRP at DISPATCH_LEVEL, as a host controller's deferred call does.
void CompleteAtDispatch(PIRP irp);

}  // namespace hxt::test::wdm
