// Runs a program the way a script or cron would: no terminal at all (a new
// session without a controlling terminal), standard input /dev/null,
// standard output and error read through pipes or sent to files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace memokit::test {

struct CommandSetup {
    std::string cwd;               // empty: the test's working directory
    std::vector<std::string> env;  // KEY=VALUE sets, a bare KEY removes
    std::string stdoutFile;        // non-empty: standard output goes to this file instead of a pipe
    std::string stderrFile;        // the same for standard error
};

// A started program whose pipes the test reads as it likes.
class RunningCommand {
public:
    RunningCommand(const std::vector<std::string>& argv, const CommandSetup& setup);
    ~RunningCommand();  // SIGKILLs and reaps a child still running
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    pid_t pid() const { return pid_; }
    // Reads what is there, waiting up to ms for something; false at the end of both pipes.
    bool pump(int ms);
    // Reads both pipes to their end and reaps the child: WEXITSTATUS, or 128 +
    // signal; nullopt when it did not end in time (it is then killed).
    std::optional<int> finish(int timeoutMs = 20000);
    // Reaps the child without reading its pipes, so a full pipe stays full:
    // as finish(), nullopt when it did not end in time (it is then killed).
    std::optional<int> waitUnread(int timeoutMs);
    // Closes the read end of standard output: the program's next write meets
    // a reader that went away.
    void closeStdout();
    void signal(int sig) const;

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    std::optional<int> reap(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

struct CommandResult {
    std::optional<int> status;
    std::string out;
    std::string err;
};

CommandResult runCommand(const std::vector<std::string>& argv, const CommandSetup& setup = {}, int timeoutMs = 20000);

}  // namespace memokit::test
