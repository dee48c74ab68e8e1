// A buffer that starts on a page boundary, for the bytes the kernel copies
// from the page cache or to a file: from an unaligned start its copy spans
// two cache lines with every store, a quarter or more slower (a 2 GiB file
// read into a buffer 16 bytes off a page: 122-260 ms, on a page: 95-102 ms).
// Made once and kept: a large aligned allocation is mapped afresh each time,
// and its pages fault in again (one made per 1 MiB copy request cost
// memoshift more than a second of 2 GiB).
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace memokit {

class PageBuffer {
public:
    static constexpr std::size_t ALIGNMENT = 4096;

    PageBuffer() = default;
    // `size` bytes, not set (as new char[] leaves them). No memory: std::bad_alloc.
    explicit PageBuffer(std::size_t size)
        : data_(static_cast<char*>(::operator new(size, std::align_val_t{ALIGNMENT}))), size_(size) {}
    ~PageBuffer() { release(); }
    PageBuffer(PageBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept {
        if (data_ != nullptr) ::operator delete(data_, std::align_val_t{ALIGNMENT});
        data_ = nullptr;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace memokit
