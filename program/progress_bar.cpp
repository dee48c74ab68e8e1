/*
 * Draws a one-line progress display and redraws it in place as the work advances. tick() decides
 * by the clock whether a drawing is due, formatLine() fits the text to the terminal's present
 * width, and write() sends it out. shown_ records that a line is on the screen, so erase() writes
 * nothing when there is none.
 */
#include "program/progress_bar.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/shell_quoting.h"

namespace memokit {

namespace {
// A monotonic clock is not moved by setting the date, and the coarse one is cheap enough to read
// at every tick.
std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

int terminalWidth(int fd) {
    winsize ws{};
    // A terminal that does not know its size may report 0 columns, which is treated like a failed
    // request.
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

std::string formatRate(double bytesPerSecond) {
    const char* units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    int unit = 0;
    // The division stops at the last unit: 1536 gives "1.5 KiB/s", but 5 TiB a second stays
    // "5120.0 GiB/s".
    while (bytesPerSecond >= 1024 && unit < 3) {
        bytesPerSecond /= 1024;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", bytesPerSecond, units[unit]);
    return buf;
}

std::string formatDuration(double seconds) {
    // Rounds to the nearest second, with negative input taken as 0: 59.6 shows as 1:00 and 3725 as
    // 1:02:05.
    const auto s = static_cast<long long>(std::max(0.0, seconds) + 0.5);
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    }
    return buf;
}
}  // namespace

ProgressBar::ProgressBar(int fd, std::int64_t total, std::string label)
    : fd_(fd), enabled_(isatty(fd) == 1), total_(total), label_(shellEscaped(label)), startNs_(nowNs()) {}

std::string ProgressBar::formatLine(const std::string& label, std::int64_t done, std::int64_t total,
                                    double elapsedSeconds, int width) {
    // A total of 0 counts as finished, which also avoids the division; a count past the total is
    // held at 100%.
    const double fraction =
        total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 1.0;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    const double rate = elapsedSeconds > 0 ? static_cast<double>(done) / elapsedSeconds : 0;
    std::string tail(1, ' ');
    tail.append(formatRate(rate));
    if (rate > 0 && done < total) {
        tail.push_back(' ');
        tail.append(formatDuration(static_cast<double>(total - done) / rate));
        tail.append(" left");
    }

    // The label yields first, then the bar; the numbers always stay.
    const int fixed = static_cast<int>(std::string_view(percent).size() + tail.size()) + 3;  // " [" "]"
    // Room for the label and the bar; the bar shrinks to 10 before the label is cut.
    const int room = width - 1 - fixed - 1;
    const int labelLength = static_cast<int>(label.size());
    const int barWidth = room < 10 ? std::max(room, 0) : std::clamp(room - labelLength, 10, 30);
    const int labelRoom = room - barWidth;
    std::string shownLabel = label;
    if (labelRoom < static_cast<int>(shownLabel.size())) {
        // The end of a long path is the part that tells files apart.
        std::string cut;
        // With 3 columns or fewer there would be nothing but dots, so the label is dropped
        // altogether.
        if (labelRoom > 3) {
            cut.assign("...");
            cut.append(label, label.size() - static_cast<std::size_t>(labelRoom - 3), std::string::npos);
        }
        shownLabel = std::move(cut);
    }
    std::string line = shownLabel.empty() ? std::string() : shownLabel + " ";
    line += percent;
    if (barWidth >= 5) {
        const int filled = static_cast<int>(fraction * barWidth);
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(barWidth - filled), ' ') + "]";
    }
    line += tail;
    // On a terminal too narrow even for the numbers, the line is cut to stay short of the last
    // column.
    if (static_cast<int>(line.size()) >= width) line.resize(static_cast<std::size_t>(std::max(width - 1, 0)));
    return line;
}

void ProgressBar::tick(std::int64_t done) {
    const std::int64_t now = nowNs();
    // Short work shows no bar at all, and frequent calls cost little more than a clock reading
    // between drawings.
    if (now - startNs_ < SHOW_AFTER_NS || now - lastDrawNs_ < REDRAW_EVERY_NS) return;
    lastDrawNs_ = now;
    const double elapsed = static_cast<double>(now - startNs_) / 1e9;
    // CR, the line, then erase to the line's end: the bar never wraps.
    std::string bytes(1, '\r');
    bytes.append(formatLine(label_, done, total_, elapsed, terminalWidth(fd_)));
    bytes.append("\x1b[K");
    write(bytes);
    shown_ = true;
}

void ProgressBar::erase() {
    if (!shown_) return;
    shown_ = false;
    write("\r\x1b[K");
}

void ProgressBar::write(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            return;  // only a stop interrupts: this drawing is dropped
        } else {
            enabled_ = false;  // a terminal that takes no more gets no more bars
            return;
        }
    }
}

}  // namespace memokit
