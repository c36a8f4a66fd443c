// A Windows 95 machine in the sandbox for the switcher: LPT1 and COM1 device nodes with their
// live nodes and class keys, the system's LPT.VXD and the package's files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock_control.h"
#include "machine_dump.h"
#include "portrest.h"
#include "sandbox_fixture.h"
#include "setup_control.h"
#include "user_control.h"
#include "win/registry.h"
#include "win/registry_keys.h"
#include "win/sandbox.h"

namespace portrest::test {

using Values = std::map<std::string, std::string>;  // REG_SZ values of a key, names upper-cased

inline std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

class SwitcherTest : public hxt::test::SandboxTest {
protected:
    static constexpr const char* kNode = "Enum\\BIOS\\*PNP0400\\0D";
    static constexpr const char* kBackup = "Enum\\BIOS\\*PNP0400\\0F";
    static constexpr const char* kPorts = "System\\CurrentControlSet\\Services\\Class\\Ports\\";

    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::user::test::Reset();
        hxt::setup::test::Reset();
        hxt::test::UseVirtualClock();
        ResetSwitcher();
        BuildMachine();
    }
    void TearDown() override
    {
        hxt::user::test::Reset();
        hxt::setup::test::Reset();
        hxt::test::UseRealClock();
        ResetSwitcher();
        SandboxTest::TearDown();
    }

