/*
 * Wraps the read and write system calls so that results come back as a byte count plus an errno
 * value. A non-negative offset selects the positioned calls, which leave the file pointer alone.
 * The full read loops over single reads, while the full write has its own loop with the same
 * interrupt rule.
 */
#include "core/posix_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace memokit {

IoResult readOnce(int fd, char* buffer, std::size_t count, int64_t offset, OnInterrupt onInterrupt) {
    while (true) {
        const ssize_t got = offset >= 0 ? ::pread(fd, buffer, count, offset) : ::read(fd, buffer, count);
        if (got >= 0) return {static_cast<std::size_t>(got), 0};
        if (errno != EINTR || onInterrupt == OnInterrupt::GiveUp) return {0, errno};
    }
}

IoResult readFully(int fd, char* buffer, std::size_t count, int64_t offset, OnInterrupt onInterrupt) {
    IoResult total;
    while (total.done < count) {
        // The offset moves on with the bytes already read; -1 keeps each part at the file pointer.
        const int64_t at = offset >= 0 ? offset + static_cast<int64_t>(total.done) : -1;
        const IoResult part = readOnce(fd, buffer + total.done, count - total.done, at, onInterrupt);
        total.done += part.done;
        if (part.error != 0) {
            total.error = part.error;
            break;
        }
        // Zero bytes without an error is the end of the file; without this break the loop would
        // never finish.
        if (part.done == 0) break;
    }
    return total;
}

IoResult writeFully(int fd, const char* data, std::size_t count, int64_t offset, OnInterrupt onInterrupt) {
    IoResult total;
    while (total.done < count) {
        const char* from = data + total.done;
        const std::size_t left = count - total.done;
        const ssize_t put =
            offset >= 0 ? ::pwrite(fd, from, left, offset + static_cast<int64_t>(total.done)) : ::write(fd, from, left);
        if (put > 0) {
            total.done += static_cast<std::size_t>(put);
        } else if (put == 0) {
            break;
        } else if (errno != EINTR || onInterrupt == OnInterrupt::GiveUp) {
            total.error = errno;
            break;
        }
    }
    return total;
}

bool adviseSequentialReading(int fd) { return ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL) == 0; }

}  // namespace memokit
