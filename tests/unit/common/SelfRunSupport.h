// Running some of this test program's own cases in a process of their own, for a test that judges
// how that process ends (a crash, a sanitizer's report, the cases' verdicts).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// What the run wrote (standard error alone, or both streams) and how it ended: its exit code, or
// -1 for a signal or a run that could not be started (then signal says which, 0 for none).
struct SelfRunEnded {
    int code = -1;
    int signal = 0;
    std::string output;
};

// Runs this program with --gtest_filter=filter, this environment (GTEST_ switches left out) and
// extraEnvironment ("NAME=value") in place of the variable of that name.
inline SelfRunEnded RunSelf(const std::string& filter, const std::string& extraEnvironment, bool withStandardOutput = false)
{
    SelfRunEnded ended;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return ended;
    int fds[2];
    if (pipe(fds) != 0) return ended;
    std::string filterArgument = "--gtest_filter=" + filter;
    std::vector<char*> argv{self, filterArgument.data(), nullptr};
    const std::string replaced = extraEnvironment.substr(0, extraEnvironment.find('=') + 1);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("GTEST_", 0) != 0 && entry.rfind(replaced, 0) != 0) environment.push_back(entry);
    }
    environment.push_back(extraEnvironment);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (withStandardOutput) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return ended;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) ended.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return ended;
}
