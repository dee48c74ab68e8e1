/*
 * Gathers bytes in a growing buffer and empties it to a descriptor. size_ divides the buffer into
 * bytes waiting to be written and free room behind them. append() shows the order that a caller
 * filling the room in place also follows: room(), advance(), written().
 */
#include "program/output_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/failure.h"
#include "files/errno_codes.h"

namespace memokit {

OutputStream::OutputStream(int fd, const StopSignals& stops)
    : fd_(fd), stops_(stops), data_(FLUSH_AT + 4096) {}

void OutputStream::grow(std::size_t count) {
    // Doubling keeps repeated growth from copying too often; the other operand covers a single
    // request larger than that.
    const std::size_t capacity = std::max(2 * data_.size(), size_ + count);
    PageBuffer grown(capacity);
    std::memcpy(grown.data(), data_.data(), size_);
    data_ = std::move(grown);
}

void OutputStream::append(std::string_view bytes) {
    char* at = room(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    advance(at + bytes.size());
    written();
}

void OutputStream::flush() {
    std::size_t at = 0;
    while (at < size_) {
        const ssize_t put = ::write(fd_, data_.data() + at, size_ - at);
        if (put > 0) {
            at += static_cast<std::size_t>(put);
            // An interrupted write to a pipe returns what it wrote: the stop
            // must be seen here too, or the next write waits for ever.
            if (at < size_) stops_.check();
            continue;
        }
        if (put < 0 && errno == EINTR) {
            stops_.check();
            continue;
        }
        // The unwritten rest is dropped before the throw, so a later flush does not try the same
        // bytes again.
        size_ = 0;
        if (put < 0 && errno == EPIPE) throw SignalStop{SIGPIPE};
        // A write that returns 0 sets no errno, so its code is chosen directly.
        throw OutputFailure{put == 0 ? FAIL_DISK_FULL : failureCodeForErrno(errno, FileRequest::Write)};
    }
    size_ = 0;
}

}  // namespace memokit
