#include "support/pty_session.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "terminal/colour_order.h"

extern char** environ;

namespace memokit::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Keeps the descriptor above 2 so the child's dup2 onto 0-2 cannot clobber it
// even when the test runner was started with a standard stream closed.
Fd aboveStdio(Fd fd) {
    if (!fd) throwErrno("open");
    if (fd.get() > 2) return fd;
    Fd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
    if (!moved) throwErrno("fcntl(F_DUPFD_CLOEXEC)");
    return moved;
}

std::pair<Fd, Fd> makePipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throwErrno("pipe2");
    Fd r(p[0]), w(p[1]);
    return {aboveStdio(std::move(r)), aboveStdio(std::move(w))};
}

int remainingMs(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

std::string resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    throw std::runtime_error("program not found in PATH: " + name);
}

std::string_view envKey(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The parent's environment with our terminal settings on top. An extra entry
// without '=' removes that variable.
std::vector<std::string> buildEnv(const std::vector<std::string>& extra) {
    std::vector<std::string_view> dropped = {"TERM", "LC_ALL", "COLUMNS", "LINES"};
    for (const auto& e : extra)
        dropped.push_back(envKey(e));
    auto isDropped = [&](std::string_view k) { return std::find(dropped.begin(), dropped.end(), k) != dropped.end(); };
    auto isExtra = [&](std::string_view k) {
        return std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return envKey(e) == k; });
    };
    std::vector<std::string> env;
    for (char** p = environ; p && *p; ++p)
        if (!isDropped(envKey(*p))) env.emplace_back(*p);
    if (!isExtra("TERM")) env.emplace_back("TERM=xterm-256color");
    if (!isExtra("LC_ALL")) env.emplace_back("LC_ALL=C.UTF-8");
    for (const auto& e : extra)
        if (e.find('=') != std::string::npos) env.push_back(e);
    return env;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int pcColour(const VTermColor& c, bool isDefault) {
    if (isDefault) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return swapColourOrder(c.indexed.idx);
    return -2;
}

struct ExecFailure {
    int stage;  // 0 chdir, 1 execve
    int err;
};

// Runs in the forked child: only async-signal-safe calls, no allocation.
[[noreturn]] void childExec(const char* path, char* const* argv, char* const* envp, const char* cwd, int stdinFd,
                            int stdoutFd, int stderrFd, int reportFd, bool nonBlocking) {
    // The test runner may ignore or block signals (a background ctest ignores
    // SIGINT); the program must see the defaults a shell would give it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    auto fail = [&](int stage) {
        ExecFailure f{stage, errno};
        [[maybe_unused]] ssize_t n = ::write(reportFd, &f, sizeof f);
        ::_exit(127);
    };
    if (cwd && ::chdir(cwd) != 0) fail(0);
    if (stdinFd >= 0) ::dup2(stdinFd, 0);
    if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
    if (stderrFd >= 0) ::dup2(stderrFd, 2);
    if (nonBlocking) {
        const int flags = ::fcntl(0, F_GETFL);
        if (flags < 0 || ::fcntl(0, F_SETFL, flags | O_NONBLOCK) != 0) fail(1);
    }
    // Descriptors the test process leaked without O_CLOEXEC (other sessions'
    // masters) must not reach the program: they would keep ptys open.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, envp);
    fail(1);
    ::_exit(127);
}

}  // namespace

struct PtySession::Impl {
    struct Stream {
        Fd fd;
        std::string data;
        bool eof = true;
    };

    Options opts;
    std::unique_ptr<VTerm, decltype(&vterm_free)> vt{nullptr, &vterm_free};
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
    Stream master;  // data = raw terminal output
    Stream out;
    Stream err;
    Fd pidfd;
    std::string pending;  // keys and terminal replies not yet written
    pid_t pid = -1;
    std::optional<int> status;
    bool cursorVisible = true;
    int bells = 0;
    Fd flowControl;  // the child's terminal while holdOutput holds it

    ~Impl() {
        if (pid > 0 && !status) {
            // The child leads its own session and process group: take its
            // children with it, and fall back to the pid before setsid has run.
            if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
            int st;
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
        }
    }

    static void onOutput(const char* s, size_t len, void* user) {
        // Called from inside vterm_input_write: queue only, never block here.
        static_cast<Impl*>(user)->pending.append(s, len);
    }
    static int onTermProp(VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Impl*>(user)->cursorVisible = val->boolean != 0;
        return 1;
    }
    static int onBell(void* user) {
        ++static_cast<Impl*>(user)->bells;
        return 1;
    }

