// The program itself, started as a user starts it, ends cleanly on SIGTERM
// (kill, logout, shutdown) and on SIGINT (Ctrl+C): the main window closes as
// its Close button closes it and the process exits with status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

// The signal mask of a process's handled signals, from /proc.
unsigned long long CaughtSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 16);
    return 0;
}

bool Handles(pid_t pid, int sig) {
    return (CaughtSignals(pid) >> (sig - 1)) & 1u;
}

// Waits for the child to end; -1 when it is still running at the deadline.
int WaitExit(pid_t pid, std::chrono::seconds bound, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid)
            return 0;
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class ProgramSignals : public ::testing::TestWithParam<int> {};

TEST_P(ProgramSignals, CloseTheWindowAndExitWithStatusZero) {
    const int sig = GetParam();
    char program[] = LUMIVO_PROGRAM;
    char* argv[] = {program, nullptr};
    // Whatever the test runner ignores, the program starts as from a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, &attr, argv, environ), 0);
    posix_spawnattr_destroy(&attr);

    // Started: the window is up and the sound library has started once the
    // program handles both signals.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (!(Handles(pid, SIGINT) && Handles(pid, SIGTERM))) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            FAIL() << "the program ended before the signal, status " << status;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the program never handled the signals";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    ASSERT_EQ(::kill(pid, sig), 0);
    if (WaitExit(pid, std::chrono::seconds(10), &status) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the program is still running after signal " << sig;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("Term") : std::string("Int");
                         });

}  // namespace
