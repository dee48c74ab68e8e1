// End-to-end test harness: runs a program in a pseudo-terminal and reads its
// screen through libvterm, the way a user's terminal would show it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace memokit::test {

// One screen cell. fg/bg are PC text-palette numbers 0-15 (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 bright),
// converted back from the terminal's ANSI order; -1 when the cell has the
// terminal's default colour, -2 for a colour outside the 16 (256-colour index
// or RGB), which our programs never send.
struct CellInfo {
    char32_t ch = U' ';  // ' ' for an erased or never-written cell
    int fg = -1;
    int bg = -1;
    bool blink = false;
    bool bold = false;
    bool reverse = false;
    bool defaultFg = true;
    bool defaultBg = true;
};

class PtySession {
public:
    struct Options {
        int rows = 25;
        int cols = 80;
        std::string cwd;                   // empty: the test's working directory
        std::vector<std::string> env;      // extra KEY=VALUE, override the defaults
        bool stdinIsTty = true;            // false: stdin is /dev/null
        bool stdoutIsTty = true;           // false: stdout is a pipe, see capturedStdout()
        bool captureStderr = false;        // true: stderr is a pipe, see capturedStderr()
        bool nonBlockingTerminal = false;  // O_NONBLOCK on the terminal's description, as another program may leave it
    };

    // argv[0] is the program (searched in PATH when it has no '/'). The child
    // gets a fresh session with the pty as controlling terminal, default signal
    // dispositions, TERM=xterm-256color, LC_ALL=C.UTF-8, no COLUMNS/LINES.
    // Throws std::runtime_error when the program cannot be started.
    PtySession(std::vector<std::string> argv, Options opts);
    explicit PtySession(std::vector<std::string> argv);
    ~PtySession();  // SIGKILLs and reaps a child still running, closes the master
    PtySession(PtySession&&) noexcept;
    PtySession& operator=(PtySession&&) noexcept;
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Writes keys to the master, reading output meanwhile so neither side can
    // block the other. Throws if the child accepts nothing for 5 s.
    void type(std::string_view bytes);
    // Processes output for ms milliseconds (or until no more can come).
    void pump(int ms);
    // Processes output until cond() holds; false on timeout, or at once when the
    // program can produce no more output and cond() is still false.
    bool waitFor(const std::function<bool()>& cond, int timeoutMs = 5000);
    bool waitForText(int row, std::string_view text, int timeoutMs = 5000);
    bool waitForCursor(int row, int col, int timeoutMs = 5000);

    // Rows and columns are 1-based. rowText has exactly cols cells (UTF-8).
    std::string rowText(int row) const;
    std::string screenText() const;  // all rows, numbered, for failure messages
    CellInfo cell(int row, int col) const;
    std::pair<int, int> cursor() const;
    bool cursorVisible() const;
    int bellCount() const;

    // Changes the terminal size (TIOCSWINSZ: the child gets SIGWINCH).
    void resize(int rows, int cols);

    // A terminal that has stopped reading: the output queue is filled, and
    // as long as nothing reads the master (pump, waitFor, type, waitExit do)
    // the program's next write to the terminal cannot complete.
    void stallOutput();
    // A terminal whose output is stopped, as by a Ctrl-S (TCOOFF on the
    // program's side of the pty): from now on the program's next write to
    // the terminal cannot complete, whatever room the queue has, until
    // releaseOutput(). Takes effect at once, unlike stallOutput().
    void holdOutput();
    void releaseOutput();
    // Opens the terminal for holdOutput ahead, which is then one call. Needs
    // a releaseOutput() before the program's end can be seen.
    void prepareHold();
    // Writes keys to the master without reading anything.
    void typeUnread(std::string_view bytes);
    // Waits for the child's exit without reading the terminal: the stall stays.
    std::optional<int> waitExitUnread(int timeoutMs);
    // The child's CPU time so far, user and system, in clock ticks.
    long cpuTicks() const;
    // Bytes read so far by the child's threads other than its first (their
    // rchar in /proc). Where a thread of its own reads the keyboard, keys
    // typed have been read once this has grown by their length.
    long long bytesReadBesideTheMainThread() const;
    // The open-file flags of the child's descriptor (from /proc), -1 if unknown.
    int descriptorFlags(int fd) const;

    // Waits for the child to exit and for the pty and pipes to be drained to
    // end of file. WEXITSTATUS, or 128 + signal; nullopt if it has not exited.
    std::optional<int> waitExit(int timeoutMs = 10000);
    std::optional<int> exitStatus() const;  // without waiting
    pid_t pid() const;

    const std::string& rawOutput() const;  // every byte written to the pty
    const std::string& capturedStdout() const;
    const std::string& capturedStderr() const;
    // The terminal settings as the child left them (read through the master,
    // so this works after the child has exited).
    struct termios childTermios() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs a program to completion, typically with stdin or stdout not a
// terminal (the other side still a pty), and collects what it wrote.
struct RunResult {
    std::optional<int> status;  // nullopt: still running after the timeout (killed)
    std::string stdoutText;     // when stdout was a pipe
    std::string stderrText;     // when stderr was captured
    std::string terminalText;   // raw bytes written to the pty
};
RunResult runToExit(std::vector<std::string> argv, PtySession::Options opts, int timeoutMs = 10000);

}  // namespace memokit::test
