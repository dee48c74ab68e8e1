// Printer 0: where the printer stream's bytes go, and how a fault there
// becomes a failure code. The device is not opened before the first byte.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "printer/printer_wait.h"

namespace memokit {

// How far a hand-over got: `sent` bytes are printed; failureCode is that of
// the first byte that was not (27, 57 or 24), or 0 when all went out.
struct PrinterSendResult {
    std::size_t sent = 0;
    int failureCode = 0;
};

class PrinterDevice {
public:
    virtual ~PrinterDevice() = default;
    // Hands the bytes over in order and stops at the first one that fails.
    virtual PrinterSendResult send(std::string_view bytes) = 0;
    // Ends the run's output; true when it was accepted or nothing was sent.
    virtual bool finish() noexcept { return true; }
    // The name a print queue lists the job under; set before the first byte.
    virtual void setJobTitle(std::string title) { (void)title; }
    // After a finish that failed: what the receiving side said, if anything;
    // after a printer that could not be reached: why, when that is known.
    virtual std::string failureMessage() const { return {}; }
    // Called while a hand-over waits for a printer that takes nothing; it
    // may end the program (F1).
    virtual void setWaitHook(PrinterWaitHook hook) { (void)hook; }
    // A stop signal ends the run: nothing more is handed over, and a print
    // job under way is dropped, not queued half done. Safe from another
    // thread; finish() afterwards only tidies up.
    virtual void cancel() noexcept {}
    // A file the printer must not be (the memo file being read: the listing
    // would be appended to it); set before the first byte. A printer path
    // that leads to it cannot be reached (24), and failureMessage says why.
    virtual void keepOff(std::string path) { (void)path; }
};

// The printer status byte: out of paper, input/output error, time-out.
inline constexpr unsigned PRINTER_STATUS_TIME_OUT = 1;
inline constexpr unsigned PRINTER_STATUS_IO_ERROR = 8;
inline constexpr unsigned PRINTER_STATUS_OUT_OF_PAPER = 32;

// Tested in this order: out of paper 27, error 57, time-out 24; else 0.
int printerFailureForStatus(unsigned status);
// A parallel port's status register (LPGETSTATUS) as a printer status:
// paper-out stays, the active-low error line becomes the error bit, and a
// printer that is not selected (off-line) counts as a time-out.
unsigned printerStatusFromPort(int portStatus);
// A failed write: no space left 27; a reader or device that went away 24;
// anything else 57. A printer that cannot be opened at all gives 24.
int printerFailureForWriteErrno(int error);

// The environment variable that names a file, FIFO or device for printer 0.
inline constexpr const char* PRINTER_VARIABLE = "MEMOKIT_PRINTER";

// The bytes go to `path` as they are: a regular file is appended to, a FIFO
// or character device written; a parallel port is watched through its status.
// A name that does not exist is created (mode 0666 less the umask) in its
// existing directory, as a shell redirection would; never under /dev, where
// a missing name is a device that is not there.
std::unique_ptr<PrinterDevice> makePathPrinter(std::string path);
// One job on the default print queue through the lp command, under the
// title when one is given.
std::unique_ptr<PrinterDevice> makeSpoolPrinter(std::string title = {});
// MEMOKIT_PRINTER's path when it names one, else the print queue; the choice
// is made at the first byte.
std::unique_ptr<PrinterDevice> makeSystemPrinter();

}  // namespace memokit
