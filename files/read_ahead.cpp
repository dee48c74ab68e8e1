/*
 * One background thread fills a ring of slots and the caller takes them in the same order. No lock
 * guards the slots: read_ tells the caller which are filled, held_ tells the thread which may be
 * overwritten. A take() that finds no next stretch or another offset joins the thread, and later
 * calls return nothing.
 */
#include "files/read_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace memokit {

ReadAhead::ReadAhead(const OpenFile& file, int64_t from, int64_t end, std::size_t stretch)
    : file_(file), from_(from), end_(end), stretch_(stretch) {
    try {
        slots_.resize(SLOTS);
        for (Slot& slot : slots_)
            slot.bytes = PageBuffer(stretch);
        thread_.emplace([this](const std::stop_token& stop) { run(stop); });
    } catch (const std::bad_alloc&) {
        off_ = true;
    } catch (const std::system_error&) {
        off_ = true;  // no thread to spare: the caller reads for itself
    }
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
    off_ = true;
    if (!thread_) return;
    thread_->request_stop();
    // Ends any wait for a slot; the stop request goes first so that a thread woken there finds it
    // set.
    held_.store(INT64_MAX);
    held_.notify_one();  // a thread that waits for a slot
    thread_.reset();  // joined
}

void ReadAhead::run(const std::stop_token& stop) {
    int64_t offset = from_;
    int64_t n = 0;
    for (; !stop.stop_requested() && offset < end_; ++n) {
        // Its slot is free once the caller holds a later stretch; with all
        // taken, it waits until half of them are free.
        if (n >= held_.load() + SLOTS) {
            const int64_t resume = n - SLOTS / 2;
            // Stored before held_ is read again, while take() stores held_ before it reads this,
            // so no wake is lost. At n = 8 the thread waits until held_ is 4.
            resumeAt_.store(resume);
            for (int64_t held = held_.load(); held < resume; held = held_.load()) {
                held_.wait(held);
                if (stop.stop_requested()) return;
            }
            resumeAt_.store(INT64_MAX);
        }
        Slot& slot = slots_[static_cast<std::size_t>(n % SLOTS)];
        slot.offset = offset;
        slot.asked = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(stretch_), end_ - offset));
        slot.read = file_.readAt(offset, slot.bytes.data(), slot.asked);
        const bool ends = slot.read.done < slot.asked;
        // Three stretches read, the last one short, give 7: stretch 2 is still handed out (7 / 2 =
        // 3), stretch 3 is refused.
        read_.store(2 * (n + 1) + (ends ? 1 : 0));
        read_.notify_one();
        if (ends) return;
        offset += static_cast<int64_t>(slot.asked);
    }
    read_.store(2 * n + 1);
    read_.notify_one();
}

std::optional<ReadAhead::Stretch> ReadAhead::take(int64_t offset, std::size_t count) {
    if (off_) return std::nullopt;
    const int64_t n = next_;
    // The one taken before is free again.
    held_.store(n);
    if (n >= resumeAt_.load()) held_.notify_one();
    for (int64_t state = read_.load(); state / 2 <= n; state = read_.load()) {
        if (state % 2 == 1) {
            stop();
            return std::nullopt;
        }
        read_.wait(state);
    }
    Slot& slot = slots_[static_cast<std::size_t>(n % SLOTS)];
    if (slot.offset != offset || count > slot.asked) {
        stop();
        return std::nullopt;
    }
    ++next_;
    IoResult read = slot.read;
    // A failure behind the bytes asked for stays hidden: with 3000 done, asking for 2000 gives a
    // full read without error.
    if (read.done >= count) read = {count, 0};
    return Stretch{slot.bytes.data(), read};
}

}  // namespace memokit
