// A copy of one aligned 64 KiB stretch of a regular file, so that a
// channel's small reads (a byte or a block at a time) cost few system
// calls. It hears of every change made through the OpenFiles it watches and
// keeps the copy equal to the file; a change of length drops it. Channels
// on the same file share one window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "files/open_file.h"

namespace memokit {

class ReadWindow final : public FileChanges {
public:
    static constexpr int64_t SIZE = 64 * 1024;

    bool covers(int64_t offset) const { return offset >= start_ && offset < start_ + length_; }
    // Copies up to `count` bytes from a covered offset on; returns how many.
    std::size_t copyOut(int64_t offset, char* out, std::size_t count) const;

    // Reads the aligned stretch that holds `offset` from the file; a file
    // that ends inside it leaves the rest uncovered. Stops the program with
    // the read's failure code.
    void fill(const OpenFile& file, int64_t offset);

    void written(int64_t offset, const char* data, std::size_t count) override;
    // Bytes changed by other means are forgotten.
    void replaced(int64_t offset, int64_t count) override;
    void resized() override { length_ = 0; }

private:
    std::unique_ptr<char[]> bytes_;
    int64_t start_ = 0;
    int64_t length_ = 0;
};

}  // namespace memokit