    void setupTerminal() {
        vt.reset(vterm_new(opts.rows, opts.cols));
        if (!vt) throw std::runtime_error("vterm_new failed");
        vterm_set_utf8(vt.get(), 1);
        vterm_output_set_callback(vt.get(), &Impl::onOutput, this);
        screen = vterm_obtain_screen(vt.get());
        callbacks.settermprop = &Impl::onTermProp;
        callbacks.bell = &Impl::onBell;
        vterm_screen_set_callbacks(screen, &callbacks, this);
        // A real terminal has an alternate screen; without it here a program
        // switching to it would look as if it drew on the normal screen.
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }

    void drain(Stream& s, bool isMaster) {
        char buf[4096];
        while (!s.eof) {
            ssize_t n = ::read(s.fd.get(), buf, sizeof buf);
            if (n > 0) {
                s.data.append(buf, static_cast<size_t>(n));
                if (isMaster) vterm_input_write(vt.get(), buf, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                // 0 on a pipe, EIO on the master once every slave descriptor is closed
                // and the buffered output has been read.
                // The master stays open: childTermios() and resize() still need it.
                s.eof = true;
                if (!isMaster) s.fd.reset();
            }
        }
        if (isMaster) pending.clear();  // nobody left to read it
    }

    void flushPending() {
        while (!pending.empty() && !master.eof) {
            ssize_t n = ::write(master.fd.get(), pending.data(), pending.size());
            if (n > 0) {
                pending.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                pending.clear();  // the slave side is gone
            }
        }
    }

    void tryReap() {
        if (status || pid <= 0) return;
        int st = 0;
        pid_t r;
        do
            r = ::waitpid(pid, &st, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r != pid) return;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        pidfd.reset();
    }

    // One poll round of at most timeoutMs. False when nothing can happen any
    // more: all streams at end of file and the child reaped.
    bool pumpOnce(int timeoutMs) {
        flushPending();
        pollfd fds[4];
        Stream* streams[3] = {&master, &out, &err};
        int n = 0;
        for (Stream* s : streams) {
            if (s->eof) continue;
            short ev = POLLIN;
            if (s == &master && !pending.empty()) ev |= POLLOUT;
            fds[n++] = {s->fd.get(), ev, 0};
        }
        int pidIndex = -1;
        if (!status && pidfd) {
            pidIndex = n;
            fds[n++] = {pidfd.get(), POLLIN, 0};
        }
        if (n == 0 && status) return false;
        // Without a pidfd the child's exit wakes nothing: look again soon.
        if (!status && !pidfd) timeoutMs = std::min(timeoutMs, 20);
        int r = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
        if (r < 0 && errno != EINTR) throwErrno("poll");
        for (int i = 0; r > 0 && i < n; ++i) {
            if (i == pidIndex || fds[i].revents == 0) continue;
            for (Stream* s : streams) {
                if (!s->eof && s->fd.get() == fds[i].fd) {
                    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) drain(*s, s == &master);
                    if (s == &master && (fds[i].revents & POLLOUT)) flushPending();
                }
            }
        }
        tryReap();
        return true;
    }

    VTermScreenCell rawCell(int row, int col) const {
        if (row < 1 || row > opts.rows || col < 1 || col > opts.cols)
            throw std::out_of_range("cell " + std::to_string(row) + ";" + std::to_string(col));
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
        return c;
    }
};

PtySession::PtySession(std::vector<std::string> argv) : PtySession(std::move(argv), Options{}) {}

PtySession::PtySession(std::vector<std::string> argv, Options opts) : impl_(std::make_unique<Impl>()) {
    if (argv.empty()) throw std::invalid_argument("PtySession: empty argv");
    Impl& im = *impl_;
    im.opts = std::move(opts);
    im.setupTerminal();

    // Everything the child needs is prepared here: after fork it may not allocate.
    const std::string path = resolveProgram(argv[0]);
    std::vector<std::string> env = buildEnv(im.opts.env);
    std::vector<char*> argvp, envp;
    for (auto& a : argv)
        argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    auto [reportR, reportW] = makePipe();
    Fd devNull, outW, errW;
    if (!im.opts.stdinIsTty) devNull = aboveStdio(Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
    if (!im.opts.stdoutIsTty) {
        auto [r, w] = makePipe();
        im.out.fd = std::move(r);
        im.out.eof = false;
        outW = std::move(w);
    }
    if (im.opts.captureStderr) {
        auto [r, w] = makePipe();
        im.err.fd = std::move(r);
        im.err.eof = false;
        errW = std::move(w);
    }

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(im.opts.rows);
    ws.ws_col = static_cast<unsigned short>(im.opts.cols);
    int masterFd = -1;
    pid_t pid = ::forkpty(&masterFd, nullptr, nullptr, &ws);
    if (pid < 0) throwErrno("forkpty");
    if (pid == 0)
        childExec(path.c_str(), argvp.data(), envp.data(), im.opts.cwd.empty() ? nullptr : im.opts.cwd.c_str(),
                  devNull.get(), outW.get(), errW.get(), reportW.get(), im.opts.nonBlockingTerminal);

    im.pid = pid;
    im.master.fd = Fd(masterFd);
    im.master.eof = false;
    // Only our side is non-blocking, so type() can keep reading while the child
    // is slow to take input; the child's descriptors are unaffected.
    ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    // Our copies of the write ends must go, or the pipes never reach EOF.
    reportW.reset();
    outW.reset();
    errW.reset();
    // Via syscall(): glibc 2.36's <sys/pidfd.h> lacks extern "C" for C++.
    // Optional: without it (-1) the exit is noticed by polling.
    im.pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    // The report pipe closes on a successful execve (O_CLOEXEC).
    ExecFailure failure{};
    ssize_t n;
    do
        n = ::read(reportR.get(), &failure, sizeof failure);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        errno = failure.err;
        throwErrno(std::string(failure.stage == 0 ? "chdir " + im.opts.cwd : "execve " + path));
    }
}

