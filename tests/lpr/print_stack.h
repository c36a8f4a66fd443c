// The monitors of a network printer stacked as the driver's installer leaves them: the LPR
// port monitor under the PJL language monitor, and a job printed through the spooler.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "spool_control.h"
#include "win/monitor.h"
#include "win/spool.h"

namespace lprstack {

// Installs both monitors.
inline void AddMonitors()
{
    char lpr[] = "LPRMON Port", pjl[] = "PJL Language Monitor", env[] = "Windows 4.0";
    char lprDll[] = "lprmon.dll", pjlDll[] = "pjlmon.dll";
    MONITOR_INFO_2A lprInfo{lpr, env, lprDll}, pjlInfo{pjl, env, pjlDll};
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&lprInfo)));
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&pjlInfo)));
}

// A printer of the driver on the port, its jobs through the PJL monitor.
inline void AddPrinter(const std::u16string& name, const std::u16string& port)
{
    ASSERT_TRUE(hxt::test::AddPrinter(name, u"HXT Label", port));
    ASSERT_TRUE(hxt::test::SetLanguageMonitor(name, "PJL Language Monitor"));
}

// Prints the job's bytes in writes of 4096, then shuts the spooler down so every port is done.
inline void PrintAndShutDown(const std::u16string& name, std::vector<uint8_t> job)
{
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &printer, nullptr));
    std::u16string doc = u"Sample";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    for (size_t at = 0; at < job.size(); at += 4096) {
        DWORD n = DWORD(std::min<size_t>(4096, job.size() - at)), written = 0;
        ASSERT_TRUE(WritePrinter(printer, job.data() + at, n, &written));
        ASSERT_EQ(written, n);
    }
    EXPECT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);
    hxt::test::ShutdownSpooler();
}

}  // namespace lprstack
