// Handing bytes to a printer that may take them slowly or not at all (a FIFO
// nobody reads, an lp that reads nothing): the writes wait in slices, so that
// the program's abort key acts while they wait, and a printer that takes no
// byte for PRINTER_TIME_OUT cannot be reached.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace memokit {

inline constexpr std::chrono::seconds PRINTER_TIME_OUT{10};
inline constexpr std::chrono::milliseconds PRINTER_WAIT_SLICE{100};

// Called between the slices of a wait; it may end the program (an F1 that
// fires throws its way out).
using PrinterWaitHook = std::function<void()>;

struct PrinterWrite {
    std::size_t done = 0;
    int error = 0;          // errno of a failed write; EINTR when a signal ended the wait
    bool timedOut = false;  // no byte taken for the time-out
};

// All of `bytes` to the non-blocking descriptor `fd`.
PrinterWrite writeToPrinter(int fd, std::string_view bytes, const PrinterWaitHook& hook);

}  // namespace memokit
