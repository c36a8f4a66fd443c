// A 50 MB job through the spooler and the LPR monitor in byte-count mode (spooled, then
// sent in EndDocPrinter), beside a plain blocking socket that sends the same file to the same
// LPD peer with the same exchange, its send buffer and pieces of 16384 bytes as the monitor's;
// the program prints the ratio of their median times.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_median.h"
#include "lpd_peer.h"
#include "net_control.h"
#include "spool_control.h"
#include "win/monitor.h"
#include "win/registry.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

constexpr size_t kJobBytes = 50000000;
constexpr int kPiece = 16384;  // the send buffer and the pieces of both senders
constexpr char kRoot[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\LPRMON Port";

struct World {
    std::string root;
    std::string file;  // the job's bytes, as a file of the host
    lprtest::LpdPeer* peer = nullptr;
    bool ready = false;
};

World& W()
{
    static World w;
    return w;
}

bool SetText(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1)) ==
           ERROR_SUCCESS;
}

// A sandbox of its own, the peer on loopback (in a network of the program's own where that is
// allowed, so that the reserved source ports of earlier runs are free), the monitor installed
// and a printer on its byte-count port.
bool SetUp()
{
    World& w = W();
    lprtest::PrivateNetwork();
    std::string tmpl = (std::filesystem::temp_directory_path() / "hxt-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return false;
    w.root = tmpl;
    hxt::sandbox::SetRoot(w.root);
    if (!std::getenv("HXT_BIN"))
        setenv("HXT_BIN", HXT_BIN_DIR, 1);
    w.peer = new lprtest::LpdPeer;
    if (!w.peer->ok())
        return false;
    w.peer->KeepData(false);
    hxt::test::RedirectPort(515, w.peer->port());
    char monitor[] = "LPRMON Port", env[] = "Windows 4.0", dll[] = "lprmon.dll";
    MONITOR_INFO_2A info{monitor, env, dll};
    if (!AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)))
        return false;
    HKEY key = nullptr;
    const std::string port = std::string(kRoot) + "\\Ports\\127.0.0.1@LP";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, port.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    DWORD one = 1;
    bool ok = SetText(key, "Server Name", "127.0.0.1") && SetText(key, "Printer Name", "lp") &&
              RegSetValueExA(key, "TransferMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) ==
                  ERROR_SUCCESS;
    RegCloseKey(key);
    if (!ok || !hxt::test::AddPrinter(u"Net", u"HXT Label", u"127.0.0.1@LP"))
        return false;
    w.file = w.root + "/job.bin";
    std::string bytes(kJobBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 2654435761u >> 13);
    std::ofstream(w.file, std::ios::binary) << bytes;
    w.ready = true;
    return true;
}

std::string ReadJobFile()
{
    std::ifstream in(W().file, std::ios::binary);
    std::string bytes(kJobBytes, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// The job as a program prints it: the file read and written in pieces of 64 KiB, then
// EndDocPrinter, in which the monitor sends it. The transfer alone is EndDocPrinter's time.
bool PrintJob(double* transferSeconds)
{
    const std::string bytes = ReadJobFile();
    HANDLE h = nullptr;
    std::u16string doc = u"Bench";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    bool ok = OpenPrinterW(u"Net", &h, nullptr) && StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    for (size_t at = 0; ok && at < bytes.size(); at += 65536) {
        DWORD n = DWORD(std::min<size_t>(65536, bytes.size() - at)), written = 0;
        ok = WritePrinter(h, const_cast<char*>(bytes.data() + at), n, &written) && written == n;
    }
    const auto start = std::chrono::steady_clock::now();
    ok = EndDocPrinter(h) && ok;
    *transferSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ClosePrinter(h);
    return ok;
}

// The whole job, or (transferOnly) EndDocPrinter's time alone.
void Job(benchmark::State& state, bool transferOnly)
{
    if (!W().ready) {
        state.SkipWithError("no LPD peer or monitor");
        return;
    }
    for (auto _ : state) {
        double transfer = 0;
        if (!PrintJob(&transfer)) {
            state.SkipWithError("the job failed");
            return;
        }
        if (transferOnly)
            state.SetIterationTime(transfer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJobBytes));
}

bool SendAll(int s, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        ssize_t n = ::send(s, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool Ack(int s)
{
    char c = 1;
    return ::recv(s, &c, 1, 0) == 1 && c == 0;
}

// The same file to the same peer over a plain blocking socket: the same exchange (data file
// first, control file last), the data in pieces of 16384 bytes through a send buffer of 16384.
void PlainBlockingSend(benchmark::State& state)
{
    if (!W().ready) {
        state.SkipWithError("no LPD peer");
        return;
    }
    const std::string bytes = ReadJobFile();  // read once: the send alone is timed
    for (auto _ : state) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        int buffer = kPiece;
        ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(W().peer->port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string control = "HPC1\nPbench\nJBench\nNBench\nldfA001PC1\nUdfA001PC1\n";
        const std::string controlCommand = "\x02" + std::to_string(control.size()) + " cfA001PC1\n";
        const std::string dataCommand = "\x03" + std::to_string(bytes.size()) + " dfA001PC1\n";
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && SendAll(s, "\x02lp\n", 4) &&
                  Ack(s) && SendAll(s, dataCommand.data(), dataCommand.size()) && Ack(s);
        for (size_t at = 0; ok && at < bytes.size(); at += kPiece)
            ok = SendAll(s, bytes.data() + at, std::min<size_t>(kPiece, bytes.size() - at));
        ok = ok && SendAll(s, "", 1) && Ack(s) && SendAll(s, controlCommand.data(), controlCommand.size()) && Ack(s) &&
             SendAll(s, control.c_str(), control.size() + 1) && Ack(s);
        ::close(s);
        if (!ok) {
            state.SkipWithError("the plain send failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJobBytes));
}

}  // namespace

int main(int argc, char** argv)
{
    const bool ready = SetUp();
    if (!ready)
        std::fprintf(stderr, "lpr_bench: the LPD peer, the monitor or the printer could not be set up\n");
    // Few iterations: each job is a connection from one of the eleven reserved ports.
    benchmark::RegisterBenchmark("job_through_monitor", Job, false)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("job_transfer", Job, true)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark("plain_blocking_send", PlainBlockingSend)->Iterations(1)->UseRealTime();
    benchsupport::Initialize(argc, argv);
    benchsupport::MedianReporter report;
    benchmark::RunSpecifiedBenchmarks(&report);
    const double job = report.Seconds("job_through_monitor/iterations:1/real_time");
    const double transfer = report.Seconds("job_transfer/iterations:1/manual_time");
    const double plain = report.Seconds("plain_blocking_send/iterations:1/real_time");
    std::printf("\nMedians of the repetitions, %.1f MB to an LPD peer on loopback; a plain blocking send of the "
                "file %.4f s:\n",
                kJobBytes / 1e6, plain);
    std::printf("  the job's transfer (EndDocPrinter, the monitor sending its spool file) %.4f s: ratio %.2f "
                "(goal at most 1.50)\n",
                transfer, benchsupport::Ratio(transfer, plain));
    std::printf("  the whole job (the file read, spooled twice and sent) %.4f s: ratio %.2f\n", job,
                benchsupport::Ratio(job, plain));
    hxt::test::ShutdownSpooler();
    std::error_code ec;
    if (!W().root.empty())
        std::filesystem::remove_all(W().root, ec);
    benchmark::Shutdown();
    return ready ? 0 : 1;
}
