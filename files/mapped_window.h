// A stretch of a regular file mapped into memory, a few MiB at a time, so
// that a pass over a large file reads or changes its pages in place
// without the kernel's copy, while the resident size stays flat (mapped
// pages count in it).
//
// A mapped page can fail where a read or a write would have returned an
// error: the file cut short by another process (the page lies past its
// end), or a page the file system cannot provide on a write (a full disk
// over a hole, a copy-on-write file system out of room). The kernel says
// so with SIGBUS. While a window exists, a handler for it is set up: a
// fault inside a window replaces the faulting page with a page of zeros
// (so the access completes: reads give zeros, stores go nowhere), and the
// lowest faulting offset is recorded for the window's owner, who asks
// faultedAt() after its accesses and turns it into the failure its read
// or write path gives. A fault outside every window goes on to the action
// that was there before (the default one kills the program, as without
// windows). The previous action is back when the last window goes.
//
// Holes: on tmpfs (shared memory) reading a hole through a window gives
// it pages of its own, as writing would (a 64 MiB sparse file read through
// a shared mapping took 64 MiB); elsewhere (ext4) a hole reads as zeros
// and takes nothing. A reader of possibly sparse files maps only their
// data (SEEK_DATA, SEEK_HOLE) or reads holes otherwise.
//
// Under AddressSanitizer, whose own SIGBUS handler (handle_sigbus=1, the
// default) is then the previous action and reports faults outside windows,
// the handler is set up only with allow_user_segv_handler=1 (the default);
// with 0 the sanitizer keeps SIGBUS and a window's fault ends the program
// with its report.
//
// Windows belong to the thread that uses them; the handler only reads the
// table of live windows and records faults, so a window must not be made,
// moved or dropped while another thread may touch it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace memokit {

class MappedWindow {
public:
    enum class Access { Read, ReadWrite };
    // The bytes mapped at a time.
    static constexpr std::size_t SIZE = std::size_t{4} << 20;

    // No mapping yet; `fd` stays its owner's. ReadWrite needs a descriptor
    // open for reading and writing.
    MappedWindow(int fd, Access access) : fd_(fd), access_(access) {}
    ~MappedWindow() { unmap(); }
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Maps a stretch that holds [offset, offset + count) (count at most
    // SIZE less a page), unless the present one does and has not faulted;
    // a stretch mapped again starts without faults. False, with errno, where the
    // file cannot be mapped (a descriptor without the access, a file system
    // without mappings, no room in the table of windows); the window then
    // maps nothing.
    bool cover(int64_t offset, std::size_t count);
    bool covers(int64_t offset, std::size_t count) const {
        return base_ != nullptr && offset >= start_ && offset + static_cast<int64_t>(count) <= start_ + length_;
    }
    // The byte at `offset`, which a cover() took in.
    char* at(int64_t offset) const { return base_ + (offset - start_); }

    // The start of the lowest page that faulted since the stretch was
    // mapped, -1 for none. After a fault the stretch holds zeros there:
    // cover() again before trusting it.
    int64_t faultedAt() const;
    // Drops the mapping (and the handler with the last window).
    void unmap();

    // Stores `count` bytes at `offset` (inside the stretch) in file order,
    // page by page, stopping at the first page that faults: what reached
    // the file is a prefix of the bytes. False after a fault.
    bool store(int64_t offset, const char* data, std::size_t count);

private:
    int fd_;
    Access access_;
    char* base_ = nullptr;
    int64_t start_ = 0;
    int64_t length_ = 0;
    int slot_ = -1;  // this window's entry in the handler's table
};

}  // namespace memokit
