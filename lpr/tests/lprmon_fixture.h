// The LPR monitor loaded as the spooler loads it, a printer whose jobs it sends, the monitor's
// registry settings and a small LPD of the test's own behind port 515.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clock_control.h"
#include "lpd_peer.h"
#include "net_control.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "system_control.h"
#include "win/file.h"
#include "win/module.h"
#include "win/monitor.h"
#include "win/registry.h"
#include "win/spool.h"
#include "win/spool_job.h"

namespace lprtest {

constexpr char kRoot[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\LPRMON Port";

// A loopback port of the test's own that nobody listens on, the LPD port redirected to it:
// the socket that holds it (closed by the caller), -1 when none could be had.
inline int RedirectToSilentPort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    hxt::test::RedirectPort(515, ntohs(a.sin_port));
    return s;
}

// Writes one value under HKEY_LOCAL_MACHINE\path, making the key as needed.
inline bool SetValueAt(const std::string& path, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

inline bool SetDwordAt(const std::string& path, const char* name, DWORD value)
{
    return SetValueAt(path, name, REG_DWORD, &value, sizeof value);
}

inline bool SetTextAt(const std::string& path, const char* name, const std::string& value)
{
    return SetValueAt(path, name, REG_SZ, value.c_str(), DWORD(value.size() + 1));
}

// Values under the monitor's key (sub: a port's key, or empty for the key itself).
inline bool SetDword(const std::string& sub, const char* name, DWORD value)
{
    return SetDwordAt(std::string(kRoot) + (sub.empty() ? "" : "\\" + sub), name, value);
}

inline bool SetText(const std::string& sub, const char* name, const std::string& value)
{
    return SetTextAt(std::string(kRoot) + "\\" + sub, name, value);
}

inline bool KeyExists(const std::string& sub)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "\\" + sub).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

inline std::string ReadText(const std::string& sub, const char* name)
{
    HKEY k = nullptr;
    std::string path = std::string(kRoot) + (sub.empty() ? "" : "\\" + sub);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "";
    char text[512] = {};
    DWORD size = sizeof text - 1;
    RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(k);
    return text;
}

// A printer of the spooler on an LPR port, its jobs straight to the monitor, installed as the
// spooler loads it.
inline void AddLprPrinter(const std::u16string& name, const std::u16string& port)
{
    char monitor[] = "LPRMON Port", env[] = "Windows 4.0", dll[] = "lprmon.dll";
    MONITOR_INFO_2A info{monitor, env, dll};
    AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_TRUE(hxt::test::AddPrinter(name, u"HXT Label", port));
}

struct Printing {
    DWORD id = 0;
    BOOL ended = FALSE;  // EndDocPrinter's result (and every write's)
    DWORD error = 0;     // the last error after EndDocPrinter
};

// A job of the bytes through the spooler, written in pieces of `piece` bytes.
inline Printing PrintThroughSpooler(const std::u16string& printer, const std::string& bytes, size_t piece)
{
    Printing p;
    HANDLE h = nullptr;
    if (!OpenPrinterW(printer.c_str(), &h, nullptr))
        return p;
    std::u16string doc = u"Labels";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    p.id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    bool written = p.id != 0;
    for (size_t at = 0; written && at < bytes.size(); at += piece) {
        DWORD n = DWORD(std::min(piece, bytes.size() - at)), done = 0;
        written = WritePrinter(h, const_cast<char*>(bytes.data() + at), n, &done) && done == n;
    }
    if (p.id) {
        p.ended = EndDocPrinter(h) && written;
        p.error = GetLastError();
    }
    ClosePrinter(h);
    return p;
}

// The spooler's job of that id ({} when there is none).
inline hxt::test::SpoolJob FindSpooled(const std::u16string& printer, DWORD id)
{
    for (const hxt::test::SpoolJob& j : hxt::test::PrintedJobs(printer))
        if (j.id == id)
            return j;
    return {};
}

// Runs a call on a thread of its own while the test moves the virtual clock.
class Background {
public:
    template <typename F>
    explicit Background(F f) : thread_([this, f] {
          result_ = f();
          error_ = GetLastError();
          done_ = true;
      })
    {
    }
    ~Background()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool done() const { return done_; }
    BOOL Join(DWORD* error)
    {
        thread_.join();
        *error = error_;
        return result_;
    }

private:
    std::atomic<bool> done_{false};
    BOOL result_ = FALSE;
    DWORD error_ = 0;
    std::thread thread_;
};

class LprMonitorTest : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        privateNetwork_ = PrivateNetwork();
        hxt::test::SetComputerName("PC1");
        hxt::test::SetUserName("alice");
        ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"HXT Label", u"FILE:"));
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    void TearDown() override
    {
        for (HANDLE h : spoolJobs_)
            ClosePrinter(h);
        if (module_)
            FreeLibrary(module_);
        hxt::test::ClearRedirects();
        hxt::test::ResetSystemIdentity();
        hxt::test::ClearPrintedJobs();
        SandboxTest::TearDown();
    }
    // A port in the registry, as AddPort leaves it (transfer mode and time-outs when >= 0).
    void AddRegistryPort(const std::string& host, const std::string& queue, int mode = -1, int timeouts = -1)
    {
        std::string name = host + "@" + queue;
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        std::string key = "Ports\\" + name;
        ASSERT_TRUE(SetText(key, "Server Name", host));
        ASSERT_TRUE(SetText(key, "Printer Name", queue));
        if (mode >= 0) {
            ASSERT_TRUE(SetDword(key, "TransferMode", DWORD(mode)));
        }
        if (timeouts >= 0) {
            ASSERT_TRUE(SetDword(key + "\\Timeouts", "CommandTimeout", DWORD(timeouts)));
            ASSERT_TRUE(SetDword(key + "\\Timeouts", "DataTimeout", DWORD(timeouts)));
        }
    }
    void Load()
    {
        module_ = LoadLibraryA("lprmon.dll");
        ASSERT_NE(module_, nullptr);
        Initialize();
    }
    // InitializeMonitorEx, as the spooler calls it at its start.
    void Initialize()
    {
        auto init = hxt::module::ProcAs<PFN_INITIALIZEMONITOREX>(GetProcAddress(module_, MAKEINTRESOURCEA(1)));
        ASSERT_NE(init, nullptr);
        std::string root = kRoot;
        ASSERT_TRUE(init(root.data(), &table_));
    }
    // A file of the monitor's own folder, as a Windows path.
    static std::string PrivateFile(const std::string& name)
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        return std::string(temp) + "LPRMON\\" + name;
    }
    // The trace logs in the monitor's folder, in the order of their names.
    static std::string TraceLog()
    {
        std::string text;
        std::error_code ec;
        std::filesystem::path dir = hxt::sandbox::MapPath(PrivateFile(""));
        std::vector<std::filesystem::path> logs;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".log")
                logs.push_back(e.path());
        std::sort(logs.begin(), logs.end());
        for (const auto& log : logs) {
            std::ifstream f(log, std::ios::binary);
            text.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        return text;
    }
    // A spooler job of the printer "Label" (its bytes go nowhere): the job the monitor sends.
    DWORD SpoolJob(const std::u16string& document = u"Labels")
    {
        HANDLE p = nullptr;
        EXPECT_TRUE(OpenPrinterW(u"Label", &p, nullptr));
        std::u16string doc = document;
        DOC_INFO_1W info{doc.data(), nullptr, nullptr};
        DWORD id = StartDocPrinterW(p, 1, reinterpret_cast<LPBYTE>(&info));
        spoolJobs_.push_back(p);
        return id;
    }
    HANDLE Open(const char* name)
    {
        std::string n = name;
        HANDLE h = nullptr;
        EXPECT_TRUE(table_.pfnOpenPort(n.data(), &h));
        return h;
    }
    BOOL Start(HANDLE port, DWORD job)
    {
        char printer[] = "Label";
        return table_.pfnStartDocPort(port, printer, job, 1, nullptr);
    }
    BOOL Write(HANDLE port, const std::string& data)
    {
        std::string copy = data;
        DWORD n = 0;
        return table_.pfnWritePort(port, reinterpret_cast<LPBYTE>(copy.data()), DWORD(copy.size()), &n);
    }
    static DWORD JobStatus(DWORD id, std::string* text = nullptr)
    {
        HANDLE p = nullptr;
        if (!OpenPrinterW(u"Label", &p, nullptr))
            return 0;
        DWORD needed = 0;
        GetJobA(p, id, 1, nullptr, 0, &needed);
        std::vector<BYTE> info(needed ? needed : 1);
        DWORD status = 0;
        if (needed && GetJobA(p, id, 1, info.data(), needed, &needed)) {
            auto* j = reinterpret_cast<JOB_INFO_1A*>(info.data());
            status = j->Status;
            if (text)
                *text = j->pStatus ? j->pStatus : "";
        }
        ClosePrinter(p);
        return status;
    }
    static bool ControlJob(DWORD id, DWORD command) { return ControlPrinterJob(u"Label", id, command); }
    static bool ControlPrinterJob(const std::u16string& printer, DWORD id, DWORD command)
    {
        HANDLE p = nullptr;
        if (!OpenPrinterW(printer.c_str(), &p, nullptr))
            return false;
        bool ok = SetJobA(p, id, 0, nullptr, command);
        ClosePrinter(p);
        return ok;
    }
    // Sends the job's port 515 to the peer.
    static void Route(const LpdPeer& peer) { hxt::test::RedirectPort(515, peer.port()); }

    bool privateNetwork_ = false;
    HMODULE module_ = nullptr;
    MONITOR table_{};
    std::vector<HANDLE> spoolJobs_;
};

}  // namespace lprtest