PtySession::~PtySession() = default;
PtySession::PtySession(PtySession&&) noexcept = default;
PtySession& PtySession::operator=(PtySession&&) noexcept = default;

void PtySession::type(std::string_view bytes) {
    Impl& im = *impl_;
    im.pending.append(bytes);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (true) {
        im.flushPending();
        if (im.pending.empty() || im.master.eof) break;
        if (Clock::now() >= deadline) throw std::runtime_error("type(): the program took no input for 5 s");
        im.pumpOnce(remainingMs(deadline));
    }
}

void PtySession::pump(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline && impl_->pumpOnce(remainingMs(deadline))) {
    }
}

bool PtySession::waitFor(const std::function<bool()>& cond, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (cond()) return true;
        if (Clock::now() >= deadline) return false;
        if (!impl_->pumpOnce(remainingMs(deadline))) return cond();
    }
}

bool PtySession::waitForText(int row, std::string_view text, int timeoutMs) {
    return waitFor([&] { return rowText(row).find(text) != std::string::npos; }, timeoutMs);
}

bool PtySession::waitForCursor(int row, int col, int timeoutMs) {
    return waitFor([&] { return cursor() == std::pair{row, col}; }, timeoutMs);
}

std::string PtySession::rowText(int row) const {
    std::string text;
    for (int col = 1; col <= impl_->opts.cols; ++col) {
        VTermScreenCell c = impl_->rawCell(row, col);
        if (c.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
        if (c.chars[0] == 0) {
            text += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            appendUtf8(text, c.chars[i]);
    }
    return text;
}

std::string PtySession::screenText() const {
    std::string text;
    for (int row = 1; row <= impl_->opts.rows; ++row) {
        std::string n = std::to_string(row);
        text += std::string(2 - std::min<size_t>(2, n.size()), ' ') + n + "|" + rowText(row) + "|\n";
    }
    return text;
}

CellInfo PtySession::cell(int row, int col) const {
    VTermScreenCell c = impl_->rawCell(row, col);
    CellInfo info;
    info.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    info.defaultFg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
    info.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    info.fg = pcColour(c.fg, info.defaultFg);
    info.bg = pcColour(c.bg, info.defaultBg);
    info.blink = c.attrs.blink;
    info.bold = c.attrs.bold;
    info.reverse = c.attrs.reverse;
    return info;
}

std::pair<int, int> PtySession::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt.get()), &pos);
    return {pos.row + 1, pos.col + 1};
}

bool PtySession::cursorVisible() const { return impl_->cursorVisible; }
int PtySession::bellCount() const { return impl_->bells; }

void PtySession::resize(int rows, int cols) {
    Impl& im = *impl_;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // The emulator first, so output drawn for the new size lands in it.
    vterm_set_size(im.vt.get(), rows, cols);
    im.opts.rows = rows;
    im.opts.cols = cols;
    if (!im.master.eof && ::ioctl(im.master.fd.get(), TIOCSWINSZ, &ws) != 0) throwErrno("TIOCSWINSZ");
}

