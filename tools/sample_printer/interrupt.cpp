#include "interrupt.h"

#include <signal.h>

#include <cstring>

namespace {

volatile sig_atomic_t caught = 0;

void OnSignal(int signal) { caught = signal; }

}  // namespace

void CatchInterrupts()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a wait in progress returns and sees the flag
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A write past the file size limit fails with EFBIG, reported as any failed write.
    signal(SIGXFSZ, SIG_IGN);
}

int Interrupted() { return caught; }

void EndIfInterrupted()
{
    const int signal = caught;
    if (!signal) return;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigaction(signal, &sa, nullptr);
    raise(signal);
}
