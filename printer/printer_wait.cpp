/*
 * Alternates write attempts with short polls until the bytes are out, then returns how far it got
 * and why it stopped, for callers to turn into failure codes.
 */
#include "printer/printer_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace memokit {

PrinterWrite writeToPrinter(int fd, std::string_view bytes, const PrinterWaitHook& hook) {
    PrinterWrite result;
    auto lastProgress = std::chrono::steady_clock::now();
    while (result.done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + result.done, bytes.size() - result.done);
        if (put > 0) {
            result.done += static_cast<std::size_t>(put);
            // Progress restarts the time-out, so a reader that takes one byte every 9 seconds is
            // not given up.
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (put < 0 && errno != EAGAIN) {
            // Only a stop signal interrupts a write here: it ends the wait.
            result.error = errno;
            return result;
        }
        if (put == 0) {
            result.error = 0;  // nothing taken without a reason: the medium is full
            return result;
        }
        if (std::chrono::steady_clock::now() - lastProgress >= PRINTER_TIME_OUT) {
            result.timedOut = true;
            return result;
        }
        // Room, an elapsed slice or a hang-up all lead back to the write, whose result tells them
        // apart.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(PRINTER_WAIT_SLICE.count())) < 0 && errno == EINTR) {
            result.error = EINTR;
            return result;
        }
        // A throw from here leaves SpoolPrinter's waiting_ set, which makes its finish() drop the
        // job.
        if (hook) hook();
    }
    return result;
}

}  // namespace memokit
