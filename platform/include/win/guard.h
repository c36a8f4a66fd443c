// The edge of an entry point that a C caller (a driver, the document library) calls: no C++
// exception crosses it.
#pragma once

#include "win/kernel.h"
#include "win/types.h"

namespace hxt {

// Runs an entry point's body; memory that runs out inside it (the standard library's
// bad_alloc or length_error, the only exceptions this code meets) fails the call, returning
// `failed` with ERROR_NOT_ENOUGH_MEMORY.
template <typename R, typename Body>
R Guarded(R failed, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failed;
    }
}

}  // namespace hxt
