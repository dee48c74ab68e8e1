#include "program/output_stream.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/failure.h"
#include "files/errno_codes.h"

namespace memokit {

void OutputStream::flush() {
    std::size_t at = 0;
    while (at < buffer_.size()) {
        const ssize_t put = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
        if (put > 0) {
            at += static_cast<std::size_t>(put);
            // An interrupted write to a pipe returns what it wrote: the stop
            // must be seen here too, or the next write waits for ever.
            if (at < buffer_.size()) stops_.check();
            continue;
        }
        if (put < 0 && errno == EINTR) {
            stops_.check();
            continue;
        }
        buffer_.clear();
        if (put < 0 && errno == EPIPE) throw SignalStop{SIGPIPE};
        throw OutputFailure{put == 0 ? FAIL_DISK_FULL : failureCodeForErrno(errno, FileRequest::Write)};
    }
    buffer_.clear();
}

}  // namespace memokit
