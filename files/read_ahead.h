// A file's consecutive stretches read on a thread of its own, a few ahead
// of the one in use, so that the kernel's copy of the next stretch runs
// beside the work on the one before (the way cat's time is all copying).
// For a pass that only shows what it reads: as a buffered reader does, it
// may show bytes read a moment before they are shown.
//
// Each read is the one the caller would have made (the same offset and
// bytes; a short read at the file's end, or a failure, ends the reading and
// is told as that read would tell it). Where the caller asks for another
// stretch than the next one read, or no thread can be started, nothing more
// is read ahead and the caller reads for itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/page_buffer.h"
#include "core/posix_io.h"
#include "files/open_file.h"

namespace memokit {

class ReadAhead {
public:
    static constexpr int SLOTS = 8;

    // Stretches of `stretch` bytes of `file` (which must outlive this) from
    // `from` on, none past `end`.
    ReadAhead(const OpenFile& file, int64_t from, int64_t end, std::size_t stretch);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    struct Stretch {
        char* data;
        IoResult read;  // as a read of the `count` bytes asked for would have ended
    };
    // The next stretch, waiting for it, when it starts at `offset` and
    // `count` bytes do not go past what was read for it; it stays until the
    // next call. Otherwise nothing, and nothing more is read ahead.
    std::optional<Stretch> take(int64_t offset, std::size_t count);

private:
    struct Slot {
        PageBuffer bytes;
        int64_t offset = 0;
        std::size_t asked = 0;
        IoResult read;
    };
    void run(const std::stop_token& stop);
    void stop();

    const OpenFile& file_;
    int64_t from_;
    int64_t end_;
    std::size_t stretch_;
    std::vector<Slot> slots_;
    int64_t next_ = 0;                    // the caller's next stretch
    bool off_ = false;                    // the caller reads for itself from now on
    // Twice the count of stretches read, plus one once no more come.
    std::atomic<int64_t> read_{0};
    std::atomic<int64_t> held_{0};  // the stretches before it are free again
    // The thread waits for held_ to reach it (half the slots free): only
    // then is it woken, as each wake costs more than a read.
    std::atomic<int64_t> resumeAt_{INT64_MAX};
    std::optional<std::jthread> thread_;  // last: it starts when the rest is there
};

}  // namespace memokit
