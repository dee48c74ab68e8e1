// Printer 0 as one job on the default print queue: the lp command is started
// at the first byte with a pipe on its standard input, and the job is handed
// over when the pipe is closed at the program's end. The job is plain text
// for the queue's text filter, so the one display code above 127 that the
// listing holds, 175, goes as its character '»' in UTF-8.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/file_descriptor.h"
#include "core/posix_io.h"
#include "printer/printer_device.h"

extern char** environ;

namespace memokit {

namespace {

constexpr unsigned char DOUBLE_ANGLE_QUOTE = 175;
constexpr std::string_view DOUBLE_ANGLE_QUOTE_UTF8 = "\xC2\xBB";

// What lp may say on its standard error before the rest is cut off.
constexpr std::size_t MAX_MESSAGE = 1024;

// Each set-up call is checked: lp started with a missing redirection would
// read the keyboard or write over the console screen.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ready;
    SpawnActions() : ready(posix_spawn_file_actions_init(&actions) == 0) {}
    ~SpawnActions() {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    bool ready;
    SpawnAttributes() : ready(posix_spawnattr_init(&attributes) == 0) {}
    ~SpawnAttributes() {
        if (ready) posix_spawnattr_destroy(&attributes);
    }
};

// lp's messages as one line: blanks trimmed, line breaks as "; ".
std::string oneLine(const std::string& text) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        const auto first = part.find_first_not_of(" \t\r");
        const auto last = part.find_last_not_of(" \t\r");
        if (first != std::string::npos) {
            if (!line.empty()) line += "; ";
            line += part.substr(first, last - first + 1);
        }
        start = end + 1;
    }
    return line;
}

class SpoolPrinter : public PrinterDevice {
public:
    explicit SpoolPrinter(std::string title) : title_(std::move(title)) {}
    ~SpoolPrinter() override { finish(); }

    PrinterSendResult send(std::string_view bytes) override {
        if (cancelled_.load()) return {0, FAIL_PRINTER_TIMEOUT};
        if (!pipe_.isOpen() && !startJob()) return {0, FAIL_PRINTER_TIMEOUT};
        std::string text;
        text.reserve(bytes.size());
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) == DOUBLE_ANGLE_QUOTE) {
                text += DOUBLE_ANGLE_QUOTE_UTF8;
            } else {
                text += c;
            }
        }
        // An lp that reads nothing is waited for in slices (F1 acts
        // meanwhile; the program may end from within the wait), and after
        // the time-out it is a printer that cannot be reached. Only a stop
        // signal interrupts a write.
        waiting_ = true;
        const PrinterWrite written = writeToPrinter(pipe_.get(), text, hook_);
        waiting_ = false;
        if (written.done == text.size()) return {bytes.size(), 0};
        if (written.timedOut) {
            abandoned_ = true;  // no job from a queue that took nothing
            return {bytesCovered(bytes, written.done), FAIL_PRINTER_TIMEOUT};
        }
        return {bytesCovered(bytes, written.done), printerFailureForWriteErrno(written.error)};
    }

    void setWaitHook(PrinterWaitHook hook) override { hook_ = std::move(hook); }

    // lp is killed before it sees the end of its input, so that the part of
    // the listing it holds is never queued.
    void cancel() noexcept override {
        cancelled_.store(true);
        const pid_t child = running_.load();
        if (child > 0) (void)::kill(child, SIGKILL);
    }

    bool finish() noexcept override {
        if (child_ < 0) return true;
        // Ended within a wait (F1), after a time-out or by a stop signal:
        // the job is dropped.
        if (waiting_ || abandoned_ || cancelled_.load()) {
            (void)::kill(child_, SIGKILL);
            abandoned_ = true;
        }
        pipe_.reset();
        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(child_, &status, 0);
        } while (waited < 0 && errno == EINTR);
        child_ = -1;
        running_.store(-1);
        if (abandoned_) {
            messages_.reset();
            return true;  // nothing was handed over, and nothing to tell
        }
        const bool accepted = waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!accepted) {
            try {
                message_ = readMessages();
                if (!message_.empty() && message_.rfind("lp", 0) != 0) message_ = "lp: " + message_;
            } catch (const std::bad_alloc&) {
                // The refusal stands without its words.
            }
        }
        messages_.reset();
        return accepted;
    }

    std::string failureMessage() const override { return message_; }

