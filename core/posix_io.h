// Reads and writes that retry an interrupted call and report how far they
// got, so that every caller can tell a short write from a failed one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace memokit {

// `done` bytes went through; `error` is the errno that stopped the rest,
// or 0 when nothing failed (all went through, or a read met the end).
struct IoResult {
    std::size_t done = 0;
    int error = 0;
};

// What a request does when a signal handler interrupts it: go on, or give
// up with EINTR (a stop was asked for, and a pipe may wait for ever).
enum class OnInterrupt { Retry, GiveUp };

// At `offset`, or at the file pointer when offset is negative.
// readOnce makes a single request (a pipe gives what it has);
// readFully repeats until `count` bytes or the end of the file.
IoResult readOnce(int fd, char* buffer, std::size_t count, int64_t offset,
                  OnInterrupt onInterrupt = OnInterrupt::Retry);
IoResult readFully(int fd, char* buffer, std::size_t count, int64_t offset,
                   OnInterrupt onInterrupt = OnInterrupt::Retry);

// Repeats until all bytes are written or a request fails; a request that
// writes nothing without an errno stops it with error 0 and done < count.
IoResult writeFully(int fd, const char* data, std::size_t count, int64_t offset,
                    OnInterrupt onInterrupt = OnInterrupt::Retry);

// The file will be read from start to end in order: the kernel may read
// further ahead. Only a hint: it changes no result, and where it is
// refused (a pipe, a device) nothing is lost; returns whether it was taken.
bool adviseSequentialReading(int fd);

}  // namespace memokit
