// Standard output of the command-line mode: the listing is gathered in a
// buffer and written in large requests. A write blocked on a full pipe comes
// back when a stop signal arrives; a reader that went away (a pager that
// quit, "| head") ends the program as SIGPIPE would.
#pragma once

#include <string>
#include <string_view>

#include "program/stop_signals.h"

namespace memokit {

// A write to standard output failed: the whole run stops with the code.
struct OutputFailure {
    int code;
};

class OutputStream {
public:
    static constexpr std::size_t FLUSH_AT = 256 * 1024;

    OutputStream(int fd, const StopSignals& stops) : fd_(fd), stops_(stops) { buffer_.reserve(FLUSH_AT + 4096); }
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Where the next bytes go; the caller appends and then calls written().
    std::string& buffer() { return buffer_; }
    void append(std::string_view bytes) {
        buffer_.append(bytes);
        written();
    }
    void written() {
        if (buffer_.size() >= FLUSH_AT) flush();
    }

    // Everything out. A failed write throws OutputFailure with the write's
    // failure code (a full disk 61); a reader gone throws SignalStop{SIGPIPE};
    // a stop signal throws its SignalStop.
    void flush();

private:
    int fd_;
    const StopSignals& stops_;
    std::string buffer_;
};

}  // namespace memokit
