#include "printer/printer_device.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/failure.h"
#include "core/file_descriptor.h"
#include "core/posix_io.h"

namespace memokit {

namespace {

// How long a parallel printer may take no byte before it counts as timed out.
constexpr std::chrono::seconds PORT_TIME_OUT{30};
constexpr std::chrono::milliseconds PORT_POLL_INTERVAL{20};

// A missing name may become a new file unless its directory is /dev or
// below it: there it stands for a device that is not attached. A directory
// that does not exist gives nothing to create in.
bool mayCreate(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* resolved = ::realpath(directory.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const std::string real(resolved);
    std::free(resolved);
    return real != "/dev" && real.rfind("/dev/", 0) != 0;
}

class PathPrinter : public PrinterDevice {
public:
    explicit PathPrinter(std::string path) : path_(std::move(path)) {}

    std::string failureMessage() const override { return message_; }

    PrinterSendResult send(std::string_view bytes) override {
        if (!fd_.isOpen() && !openPrinter()) return {0, FAIL_PRINTER_TIMEOUT};
        if (isPort_) return sendToPort(bytes);
        // A reader that takes nothing (a FIFO nobody reads) is waited for in
        // slices: F1 acts meanwhile, and after the time-out it is a printer
        // that cannot be reached. A stop signal ends the wait.
        const PrinterWrite written = writeToPrinter(fd_.get(), bytes, hook_);
        if (written.done == bytes.size()) return {written.done, 0};
        if (written.timedOut) return {written.done, FAIL_PRINTER_TIMEOUT};
        // A write that takes nothing without a reason: the medium is full.
        const int code = written.error == 0 ? FAIL_OUT_OF_PAPER : printerFailureForWriteErrno(written.error);
        return {written.done, code};
    }

    void setWaitHook(PrinterWaitHook hook) override { hook_ = std::move(hook); }
    void keepOff(std::string path) override { keptOff_ = std::move(path); }

private:
    // Non-blocking, so that a FIFO without a reader fails (ENXIO) instead
    // of waiting, and a parallel port opens without the driver's checks.
    bool openPrinter() {
        constexpr int FLAGS = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::open(path_.c_str(), FLAGS);
        // O_EXCL: a dangling link is not followed to create what it names
        // (perhaps a device node); a file made meanwhile is opened as it is.
        if (fd < 0 && errno == ENOENT && mayCreate(path_)) {
            fd = ::open(path_.c_str(), FLAGS | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST) fd = ::open(path_.c_str(), FLAGS);
        }
        if (fd < 0) {
            message_ = std::string(PRINTER_VARIABLE) + "=" + path_ + " cannot be opened: " + std::strerror(errno);
            return false;
        }
        FileDescriptor opened(fd);
        struct stat info {};
        struct stat kept {};
        if (!keptOff_.empty() && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            ::stat(keptOff_.c_str(), &kept) == 0 && info.st_dev == kept.st_dev && info.st_ino == kept.st_ino) {
            message_ = std::string(PRINTER_VARIABLE) + "=" + path_ +
                       " is the memo file being read: the listing would be written into it";
            return false;
        }
        fd_ = std::move(opened);
        int status = 0;
        isPort_ = ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && ::ioctl(fd, LPGETSTATUS, &status) == 0;
        // The descriptor stays non-blocking: a slow reader is waited for in
        // slices (writeToPrinter), a port through its status.
        return true;
    }

    int portFailure() const {
        int status = 0;
        if (::ioctl(fd_.get(), LPGETSTATUS, &status) != 0) return 0;
        return printerFailureForStatus(printerStatusFromPort(status));
    }

    // The port is asked for its status before every request; a printer
    // that takes nothing for PORT_TIME_OUT has timed out.
    PrinterSendResult sendToPort(std::string_view bytes) {
        std::size_t done = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        while (done < bytes.size()) {
            if (const int failure = portFailure()) return {done, failure};
            const ssize_t put = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
            if (put > 0) {
                done += static_cast<std::size_t>(put);
                lastProgress = std::chrono::steady_clock::now();
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno != EAGAIN) {
                const int error = errno;
                const int failure = portFailure();
                return {done, failure != 0 ? failure : printerFailureForWriteErrno(error)};
            }
            if (std::chrono::steady_clock::now() - lastProgress > PORT_TIME_OUT) {
                return {done, FAIL_PRINTER_TIMEOUT};
            }
            std::this_thread::sleep_for(PORT_POLL_INTERVAL);
        }
        return {done, 0};
    }

    std::string path_;
    FileDescriptor fd_;
    bool isPort_ = false;
    std::string message_;  // why the path could not be opened
    PrinterWaitHook hook_;
    std::string keptOff_;
};

class SystemPrinter : public PrinterDevice {
public:
    PrinterSendResult send(std::string_view bytes) override {
        if (!chosen_) {
            const char* path = std::getenv(PRINTER_VARIABLE);
            std::unique_ptr<PrinterDevice> device =
                (path != nullptr && *path != '\0') ? makePathPrinter(path) : makeSpoolPrinter(title_);
            device->setWaitHook(hook_);
            device->keepOff(keptOff_);
            chosen_ = std::move(device);
            active_.store(chosen_.get());
        }
        return chosen_->send(bytes);
    }
    bool finish() noexcept override { return chosen_ ? chosen_->finish() : true; }
    void setJobTitle(std::string title) override { title_ = std::move(title); }
    void keepOff(std::string path) override { keptOff_ = std::move(path); }
    std::string failureMessage() const override { return chosen_ ? chosen_->failureMessage() : std::string(); }
    void setWaitHook(PrinterWaitHook hook) override {
        hook_ = std::move(hook);
        if (chosen_) chosen_->setWaitHook(hook_);
    }
    // From another thread: the device is chosen on the program's thread,
    // and once chosen it stays.
    void cancel() noexcept override {
        if (PrinterDevice* device = active_.load()) device->cancel();
    }

private:
    std::unique_ptr<PrinterDevice> chosen_;
    std::atomic<PrinterDevice*> active_{nullptr};
    std::string title_;
    PrinterWaitHook hook_;
    std::string keptOff_;
};

}  // namespace

int printerFailureForStatus(unsigned status) {
    if (status & PRINTER_STATUS_OUT_OF_PAPER) return FAIL_OUT_OF_PAPER;
    if (status & PRINTER_STATUS_IO_ERROR) return FAIL_DEVICE_IO;
    if (status & PRINTER_STATUS_TIME_OUT) return FAIL_PRINTER_TIMEOUT;
    return 0;
}

unsigned printerStatusFromPort(int portStatus) {
    unsigned status = 0;
    if (portStatus & LP_POUTPA) status |= PRINTER_STATUS_OUT_OF_PAPER;
    if (!(portStatus & LP_PERRORP)) status |= PRINTER_STATUS_IO_ERROR;
    if (!(portStatus & LP_PSELECD)) status |= PRINTER_STATUS_TIME_OUT;
    return status;
}

int printerFailureForWriteErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return FAIL_OUT_OF_PAPER;
        case EPIPE:
        case ENXIO:
        case ENODEV: return FAIL_PRINTER_TIMEOUT;
        default: return FAIL_DEVICE_IO;
    }
}

std::unique_ptr<PrinterDevice> makePathPrinter(std::string path) {
    return std::make_unique<PathPrinter>(std::move(path));
}

std::unique_ptr<PrinterDevice> makeSystemPrinter() { return std::make_unique<SystemPrinter>(); }

}  // namespace memokit