private:
    // How many of the bytes went out whole when `textBytes` of their text did.
    static std::size_t bytesCovered(std::string_view bytes, std::size_t textBytes) {
        std::size_t count = 0;
        std::size_t used = 0;
        for (char c : bytes) {
            used += static_cast<unsigned char>(c) == DOUBLE_ANGLE_QUOTE ? DOUBLE_ANGLE_QUOTE_UTF8.size() : 1;
            if (used > textBytes) break;
            ++count;
        }
        return count;
    }

    // What lp wrote on its standard error, as one line.
    std::string readMessages() const {
        if (!messages_.isOpen()) return {};
        std::string text(MAX_MESSAGE, '\0');
        const IoResult got = readFully(messages_.get(), text.data(), text.size(), 0);
        text.resize(got.done);
        return oneLine(text);
    }

    // lp gets the pipe as its input, /dev/null for its output and a memory
    // file for its messages, none of which may land on the console screen;
    // the messages are read back when it refuses the job. It runs in its own
    // process group with default signals, so no key meant for the program
    // reaches it. Any set-up that fails: no job, the printer is unreachable.
    bool startJob() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        FileDescriptor readEnd(ends[0]);
        FileDescriptor writeEnd(ends[1]);
        FileDescriptor messages(::memfd_create("lp-messages", MFD_CLOEXEC));
        if (!messages.isOpen()) return false;

        SpawnActions files;
        if (!files.ready || posix_spawn_file_actions_adddup2(&files.actions, readEnd.get(), STDIN_FILENO) != 0 ||
            posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
            posix_spawn_file_actions_adddup2(&files.actions, messages.get(), STDERR_FILENO) != 0) {
            return false;
        }

        SpawnAttributes attributes;
        sigset_t defaults;
        sigset_t noMask;
        if (!attributes.ready || sigemptyset(&defaults) != 0 || sigaddset(&defaults, SIGPIPE) != 0 ||
            sigaddset(&defaults, SIGXFSZ) != 0 || sigaddset(&defaults, SIGINT) != 0 || sigemptyset(&noMask) != 0 ||
            posix_spawnattr_setsigdefault(&attributes.attributes, &defaults) != 0 ||
            posix_spawnattr_setsigmask(&attributes.attributes, &noMask) != 0 ||
            posix_spawnattr_setpgroup(&attributes.attributes, 0) != 0 ||
            posix_spawnattr_setflags(&attributes.attributes,
                                     POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP) != 0) {
            return false;
        }

        // Without a title the queue would list the job as "(stdin)".
        char program[] = "lp";
        char titleOption[] = "-t";
        std::vector<char*> arguments{program};
        if (!title_.empty()) {
            arguments.push_back(titleOption);
            arguments.push_back(title_.data());
        }
        arguments.push_back(nullptr);
        pid_t child = -1;
        if (const int error =
                posix_spawnp(&child, program, &files.actions, &attributes.attributes, arguments.data(), environ)) {
            if (error == ENOENT) {
                message_ = "there is no lp command on this machine: install cups-client, or set " +
                           std::string(PRINTER_VARIABLE) + " to a file or device";
            }
            return false;
        }
        child_ = child;
        running_.store(child);
        // A cancel that came while lp was being started.
        if (cancelled_.load()) (void)::kill(child, SIGKILL);
        // The waits are writeToPrinter's, in slices.
        const int flags = ::fcntl(writeEnd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(writeEnd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
            abandoned_ = true;
            return false;
        }
        pipe_ = std::move(writeEnd);
        messages_ = std::move(messages);
        return true;
    }

    std::string title_;
    FileDescriptor pipe_;
    FileDescriptor messages_;  // lp's standard error
    std::string message_;      // what it said when it refused the job, or why there was none
    pid_t child_ = -1;
    std::atomic<pid_t> running_{-1};  // child_, for cancel() from another thread
    PrinterWaitHook hook_;
    bool waiting_ = false;    // within a hand-over's wait
    bool abandoned_ = false;  // the job is dropped, not handed over
    std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<PrinterDevice> makeSpoolPrinter(std::string title) {
    return std::make_unique<SpoolPrinter>(std::move(title));
}

}  // namespace memokit
