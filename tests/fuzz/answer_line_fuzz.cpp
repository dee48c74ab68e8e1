// The answer line: terminal bytes go through the key decoder (in reads of
// fuzzed sizes, with the wait for a sequence's rest expiring when the bytes
// run out) into readAnswerLine on a screen model, one line after the other.
// Only printable characters reach an answer: each line holds codes 32 to
// 126 only, at most 255 of them, exactly what its keys typed and did not
// erase; the screen shows "? " and the line where the question stood, every
// other cell blank, no beep, and the cursor at the start of the next row.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "terminal/answer_line.h"
#include "terminal/console_screen.h"
#include "terminal/key_decoder.h"

namespace {

using memokit::ConsoleScreen;
using memokit::Key;
using memokit::KeyKind;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "answer line property broken: %s\n", what);
    std::abort();
}

// The keys a terminal's bytes make; Enter once the bytes are used up.
class DecodedKeys : public memokit::KeySource {
public:
    DecodedKeys(FuzzedDataProvider& in, int eraseChar) : in_(in), decoder_(eraseChar) {}

    Key readKey() override {
        while (queue_.empty()) {
            if (in_.remaining_bytes() == 0) {
                for (const Key& key : decoder_.expire())
                    queue_.push_back(key);
                if (queue_.empty()) queue_.push_back(Key{KeyKind::Enter});
                break;
            }
            const auto piece = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(1, 16));
            for (const Key& key : decoder_.feed(piece.data(), piece.size()))
                queue_.push_back(key);
        }
        const Key key = queue_.front();
        queue_.pop_front();
        taken.push_back(key);
        return key;
    }
    bool done() const { return in_.remaining_bytes() == 0 && queue_.empty() && !decoder_.pending(); }

    std::vector<Key> taken;  // the keys the current line read

private:
    FuzzedDataProvider& in_;
    memokit::KeyDecoder decoder_;
    std::deque<Key> queue_;
};

// The line the keys make, kept apart from readAnswerLine's own editing.
std::string editedLine(const std::vector<Key>& keys) {
    std::string line;
    for (const Key& key : keys) {
        if (key.kind == KeyKind::Character && line.size() < memokit::ANSWER_LINE_LIMIT) line += key.ch;
        if ((key.kind == KeyKind::Backspace || key.kind == KeyKind::Left) && !line.empty()) line.pop_back();
        if (key.kind == KeyKind::Escape) line.clear();
    }
    return line;
}

void checkScreen(const ConsoleScreen& screen, int row, int col, const std::string& line, std::uint8_t attribute) {
    const std::string shown = "? " + line;
    const int start = (row - 1) * ConsoleScreen::COLS + (col - 1);
    for (int r = 1; r <= ConsoleScreen::SCROLL_ROWS; ++r) {
        for (int c = 1; c <= ConsoleScreen::COLS; ++c) {
            const int at = (r - 1) * ConsoleScreen::COLS + (c - 1) - start;
            const bool inLine = at >= 0 && at < static_cast<int>(shown.size());
            const memokit::Cell cell = screen.cell(r, c);
            if (cell.ch != (inLine ? static_cast<std::uint8_t>(shown[at]) : ' ')) fail("the screen differs from the line");
            if (cell.attribute != attribute) fail("a cell in another colour");
        }
    }
    const int next = start + static_cast<int>(shown.size());
    if (screen.cursorRow() != next / ConsoleScreen::COLS + 2 || screen.cursorCol() != 1) {
        fail("the cursor is not at the start of the row after the line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int eraseChar = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 0x1a) : -1;
    DecodedKeys keys(in, eraseChar);
    for (int lines = 0; lines < 64 && !keys.done(); ++lines) {
        // A question at a fuzzed place in rows 1-23, so the line never scrolls.
        ConsoleScreen screen;
        const std::uint8_t attribute = in.ConsumeIntegral<std::uint8_t>();
        screen.setAttribute(attribute);
        screen.clearScreen();
        const int row = in.ConsumeIntegralInRange(1, 19);
        const int col = in.ConsumeIntegralInRange(1, ConsoleScreen::COLS);
        screen.moveCursor(row, col);
        screen.takeQueuedBeeps();

        keys.taken.clear();
        const std::string line = memokit::readAnswerLine(screen, keys);
        if (line.size() > memokit::ANSWER_LINE_LIMIT) fail("a line longer than 255");
        for (char c : line) {
            if (c < 0x20 || c > 0x7e) fail("a byte outside 32-126 in the line");
        }
        if (keys.taken.empty() || keys.taken.back().kind != KeyKind::Enter) fail("the line did not end at Enter");
        for (std::size_t i = 0; i + 1 < keys.taken.size(); ++i) {
            if (keys.taken[i].kind == KeyKind::Enter) fail("the line read past Enter");
        }
        if (line != editedLine(keys.taken)) fail("the line differs from what its keys typed");
        if (screen.takeQueuedBeeps() != 0) fail("typing queued a beep");
        if (screen.textCursorVisible()) fail("the text cursor stayed visible");
        checkScreen(screen, row, col, line, attribute);
    }
    return 0;
}
