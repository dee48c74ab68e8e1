// Printer 0 as one job on the default print queue: the lp command is started
// at the first byte with a pipe on its standard input, and the job is handed
// over when the pipe is closed at the program's end. The job is plain text
// for the queue's text filter, so the one display code above 127 that the
// listing holds, 175, goes as its character '»' in UTF-8.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

class SpoolPrinter : public PrinterDevice {
public:
    explicit SpoolPrinter(std::string title) : title_(std::move(title)) {}
    ~SpoolPrinter() override { finish(); }

    PrinterSendResult send(std::string_view bytes) override {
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
        const IoResult written = writeFully(pipe_.get(), text.data(), text.size(), -1);
        if (written.done == text.size()) return {bytes.size(), 0};
        return {bytesCovered(bytes, written.done), printerFailureForWriteErrno(written.error)};
    }

    bool finish() noexcept override {
        if (child_ < 0) return true;
        pipe_.reset();
        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(child_, &status, 0);
        } while (waited < 0 && errno == EINTR);
        child_ = -1;
        return waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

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

    // lp gets the pipe as its input and /dev/null for its messages, which
    // must not land on the console screen. It runs in its own process group
    // with default signals, so no key meant for the program reaches it.
    bool startJob() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        FileDescriptor readEnd(ends[0]);
        FileDescriptor writeEnd(ends[1]);

        SpawnActions files;
        posix_spawn_file_actions_adddup2(&files.actions, readEnd.get(), STDIN_FILENO);
        posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&files.actions, STDOUT_FILENO, STDERR_FILENO);

        SpawnAttributes attributes;
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        sigaddset(&defaults, SIGINT);
        sigset_t noMask;
        sigemptyset(&noMask);
        posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes.attributes, &noMask);
        posix_spawnattr_setpgroup(&attributes.attributes, 0);
        posix_spawnattr_setflags(&attributes.attributes,
                                 POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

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
        if (posix_spawnp(&child, program, &files.actions, &attributes.attributes, arguments.data(), environ) != 0) {
            return false;
        }
        child_ = child;
        pipe_ = std::move(writeEnd);
        return true;
    }

    std::string title_;
    FileDescriptor pipe_;
    pid_t child_ = -1;
};

}  // namespace

std::unique_ptr<PrinterDevice> makeSpoolPrinter(std::string title) {
    return std::make_unique<SpoolPrinter>(std::move(title));
}

}  // namespace memokit