void PtySession::stallOutput() {
    Impl& im = *impl_;
    // The slave as the child has it; a description of our own, so the
    // child's flags stay as they are.
    Fd slave(::open(("/proc/" + std::to_string(im.pid) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY));
    if (!slave) throwErrno("open of the child's terminal");
    const std::string zeros(4096, '\0');
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Full when no byte goes in for a while: the program may take a moment
    // to block behind the queue.
    int refusals = 0;
    while (refusals < 20) {
        if (Clock::now() > deadline) throw std::runtime_error("stallOutput: the terminal queue never filled");
        const ssize_t n = ::write(slave.get(), zeros.data(), zeros.size());
        if (n > 0) {
            refusals = 0;
        } else if (n < 0 && errno == EAGAIN) {
            ++refusals;
            ::poll(nullptr, 0, 5);
        } else if (n < 0 && errno != EINTR) {
            throwErrno("stallOutput");
        }
    }
}

// TCOOFF or TCOON on the program's side of the pty, through a description of
// our own so the child's flags stay as they are. It stays open until the
// release: an open one would keep the master from seeing the end of the
// program's output.
void PtySession::prepareHold() {
    Impl& im = *impl_;
    if (im.flowControl) return;
    im.flowControl =
        Fd(::open(("/proc/" + std::to_string(im.pid) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!im.flowControl) throwErrno("open of the child's terminal");
}

void PtySession::holdOutput() {
    prepareHold();
    if (::tcflow(impl_->flowControl.get(), TCOOFF) != 0) throwErrno("holdOutput");
}

void PtySession::releaseOutput() {
    Impl& im = *impl_;
    if (!im.flowControl) return;
    const int released = ::tcflow(im.flowControl.get(), TCOON);
    im.flowControl.reset();
    if (released != 0) throwErrno("releaseOutput");
}

void PtySession::typeUnread(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(impl_->master.fd.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            ::poll(nullptr, 0, 5);
        } else if (n < 0 && errno != EINTR) {
            throwErrno("typeUnread");
        }
    }
}

std::optional<int> PtySession::waitExitUnread(int timeoutMs) {
    Impl& im = *impl_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!im.status && Clock::now() < deadline) {
        if (im.pidfd) {
            pollfd p{im.pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, std::min(remainingMs(deadline), 50));
        } else {
            ::poll(nullptr, 0, 10);
        }
        im.tryReap();
    }
    return im.status;
}

long PtySession::cpuTicks() const {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(impl_->pid) + "/stat").c_str(), "r");
    if (!f) throwErrno("open of /proc/PID/stat");
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // Fields 14 and 15, counted after the command name in parentheses.
    const char* p = std::strrchr(buf, ')');
    if (!p) throw std::runtime_error("cpuTicks: unreadable stat");
    long fields[13] = {};
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &fields[0], &fields[1]) != 2)
        throw std::runtime_error("cpuTicks: unreadable stat");
    return fields[0] + fields[1];
}

long long PtySession::bytesReadBesideTheMainThread() const {
    const std::filesystem::path tasks = "/proc/" + std::to_string(impl_->pid) + "/task";
    long long total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        if (task.path().filename() == std::to_string(impl_->pid)) continue;
        std::FILE* f = std::fopen((task.path() / "io").c_str(), "r");
        if (!f && (errno == ENOENT || errno == ESRCH)) continue;  // a thread that has just ended
        if (!f) throwErrno("open of /proc/PID/task/TID/io");
        char line[256];
        long long value = 0;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "rchar: %lld", &value) == 1) total += value;
        }
        std::fclose(f);
    }
    if (ec) throw std::runtime_error("bytesReadBesideTheMainThread: " + ec.message());
    return total;
}

int PtySession::descriptorFlags(int fd) const {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(impl_->pid) + "/fdinfo/" + std::to_string(fd)).c_str(), "r");
    if (!f) return -1;
    char line[256];
    int flags = -1;
    while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::sscanf(line, "flags: %o", &value) == 1) flags = static_cast<int>(value);
    }
    std::fclose(f);
    return flags;
}

std::optional<int> PtySession::waitExit(int timeoutMs) {
    Impl& im = *impl_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Keep reading after the exit: the last frame may still be in the pty.
    while (!(im.status && im.master.eof && im.out.eof && im.err.eof) && Clock::now() < deadline)
        if (!im.pumpOnce(remainingMs(deadline))) break;
    return im.status;
}

std::optional<int> PtySession::exitStatus() const { return impl_->status; }
pid_t PtySession::pid() const { return impl_->pid; }
const std::string& PtySession::rawOutput() const { return impl_->master.data; }
const std::string& PtySession::capturedStdout() const { return impl_->out.data; }
const std::string& PtySession::capturedStderr() const { return impl_->err.data; }

struct termios PtySession::childTermios() const {
    // Linux answers TCGETS on a master with the slave's settings. Opening the
    // slave by name instead would hold it open and hide the EIO at exit.
    struct termios t {};
    if (!impl_->master.fd) throw std::runtime_error("childTermios: the pty is closed");
    if (::tcgetattr(impl_->master.fd.get(), &t) != 0) throwErrno("tcgetattr(master)");
    return t;
}

RunResult runToExit(std::vector<std::string> argv, PtySession::Options opts, int timeoutMs) {
    PtySession session(std::move(argv), std::move(opts));
    RunResult result;
    result.status = session.waitExit(timeoutMs);
    result.stdoutText = session.capturedStdout();
    result.stderrText = session.capturedStderr();
    result.terminalText = session.rawOutput();
    return result;
}

}  // namespace memokit::test
