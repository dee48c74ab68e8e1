// Standard output of the command-line mode: the listing is gathered in a
// buffer and written in large requests. A write blocked on a full pipe comes
// back when a stop signal arrives; a reader that went away (a pager that
// quit, "| head") ends the program as SIGPIPE would.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/page_buffer.h"
#include "program/stop_signals.h"

namespace memokit {

// A write to standard output failed: the whole run stops with the code.
struct OutputFailure {
    int code;
};

class OutputStream {
public:
    static constexpr std::size_t FLUSH_AT = 256 * 1024;

    OutputStream(int fd, const StopSignals& stops);
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Bytes gathered and not yet written.
    std::size_t size() const { return size_; }
    // Forgets the gathered bytes from `size` on.
    void truncate(std::size_t size) {
        if (size < size_) size_ = size;
    }

    // Room for `count` more bytes at the end, written in place (no copy, no
    // clearing): the caller fills some of it and calls advance() with the
    // end of what it wrote.
    char* room(std::size_t count) {
        if (data_.size() - size_ < count) grow(count);
        return data_.data() + size_;
    }
    void advance(char* end) { size_ = static_cast<std::size_t>(end - data_.data()); }

    void append(std::string_view bytes);
    void written() {
        if (size_ >= FLUSH_AT) flush();
    }

    // Everything out. A failed write throws OutputFailure with the write's
    // failure code (a full disk 61); a reader gone throws SignalStop{SIGPIPE};
    // a stop signal throws its SignalStop.
    void flush();

private:
    void grow(std::size_t count);

    int fd_;
    const StopSignals& stops_;
    PageBuffer data_;  // written out from a page boundary
    std::size_t size_ = 0;
};

}  // namespace memokit
