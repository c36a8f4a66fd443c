#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// Declared in sandbox_fixture.h.

namespace hxt::test {

namespace {

// Removes the sandboxes a test process leaves when it ends before its TearDown: a test that
// runs past its time limit is killed by SIGKILL, which nothing in the process can catch. A
// shell started once a process, in a session of its own and not a child of the test, reads
// "+path" and "-path" lines for each sandbox made and removed; when the test process ends
// (however it ends) its end of the socket closes, and the shell removes the sandboxes still
// listed and ends. Invariants: one watcher a process; it keeps nothing of the test open but
// its end of the socket (its other descriptors closed, output to /dev/null); it removes a
// sandbox only once every process that holds the test's end is gone (a test's children
// that were forked and not started as programs hold it too); a watcher that is gone costs
// the test nothing (writes never raise SIGPIPE), only the removal after a kill.
int SandboxWatcher()
{
    static const int fd = [] {
        static const char kScript[] =
            "set --\n"
            "while IFS= read -r line; do\n"
            "  case \"$line\" in\n"
            "    +*) set -- \"$@\" \"${line#+}\" ;;\n"
            "    -*) gone=\"${line#-}\"; n=$#\n"
            "        while [ \"$n\" -gt 0 ]; do a=$1; shift; [ \"$a\" = \"$gone\" ] || set -- \"$@\" \"$a\"; "
            "n=$((n - 1)); done ;;\n"
            "  esac\n"
            "done\n"
            "[ $# -eq 0 ] || exec rm -rf -- \"$@\"\n";
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return -1;
        const pid_t child = fork();
        if (child == 0) {
            // The test process may have threads: only calls that are safe after fork.
            if (fork() != 0)
                _exit(0);
            setsid();
            const int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(ends[0], 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
                _exit(127);
            close_range(3, ~0u, 0);
            execl("/bin/sh", "sh", "-c", kScript, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[0]);
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (child < 0) {
            close(ends[1]);
            return -1;
        }
        return ends[1];
    }();
    return fd;
}

}  // namespace

void TellSandboxWatcher(char what, const std::string& path)
{
    const int fd = SandboxWatcher();
    if (fd < 0 || path.find('\n') != std::string::npos)
        return;
    const std::string line = what + path + "\n";
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

}  // namespace hxt::test
