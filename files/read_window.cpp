#include "files/read_window.h"

#include <algorithm>
#include <cstring>

#include "core/failure.h"

namespace memokit {

std::size_t ReadWindow::copyOut(int64_t offset, char* out, std::size_t count) const {
    const auto available = static_cast<std::size_t>(start_ + length_ - offset);
    const std::size_t n = std::min(count, available);
    std::memcpy(out, bytes_.get() + (offset - start_), n);
    return n;
}

void ReadWindow::fill(const OpenFile& file, int64_t offset) {
    length_ = 0;
    // No memory: std::bad_alloc, which the program run reports as code 7.
    if (!bytes_) bytes_.reset(new char[SIZE]);
    start_ = offset - offset % SIZE;
    IoResult read = file.readAt(start_, bytes_.get(), SIZE);
    // A fault elsewhere in the stretch must not fail a read that the file
    // can serve: keep what came before it, or read from the byte asked for.
    if (read.error != 0 && static_cast<int64_t>(read.done) <= offset - start_) {
        start_ = offset;
        read = file.readAt(start_, bytes_.get(), SIZE);
        if (read.error != 0 && read.done == 0) throw FailureStop{OpenFile::readFailureCode(read.error), file.path()};
    }
    length_ = static_cast<int64_t>(read.done);
}

void ReadWindow::written(int64_t offset, const char* data, std::size_t count) {
    const int64_t from = std::max(offset, start_);
    const int64_t to = std::min(offset + static_cast<int64_t>(count), start_ + length_);
    if (from < to) std::memcpy(bytes_.get() + (from - start_), data + (from - offset), to - from);
}

void ReadWindow::replaced(int64_t offset, int64_t count) {
    if (offset < start_ + length_ && offset + count > start_) length_ = 0;
}

}  // namespace memokit
