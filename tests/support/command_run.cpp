/*
 * Runs a program in a child process and gathers its output and exit status. The constructor forks,
 * giving the child /dev/null as stdin and a pipe or a file for each of stdout and stderr. finish()
 * lets pump() drain the pipes into the buffers, then reap() collects the status, both under one
 * deadline. A descriptor of -1 marks a stream with nothing left to read.
 */
#include "support/command_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace memokit::test {

namespace {
using Clock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Close-on-exec keeps these ends out of the new program; the copies dup2 makes on 1 and 2 do not
// carry the flag.
void makePipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno("pipe2");
}

// In the child: only async-signal-safe calls, then exec; 127 when it fails.
[[noreturn]] void startChild(const std::vector<std::string>& argv, const CommandSetup& setup, int outFd, int errFd) {
    ::setsid();  // no controlling terminal
    // Blocked and ignored signals survive exec, so the mask and the dispositions are both reset.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);
    if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) _exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
}

int openOutputFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throwErrno("open " + path);
    return fd;
}

// False means end of file or a real error, with fd closed and set to -1; an interrupted read
// leaves it open and gives true.
bool readSome(int& fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    ::close(fd);
    fd = -1;
    return false;
}
}  // namespace

RunningCommand::RunningCommand(const std::vector<std::string>& argv, const CommandSetup& setup) {
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int outChild = -1;
    int errChild = -1;
    if (setup.stdoutFile.empty()) {
        makePipe(outPipe);
        outChild = outPipe[1];
    } else {
        outChild = openOutputFile(setup.stdoutFile);
    }
    if (setup.stderrFile.empty()) {
        makePipe(errPipe);
        errChild = errPipe[1];
    } else {
        errChild = openOutputFile(setup.stderrFile);
    }
    // The environment is built before the fork: the child only execs.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    // An entry with '=' replaces the variable, one without removes it: "LC_ALL=C" in setup.env
    // overrides the default below, "LC_ALL" unsets it.
    auto set = [&env](const std::string& entry) {
        const std::string key = entry.substr(0, entry.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == key; });
        if (entry.find('=') != std::string::npos) env.push_back(entry);
    };
    set("LC_ALL=C.UTF-8");
    for (const std::string& entry : setup.env)
        set(entry);
    std::vector<char*> envp;
    // These pointers lead into env's strings, so env must not change from here on.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throwErrno("fork");
    if (pid_ == 0) {
        environ = envp.data();
        startChild(argv, setup, outChild, errChild);
    }
    ::close(outChild);
    ::close(errChild);
    // The parent's write ends had to be closed first, or the pipes would never reach end of file.
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

RunningCommand::~RunningCommand() {
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool RunningCommand::pump(int ms) {
    pollfd fds[2];
    int n = 0;
    if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    if (n == 0) return false;
    if (::poll(fds, static_cast<nfds_t>(n), ms) <= 0) return true;
    for (int i = 0; i < n; ++i) {
        // Any event leads to a read, not just POLLIN: a hangup without data shows as end of file
        // only there.
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == outFd_)
            readSome(outFd_, out_);
        else
            readSome(errFd_, err_);
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

std::optional<int> RunningCommand::finish(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline && pump(50)) {
    }
    return reap(deadline);
}

// Nothing drains the pipes here, so a child that fills one blocks, and the result is then empty at
// the deadline.
std::optional<int> RunningCommand::waitUnread(int timeoutMs) {
    return reap(Clock::now() + std::chrono::milliseconds(timeoutMs));
}

std::optional<int> RunningCommand::reap(Clock::time_point deadline) {
    while (!status_ && Clock::now() < deadline) {
        int raw = 0;
        const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
        if (got == pid_) {
            // An exit with 3 gives 3, a death by SIGKILL (9) gives 137. Once set, the status keeps
            // later calls and the destructor from waiting again.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        ::usleep(10000);
    }
    return status_;
}

// The child's next write to the pipe then raises SIGPIPE, whose default action startChild
// restored.
void RunningCommand::closeStdout() {
    if (outFd_ >= 0) ::close(outFd_);
    outFd_ = -1;
}

void RunningCommand::signal(int sig) const { ::kill(pid_, sig); }

// After a timeout the status is empty and the output holds what came so far; the destructor kills
// the child on return.
CommandResult runCommand(const std::vector<std::string>& argv, const CommandSetup& setup, int timeoutMs) {
    RunningCommand command(argv, setup);
    CommandResult result;
    result.status = command.finish(timeoutMs);
    result.out = command.out();
    result.err = command.err();
    return result;
}

}  // namespace memokit::test
