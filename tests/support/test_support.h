// What the unit and end-to-end tests share: the failure code an action stops
// with, and an owner for a descriptor a test opened.
#pragma once

#include <unistd.h>

#include <utility>

#include "core/failure.h"

namespace memokit::test {

// The failure code `action` stops with, or 0 when it runs to its end.
template <class Action>
int failureCodeOf(Action&& action) {
    try {
        action();
    } catch (const FailureStop& stop) {
        return stop.code;
    }
    return 0;
}

// Closes a descriptor the test opened, at the latest when the test ends.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        // No EINTR retry: on Linux the descriptor is gone even when close fails.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace memokit::test
