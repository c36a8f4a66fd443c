// The verifier's record of each live IRP.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "wdm_internal.h"

namespace hxt::wdm {

struct IrpNote {
    uint64_t serial = 0;
    IrpOrigin origin = IrpOrigin::Driver;
    bool tracked = false;
    bool held = false;      // sent down and not completed since
    bool finished = false;  // completion reached the top
    uint64_t pendingMarks = 0;  // bit n: stack location n marked pending
    uint64_t pendingUnmarked = 0;
    uint64_t completedAt = 0;  // bit n: the completion walk has passed stack location n
    NTSTATUS statusAt[16] = {};  // the IRP's status as the walk passed location n (n < 16)  // bit n: its dispatch returned STATUS_PENDING before any mark
};

struct IrpTable {
    std::mutex m;
    std::unordered_map<PIRP, IrpNote> live;
    uint64_t nextSerial = 1;
};
IrpTable& Irps();

}  // namespace hxt::wdm
