// Test controls for a sweep of failures: the registry's saves and the file steps (each host
// call that creates, writes, moves, copies or deletes a file, sets its times or mode, or makes
// or removes a folder) are counted from the moment a test arms the counter, and the n-th of
// each fails as a full or broken disk, or a user without the right, would make it fail.
// System code never includes this header.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace hxt::test {

// Restarts the count of registry saves; the n-th from now fails (0: none fails).
void FailNthRegistrySave(long n);
// The same, but the n-th save ends the program with SIGKILL before its file is put in place:
// a program killed in the middle of what it was writing.
void KillAtNthRegistrySave(long n);
// Registry saves since the counter was last armed.
long RegistrySaves();
// The same for file steps.
void FailNthFileStep(long n);
long FileSteps();
// The n-th registry save (file step) from now ends the process at once with the code
// kEndedAtStep, before it is made, as a kill at that moment would: nothing after it runs.
// For a child process of the test (fork), never the test itself.
constexpr int kEndedAtStep = 86;
void EndAtNthRegistrySave(long n);
void EndAtNthFileStep(long n);

// Runs step() in a child process that ends at the n-th registry save (else the n-th file
// step), as a program killed there; the child's wait status, -1 when it could not be had.
template <class Step>
int StatusOfRunEndedAt(bool registrySave, long n, Step&& step)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (registrySave)
            EndAtNthRegistrySave(n);
        else
            EndAtNthFileStep(n);
        step();
        _exit(0);
    }
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid ? status : -1;
}
// Whether a wait status is that of a run ended at its step.
inline bool EndedAtStep(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == kEndedAtStep; }

}  // namespace hxt::test
