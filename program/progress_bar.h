// The progress bar of the command-line modes on standard error: shown only
// when that is a terminal and the work has run for half a second, redrawn at
// most ten times a second, erased at the end.
#pragma once

#include <cstdint>
#include <string>

namespace memokit {

class ProgressBar {
public:
    static constexpr std::int64_t SHOW_AFTER_NS = 500'000'000;
    static constexpr std::int64_t REDRAW_EVERY_NS = 100'000'000;

    // `total` bytes of work; `label` leads the line (a file name).
    ProgressBar(int fd, std::int64_t total, std::string label);
    ~ProgressBar() { erase(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` bytes of the total are done. Cheap enough for every block: a
    // coarse clock read when nothing is due.
    void update(std::int64_t done) {
        if (enabled_) tick(done);
    }
    // Takes the bar off the terminal; a later update may show it again.
    void erase();

    // The line for a state of the work, fitted to `width` columns:
    // "LABEL  42% [#####     ] 12.3 MiB/s 0:07 left".
    static std::string formatLine(const std::string& label, std::int64_t done, std::int64_t total,
                                  double elapsedSeconds, int width);

private:
    void tick(std::int64_t done);
    void write(const std::string& bytes);

    int fd_;
    bool enabled_;
    std::int64_t total_;
    std::string label_;
    std::int64_t startNs_;
    std::int64_t lastDrawNs_ = 0;
    bool shown_ = false;
};

}  // namespace memokit
