// Processes started from Windows command lines, without a shell.
#include "win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "object.h"
#include "process_control.h"
#include "win/codepage.h"
#include "win/sandbox.h"

extern char** environ;

namespace {

struct Process : hxt::kernel::Ending {
    pid_t pid = 0;
};

// The thread handle of a process: ends with it.
struct ProcessThread : hxt::kernel::Object {
    std::shared_ptr<Process> process;
    bool Waitable() const override { return true; }
    bool Signaled(DWORD tid) override { return process->Signaled(tid); }
};

// A program to run: its argument vector (argv[0] the host program) and its standard input.
struct Launch {
    std::vector<std::string> argv;
    int stdinFd = -1;  // -1: /dev/null
    ~Launch()
    {
        if (stdinFd >= 0)
            close(stdinFd);
    }
};

// Allocated once and never freed, so the lock outlives static destruction while other threads may
// still call into this file.
std::mutex& DoubleLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// Test doubles, keyed by ProgramKey: each value replaces the host program path at the front of
// argv, and the program's translator still appends its converted arguments.
std::map<std::string, std::vector<std::string>>& Doubles()
{
    static auto* m = new std::map<std::string, std::vector<std::string>>;
    return *m;
}

// Lowercases ASCII only: adding 32 maps 'A'..'Z' onto 'a'..'z', and bytes outside that range,
// including non-ASCII ones, pass unchanged.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// "C:\WINDOWS\ping.EXE" -> "ping".
std::string ProgramKey(const std::string& program)
{
    // Cuts after the last backslash, slash or colon, so "C:ping" also gives "ping". The ".exe"
    // suffix goes only when something precedes it: "x.EXE" gives "x", while ".exe" alone stays
    // ".exe".
    size_t cut = program.find_last_of("\\/:");
    std::string base = Lower(cut == std::string::npos ? program : program.substr(cut + 1));
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0)
        base.resize(base.size() - 4);
    return base;
}

