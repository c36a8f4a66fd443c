// The printer card's FTP server of the head-shading tests (tests/headshading/hs_ftpd.py on
// pyftpdlib) on a free loopback port, stopped by its process id; and the card's head-shading
// file as such a card sends it. Tests using it define HXT_FTPD_SCRIPT.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/headshading.h"
#include "program.h"

namespace hxt::test {

constexpr char kFtpPython[] = "/usr/bin/python3";

// Why the card's server or the FTP client cannot run here; empty when both can.
inline std::string FtpCardMissing()
{
    if (access(kFtpPython, X_OK) != 0 || RunCommand({kFtpPython, "-c", "import pyftpdlib"}) != 0)
        return "python3-pyftpdlib is not installed (the card's FTP server)";
    if (access("/usr/bin/ftp", X_OK) != 0)
        return "Debian's ftp client is not installed";
    return "";
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A complete block in the normal layout: three distinct rows, the marker, the length 14656.
inline std::vector<unsigned char> CardHeadShadingFile()
{
    std::vector<unsigned char> b(14692);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(i * 13 + 1);
    for (int r = 0; r < 3; ++r)
        std::memset(b.data() + 12 * r, 0x20 + r, 12);
    std::memcpy(b.data() + 56, "DOWNLOAD PROGRAM", 16);
    b[88] = 0, b[89] = 0, b[90] = 0x39, b[91] = 0x40;
    return b;
}

// The server with the default login, answering every file with `data` (never, with `stall`).
class CardServer {
public:
    bool Start(const std::string& dir, const std::vector<unsigned char>& data, bool stall = false)
    {
        Stop();
        const std::string dataPath = dir + "/card.bin", portFile = dir + "/port";
        WriteBytes(dataPath, data);
        std::filesystem::remove(portFile);
        std::vector<std::string> args{kFtpPython, HXT_FTPD_SCRIPT, "--user", kHeadShadingFtpUser,
                                      "--password", kHeadShadingFtpPassword, "--data", dataPath,
                                      "--port-file", portFile};
        if (stall)
            args.push_back("--stall");
        pid_ = hxt::test::StartCommand(args);
        if (pid_ < 0)
            return pid_ = 0, false;
        for (int i = 0; i < 200; ++i) {  // at most 10 s
            std::ifstream in(portFile);
            if (in >> port_)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~CardServer() { Stop(); }
    void Stop()
    {
        if (!pid_)
            return;
        kill(pid_, SIGTERM);
        hxt::test::WaitCommand(pid_, std::chrono::seconds(2));  // killed when it does not go
        pid_ = 0;
    }
    int port() const { return port_; }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace hxt::test