    // --- registry
    void SetText(HKEY root, const std::string& path, const std::string& name, const std::string& value)
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD(value.size() + 1));
        RegCloseKey(k);
    }
    void SetKey(const std::string& path, const Values& values)
    {
        for (const auto& [n, v] : values)
            SetText(HKEY_LOCAL_MACHINE, path, n, v);
    }
    bool Exists(const std::string& path, HKEY root = HKEY_LOCAL_MACHINE)
    {
        HKEY k = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    // Every value of a key as text (REG_SZ as it stands, others as "#type:hex").
    Values Read(const std::string& path, HKEY root = HKEY_LOCAL_MACHINE)
    {
        Values out;
        HKEY k = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return out;
        for (DWORD i = 0;; ++i) {
            char name[256];
            BYTE data[1024];
            DWORD nameLen = sizeof name, size = sizeof data, type = 0;
            if (RegEnumValueA(k, i, name, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS)
                break;
            std::string v;
            if (type == REG_SZ) {
                v = std::string(reinterpret_cast<char*>(data), size ? size - 1 : 0);
            } else {
                v = "#" + std::to_string(type) + ":";
                for (DWORD j = 0; j < size; ++j)
                    v += "0123456789ABCDEF"[data[j] >> 4], v += "0123456789ABCDEF"[data[j] & 15];
            }
            out[Upper(name)] = v;
        }
        RegCloseKey(k);
        return out;
    }
    std::vector<std::string> Subkeys(const std::string& path)
    {
        return hxt::registry::SubKeyNames(HKEY_LOCAL_MACHINE, path);
    }
    // The machine as text (tests/support), to compare before and after. Left out: the empty
    // SOFTWARE\QEL that an uninstall keeps, WININIT.BAK (Windows' record of its last start)
    // and the switcher's own PORTREST.EXE, which the uninstall removes.
    using Machine = hxt::test::Machine;
    Machine MachineDump()
    {
        Machine lines = hxt::test::MachineDump();
        auto qel = lines.find("HKLM\\SOFTWARE\\QEL");
        if (qel != lines.end() && qel->second.empty() &&
            (std::next(qel) == lines.end() || std::next(qel)->first.rfind("HKLM\\SOFTWARE\\QEL\\", 0) != 0))
            lines.erase(qel);
        lines.erase("FILE /WINDOWS/WININIT.BAK");
        lines.erase("FILE /WINDOWS/SYSTEM/PORTREST.EXE");
        return lines;
    }
    static std::string Differences(const Machine& a, const Machine& b) { return hxt::test::Differences(a, b); }

    std::string RegistryFile()
    {
        std::ifstream in(root() + "/registry.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // --- files
    std::string Wininit() { return Get("C:\\WINDOWS\\WININIT.INI"); }

    static std::string Version(uint32_t ms, uint32_t ls)
    {
        auto b = hxt::setup::test::VersionBlock(ms, ls);
        return std::string(b.begin(), b.end());
    }
    // An SZDD file of literal bytes only: a flag byte of ones before every eight.
    static std::string Szdd(const std::string& text)
    {
        std::string out = "SZDD\x88\xF0\x27\x33" "A";
        out += '\0';
        uint32_t n = uint32_t(text.size());
        for (int i = 0; i < 4; ++i)
            out += char(n >> (8 * i));
        for (size_t at = 0; at < text.size(); at += 8) {
            size_t k = std::min<size_t>(8, text.size() - at);
            out += char((1u << k) - 1);
            out += text.substr(at, k);
        }
        return out;
    }

    static constexpr const char* kInf =
        "[Version]\r\nSignature=\"$CHICAGO$\"\r\nClass=Ports\r\n\r\n"
        "[SourceDisksNames]\r\n1=\"QEL Port Disk\",,0\r\n\r\n"
        "[MORVA]\r\n%*PNP0400.DeviceDesc%=QelLptPort,*PNP0400\r\n\r\n"
        "[Strings]\r\nHDKEY=\"*PNP0400\"\r\n*PNP0400.DeviceDesc=\"QEL Printer Port\"\r\n";

    std::string systemLpt_ = "LPT.VXD of the system" + Version(0x00040000, 950);
    std::string replacement_ = "LPT.VXD of the package" + Version(0x00040000, 955);
    Values lptNode_ = {{"PORTNAME", "LPT1"},
                       {"Driver", "Ports\\0000"},
                       {"DeviceDesc", "Printer Port"},
                       {"FriendlyName", "Printer Port (LPT1)"},
                       {"Mfg", "(Standard port types)"},
                       {"HardwareID", "*PNP0400"}};
    Values lptClass_ = {{"PortDriver", "lpt.vxd"},
                        {"DriverDesc", "Printer Port"},
                        {"InfPath", "MSPORTS.INF"},
                        {"DriverDate", " 5-11-1995"},
                        {"InfSection", "LptPort"}};

    void BuildMachine()
    {
        SetKey(kNode, lptNode_);
        SetKey(std::string(kNode) + "\\LogConfig", {{"Boot", "0378-037A"}});
        SetKey("Enum\\BIOS\\*PNP0501\\0E", {{"PORTNAME", "COM1"},
                                             {"Driver", "Ports\\0001"},
                                             {"DeviceDesc", "Communications Port"},
                                             {"FriendlyName", "Communications Port (COM1)"},
                                             {"Mfg", "(Standard port types)"}});
        SetKey("Enum\\Root\\*PNP0C01\\0000", {{"DeviceDesc", "System board"}});
        SetText(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A2000", "HardWareKey", "Root\\*PNP0C01\\0000");
        SetText(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A3C70", "HardWareKey", "BIOS\\*PNP0400\\0D");
        SetText(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A3D40", "HardWareKey", "BIOS\\*PNP0501\\0E");
        SetKey(std::string(kPorts) + "0000", lptClass_);
        SetKey(std::string(kPorts) + "0001", {{"PortDriver", "serial.vxd"}, {"DriverDesc", "Communications Port"},
                                              {"InfPath", "MSPORTS.INF"}});
        SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows", "Version", "Windows 95");

        Put("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
        Put("C:\\WINDOWS\\INF\\MSPORTS.INF", "[Version]\r\n");
        Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", systemLpt_);
        Put("C:\\WINDOWS\\SYSTEM\\qelpt.upd", replacement_);
        Put("C:\\WINDOWS\\SYSTEM\\QELPTI.BPT", kInf);
        Put("C:\\WINDOWS\\SYSTEM\\qelpt.bpt", Szdd("kxlpt.vxd, the maker's port driver"));
        Put("C:\\WINDOWS\\SYSTEM\\PORTREST.EXE", "the switcher");
        Put("C:\\WINDOWS\\QEPORT\\DISK\\SETUP.INI",
            "[InstFlowControl]\r\nTitle=QEL Printer Setup\r\n[SetFlowControl]\r\nTitle=QEL Printer Settings\r\n");
    }

    // The date of a file as the class key's DriverDate writes it, read independently.
    std::string FileDate(const std::string& windowsPath)
    {
        struct stat st {};
        stat(Host(windowsPath).c_str(), &st);
        tm t{};
        localtime_r(&st.st_mtime, &t);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%2d-%2d-%4d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
        return buf;
    }

    // A top-level window of this test program with a class of that name.
    HWND MakeWindow(const char* cls, const char* title)
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = cls;
        RegisterClassA(&wc);  // fails harmlessly when the class is there
        return CreateWindowExA(0, cls, title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }

    // A program start with this command line, to its end (help, uninst, or an inst that ends at once).
    int Run(const char* commandLine)
    {
        ResetSwitcher();
        std::string line = commandLine;
        return WinMain(nullptr, nullptr, line.data(), 1);
    }
};

// An inst-mode run on its own thread, so that the test moves the clock while it waits.
class InstallRun {
public:
    explicit InstallRun(const char* commandLine = "inst") : line_(commandLine)
    {
        ResetSwitcher();
        thread_ = std::thread([this] { WinMain(nullptr, nullptr, line_.data(), 1); done_ = true; });
    }
    ~InstallRun() { Join(); }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool done() const { return done_; }
    // Waits (real time, bounded) until the program sleeps on the clock, its timer running.
    bool Waiting() { return hxt::test::WaitForSleepingThreads(1, 10000); }
    // Moves the clock by one timer period and waits until the tick has been handled.
    bool Tick(uint64_t ms = 1000)
    {
        unsigned before = Switcher().ticks;
        hxt::test::AdvanceClock(ms);
        for (int i = 0; i < 2000; ++i) {
            if (done_ || (Switcher().ticks != before && hxt::test::SleepingThreads() > 0))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits for the end of the program (real time, bounded).
    bool Ends()
    {
        for (int i = 0; i < 2000 && !done_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done_)
            Join();
        return done_;
    }

private:
    std::string line_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace portrest::test