bool IsExecutable(const std::string& path)
{
    struct stat st {};
    // Requires a regular file that this process may execute, so directories and unreadable paths
    // are skipped.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A Linux program on PATH (and the system folders, where arp lives).
std::string FindOnPath(const std::string& name)
{
    const char* env = std::getenv("PATH");
    // Falls back to "/usr/bin:/bin" when PATH is unset, and appends the sbin folders after the
    // caller's PATH, so PATH entries win over them.
    std::string path = std::string(env ? env : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    std::stringstream dirs(path);
    // Empty entries, as in "a::b", are skipped rather than read as the current directory; no match
    // returns an empty string, which Prepare reports as ERROR_FILE_NOT_FOUND.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && IsExecutable(dir + "/" + name))
            return dir + "/" + name;
    return "";
}

// Windows ftp options -> Linux ftp; the -s: script becomes standard input with its local
// paths mapped into the sandbox.
int FtpScript(const std::string& windowsPath)
{
    std::ifstream in(hxt::sandbox::MapPath(windowsPath), std::ios::binary);
    // An unreadable script returns -1, which makes TranslateFtp fail and Prepare set
    // ERROR_INVALID_PARAMETER.
    if (!in)
        return -1;
    std::string out, line, localDir = "C:\\";
    auto local = [&](const std::string& p) {
        // A path counts as absolute when its second character is a colon ("C:\data") or it starts
        // with a backslash; anything else is joined under the last lcd folder, which starts as
        // C:\, before it is mapped into the sandbox.
        bool absolute = p.size() >= 2 && (p[1] == ':' || p[0] == '\\');
        return hxt::sandbox::MapPath(absolute ? p : localDir + "\\" + p);
    };
    auto quote = [](const std::string& s) { return "\"" + s + "\""; };
    while (std::getline(in, line)) {
        // Strips the CR of CRLF script lines, so command words and paths carry no trailing '\r'.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words = hxt::test::SplitCommandLine(line);
        std::string cmd = words.empty() ? "" : Lower(words[0]);
        if (cmd == "lcd" && words.size() >= 2) {
            localDir = words[1];
            out += "lcd " + quote(local(words[1])) + "\n";
        } else if ((cmd == "get" || cmd == "recv") && words.size() >= 2) {
            // For get, the remote name is kept as written and only the local target is mapped;
            // without a second word the remote name also serves as the local one.
            out += "get " + quote(words[1]) + " " + quote(local(words.size() >= 3 ? words[2] : words[1])) + "\n";
        } else if ((cmd == "put" || cmd == "send") && words.size() >= 2) {
            out += "put " + quote(local(words[1])) + " " + quote(words.size() >= 3 ? words[2] : words[1]) + "\n";
        } else {
            // Lines that are not lcd, get, recv, put or send, and those commands when they have no
            // argument, are copied through unchanged.
            out += line + "\n";
        }
    }
    char tmpl[] = "/tmp/hxt-ftp-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        return -1;
    // Unlinking right away leaves the data reachable only through fd, so the file disappears once
    // every descriptor to it is closed.
    unlink(tmpl);
    // The rewind to offset 0 is needed because the child reads standard input from the current
    // offset, which sits at the end after the write.
    bool ok = write(fd, out.data(), out.size()) == ssize_t(out.size()) && lseek(fd, 0, SEEK_SET) == 0;
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

bool TranslateFtp(const std::vector<std::string>& args, Launch& l)
{
    for (const std::string& a : args) {
        std::string low = Lower(a);
        // Options are matched and passed on in lowercase, so "-N" becomes "-n". Other dash options
        // not listed here are dropped, and words without a dash, such as the host, keep their
        // case.
        if (low == "-n" || low == "-i" || low == "-d" || low == "-g")
            l.argv.push_back(low);
        else if (low.rfind("-s:", 0) == 0) {
            l.stdinFd = FtpScript(a.substr(3));
            if (l.stdinFd < 0)
                return false;
        } else if (low == "-v" || low == "-a")
            continue;  // Windows' quiet and any-interface switches have no Linux counterpart
        else if (!a.empty() && a[0] != '-')
            l.argv.push_back(a);
    }
    return true;
}

bool TranslatePing(const std::vector<std::string>& args, Launch& l)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string low = Lower(args[i]);
        // A value option at the end with nothing after it fails the hasValue test, then falls to
        // the dash rule below and is dropped.
        bool hasValue = i + 1 < args.size();
        if (low == "-n" && hasValue)
            l.argv.insert(l.argv.end(), {"-c", args[++i]});
        else if (low == "-l" && hasValue)
            l.argv.insert(l.argv.end(), {"-s", args[++i]});
        else if (low == "-i" && hasValue)
            l.argv.insert(l.argv.end(), {"-t", args[++i]});
        else if (low == "-w" && hasValue) {
            // Windows gives the timeout in milliseconds and Linux -W takes seconds, so the value
            // is rounded up: 1500 gives 2, 1000 gives 1, and 0 or a non-number gives 1.
            unsigned long ms = std::strtoul(args[++i].c_str(), nullptr, 10);
            l.argv.insert(l.argv.end(), {"-W", std::to_string(ms ? (ms + 999) / 1000 : 1)});
        } else if (low == "-a" || low == "-t")
            continue;
        else if (!low.empty() && low[0] != '-')
            l.argv.push_back(args[i]);
    }
    return true;
}

bool TranslateArp(const std::vector<std::string>& args, Launch& l)
{
    if (args.empty())
        return true;
    // Only the first argument selects the operation; words after those an operation uses are
    // ignored. No arguments at all runs arp with none.
    std::string op = Lower(args[0]);
    if (op == "-s" && args.size() >= 3) {
        std::string mac = args[2];
        // Windows writes MAC addresses with dashes: "00-1a-2b-3c-4d-5e" becomes
        // "00:1a:2b:3c:4d:5e".
        for (char& c : mac)
            if (c == '-')
                c = ':';
        l.argv.insert(l.argv.end(), {"-s", args[1], mac});  // the interface is found by route
    } else if (op == "-d" && args.size() >= 2) {
        l.argv.insert(l.argv.end(), {"-d", args[1]});
    } else if (op == "-a" || op == "-g") {
        l.argv.insert(l.argv.end(), {"-a", "-n"});
    } else {
        // An unknown operation, or -s or -d without enough operands, makes Prepare fail with
        // ERROR_INVALID_PARAMETER.
        return false;
    }
    return true;
}

// The system programs the suite starts, and the Linux program each one maps to.
struct SystemProgram {
    // Matched against ProgramKey's lowercase, suffix-free name.
    const char* windowsName;
    const char* linuxName;
    // Appends the converted arguments to argv, after the host program already placed there; false
    // rejects the command line.
    bool (*translate)(const std::vector<std::string>& args, Launch& l);
};
const SystemProgram kPrograms[] = {
    {"ftp", "ftp", TranslateFtp},
    {"ping", "ping", TranslatePing},
    {"arp", "arp", TranslateArp},
};

// Builds the launch of a program and its arguments; false with the last error set.
bool Prepare(const std::string& program, const std::vector<std::string>& args, Launch& l)
{
    // Suite programs with a double get the double's argv, otherwise the Linux program found on
    // PATH; both then go through the translator.
    std::string key = ProgramKey(program);
    for (const SystemProgram& p : kPrograms) {
        if (key != p.windowsName)
            continue;
        {
            std::lock_guard g(DoubleLock());
            auto it = Doubles().find(key);
            // Read under DoubleLock so a test thread changing doubles cannot race this lookup.
            if (it != Doubles().end())
                l.argv = it->second;
        }
        if (l.argv.empty()) {
            std::string host = FindOnPath(p.linuxName);
            if (host.empty()) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return false;
            }
            l.argv.push_back(host);
        }
        if (!p.translate(args, l)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }
    // A program of the suite, by name in the build's folder.
    const char* bin = std::getenv("HXT_BIN");
    // Any other program runs from the HXT_BIN folder by its key, with its arguments unchanged:
    // "C:\tools\Worker.exe" runs "$HXT_BIN/worker". An empty key, or HXT_BIN unset or empty,
    // yields ERROR_FILE_NOT_FOUND.
    std::string host = bin && *bin && !key.empty() ? std::string(bin) + "/" + key : "";
    if (host.empty() || !IsExecutable(host)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    l.argv.push_back(host);
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    return true;
}

std::shared_ptr<Process> Spawn(const Launch& l)
{
    std::vector<std::string> env;
    // Any inherited HXT_ROOT is dropped and replaced with this sandbox's root, so the child runs
    // in the same sandbox as its parent.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HXT_ROOT=", 9) != 0)
            env.emplace_back(*e);
    env.push_back("HXT_ROOT=" + hxt::sandbox::Root());
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Copied because posix_spawn takes non-const char pointers, while l is const.
    std::vector<std::string> args = l.argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is the ftp script when there is one, otherwise /dev/null; standard error is
    // inherited.
    if (l.stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, l.stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // a hidden console
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // ENOENT maps to ERROR_FILE_NOT_FOUND and ENOMEM to ERROR_NOT_ENOUGH_MEMORY; every other
        // spawn error becomes ERROR_ACCESS_DENIED.
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : rc == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto p = std::make_shared<Process>();
    p->pid = pid;
    // The detached reaper owns a shared_ptr to the Process, so the object lives until the child is
    // reaped, even after every handle to it is closed.
    std::thread([p] {
        int status = 0;
        // Retries when a signal interrupts waitpid; any other failure falls through with status
        // still 0.
        while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A program ended by a signal reports 128 + the signal, as a shell would.
        p->End(WIFEXITED(status) ? DWORD(WEXITSTATUS(status)) : DWORD(128 + WTERMSIG(status)));
    }).detach();
    return p;
}

// Starts a program from the application name and command line, both UTF-8 (or ANSI) text.
std::shared_ptr<Process> Start(const char* application, const char* commandLine)
{
    if (!application && !commandLine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // SplitCommandLine returns at least one word, possibly empty; a command line of "" with no
    // application therefore yields an empty program, which Prepare rejects as
    // ERROR_FILE_NOT_FOUND.
    std::vector<std::string> words = hxt::test::SplitCommandLine(commandLine ? commandLine : "");
    std::string program;
    if (application) {
        // Given ("C:\x\ping.exe", "ping -n 2 host"), the program is ping.exe and its arguments are
        // -n 2 host, which become argv {ping path, -c, 2, host}.
        program = application;
        if (!words.empty())
            words.erase(words.begin());  // the first word is the program's own name
    } else {
        if (words.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        program = words[0];
        words.erase(words.begin());
    }
    Launch l;
    // Launch closes any script descriptor when Start returns, after Spawn has handed the child its
    // own copy.
    if (!Prepare(program, words, l))
        return nullptr;
    return Spawn(l);
}

// A null process means Start failed and already set the last error. Both ids are the child's pid,
// and the thread handle becomes signaled when the process does.
BOOL Fill(std::shared_ptr<Process> p, LPPROCESS_INFORMATION info)
{
    if (!p)
        return FALSE;
    if (info) {
        auto t = std::make_shared<ProcessThread>();
        t->process = p;
        info->dwProcessId = DWORD(p->pid);
        info->dwThreadId = DWORD(p->pid);
        info->hProcess = hxt::kernel::AddHandle(p);
        info->hThread = hxt::kernel::AddHandle(t);
    }
    return TRUE;
}

}  // namespace

namespace hxt::test {

void SetProgramDouble(const std::string& program, const std::vector<std::string>& command)
{
    std::lock_guard g(DoubleLock());
    // Keyed like Prepare's lookup, so "PING.EXE" and "ping" name the same double; a second call
    // for a program replaces the first.
    Doubles()[ProgramKey(program)] = command;
}

void ClearProgramDoubles()
{
    std::lock_guard g(DoubleLock());
    Doubles().clear();
}

// The platform's C runtime rules: the first word runs to the next blank, or between quotes,
// with no escapes; later words treat 2n backslashes before a quote as n and a quote that
// opens or closes quoting, 2n+1 as n and a literal quote, "" inside quotes as a quote, and
// other backslashes as they stand.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    // Example: x "a b" c\\"d e" splits into x, a b, and c\d e, because the two backslashes before
    // the quote become one and the quote opens quoting. An unterminated quote in the first word
    // runs to the end of the line.
    std::vector<std::string> out;
    size_t i = 0, n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::string word;
    if (i < n && line[i] == '"') {
        size_t end = line.find('"', i + 1);
        word = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        i = end == std::string::npos ? n : end + 1;
    } else {
        while (i < n && !blank(line[i]))
            word += line[i++];
    }
    out.push_back(word);
    while (true) {
        while (i < n && blank(line[i]))
            ++i;
        if (i >= n)
            break;
        word.clear();
        bool quoted = false;
        while (i < n && (quoted || !blank(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\')
                    ++slashes, ++i;
                if (i < n && line[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // A doubled quote inside quotes yields one literal quote and keeps quoting on:
                // "a""b" gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += line[i++];
            }
        }
        out.push_back(word);
    }
    return out;
}

}  // namespace hxt::test

extern "C" {

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                    LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION info)
{
    // The ANSI command line is used as given, with no conversion.
    return Fill(Start(application, commandLine), info);
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                    LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION info)
{
    // A null pointer stays null rather than becoming an empty string, since Start treats a missing
    // application differently from an empty one.
    std::string app = application ? hxt::Utf16ToUtf8(application) : "";
    std::string line = commandLine ? hxt::Utf16ToUtf8(commandLine) : "";
    return Fill(Start(application ? app.c_str() : nullptr, commandLine ? line.c_str() : nullptr), info);
}

UINT WinExec(LPCSTR commandLine, UINT)
{
    if (!commandLine)
        return ERROR_FILE_NOT_FOUND;
    std::string line = commandLine;  // ANSI, as the program gets it
    // Following WinExec's convention, any value above 31 means success; failures return 0 for lack
    // of memory and otherwise the error code.
    if (Start(nullptr, line.c_str()))
        return 33;
    DWORD e = GetLastError();
    return e == ERROR_NOT_ENOUGH_MEMORY ? 0u : e == ERROR_PATH_NOT_FOUND ? UINT(ERROR_PATH_NOT_FOUND) : UINT(ERROR_FILE_NOT_FOUND);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    return hxt::kernel::ExitCodeOf(hxt::kernel::Get<Process>(process), exitCode);
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    auto p = hxt::kernel::Get<Process>(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Read under the kernel lock because the reaper thread may end the process at the same time.
    bool running;
    {
        std::lock_guard g(hxt::clock::KernelLock());
        running = !p->done;
    }
    if (running) {
        // The requested exit code is recorded before the kill, so waiters see it rather than the
        // signal's 128 + 9.
        p->End(exitCode);
        kill(p->pid, SIGKILL);  // the pid is not reaped before the reaper's waitpid, so it is still ours
    }
    return TRUE;
}

}  // extern "C"
