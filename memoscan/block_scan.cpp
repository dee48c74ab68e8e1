#include "memoscan/block_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "memoscan/block_pass.h"
#include "memoscan/scan_locations.h"
#include "program/dialogue_steps.h"
#include "program/program_run.h"

namespace memokit::memoscan {

namespace {

constexpr std::uint64_t EVERY_BLOCK = std::numeric_limits<std::uint64_t>::max();
// A block fills nine rows (header, 6 + 1 rows of text, an empty row): three
// of them cover the 24 rows of the scrolling area.
constexpr std::size_t BLOCKS_ON_SCREEN = 3;

// Shows each block as its header, its 512 characters and an empty line,
// and prints it on request. Without printing, a block goes into the screen
// model only when a frame is due (or at the end, or at a failure), and of
// the blocks since the last frame only the last three, which cover the
// whole scrolling area: the others would scroll off unseen. That holds
// while every block starts at column 1 of row 24 on a freshly blanked row,
// as the dialogue leaves it; otherwise every block is drawn at once.
class ScreenSink final : public BlockSink {
public:
    ScreenSink(MemoProgram& p, bool print) : p_(p), con_(p.console), print_(print) {
        current_.reserve(BlockPass::RUN_BYTES / BLOCK_SIZE);
        kept_.reserve(2 * BLOCKS_ON_SCREEN);
    }

    void block(const ScannedBlock& b, BlockPass& pass) override {
        if (current_.empty() && kept_.empty()) defer_ = !print_ && steadyScroll();
        // A block drawn at once has its cleansing in the file first: were
        // that write to fail, the block must not be on the screen.
        if (!defer_) pass.flushWrites();
        p_.step(LOC_SHOW_HEADER);
        if (!defer_) {
            con_.writeText("======>");
            con_.writeNumber(b.number);
        }
        p_.step(LOC_SHOW_LINE);
        if (!defer_) {
            con_.writeText(b.display());
            con_.writeText("\r");
        }
        p_.step(LOC_SHOW_GAP);
        if (defer_) {
            current_.push_back(b);
        } else {
            con_.writeText("\r");
        }
        frameIfDue(pass);
        p_.step(LOC_PRINT_TEST);
        if (print_) printBlock(b);  // its cleansing is written: a printer write can wait
        p_.step(LOC_NEXT_BLOCK);
    }

    void runDone() override {
        // The last blocks not yet drawn outlive the run's buffer as copies;
        // earlier ones would scroll off unseen.
        const std::size_t fromCurrent = std::min(current_.size(), BLOCKS_ON_SCREEN);
        const std::size_t fromKept = std::min(kept_.size(), BLOCKS_ON_SCREEN - fromCurrent);
        kept_.erase(kept_.begin(), kept_.end() - static_cast<std::ptrdiff_t>(fromKept));
        for (std::size_t i = current_.size() - fromCurrent; i < current_.size(); ++i) {
            const ScannedBlock& b = current_[i];
            Kept& k = kept_.emplace_back();
            k.sequence = b.sequence;
            k.number = b.number;
            const std::string_view shown = b.display();
            std::copy(shown.begin(), shown.end(), k.display.begin());
        }
        current_.clear();
    }

    void stopBefore(std::uint64_t sequence) override { drawBefore(sequence); }

    // The blocks not yet drawn, at the end of the pass.
    void finish() { drawBefore(EVERY_BLOCK); }

private:
    struct Kept {
        std::uint64_t sequence = 0;
        float number = 0;
        std::array<char, BLOCK_SIZE> display{};
    };

    bool steadyScroll() const {
        const ConsoleScreen& screen = con_.screen();
        if (screen.cursorRow() != ConsoleScreen::SCROLL_ROWS || screen.cursorCol() != 1) return false;
        const Cell* row = screen.rowCells(ConsoleScreen::SCROLL_ROWS);
        for (int c = 0; c < ConsoleScreen::COLS; ++c) {
            if (!(row[c] == Cell{' ', screen.attribute()})) return false;
        }
        return true;
    }

    // The block's lines as the showing steps write them; its two ends of
    // line as the character 13, which ends a line without the frame that
    // writeEndOfLine may draw: no frame must show a half-drawn batch.
    void draw(float number, std::string_view display) {
        con_.writeText("======>");
        con_.writeNumber(number);
        con_.writeText(display);
        con_.writeText("\r");
        con_.writeText("\r");
    }

    // Draws the blocks not yet drawn whose sequence lies below `limit` (the
    // last three of them); later ones are forgotten.
    void drawBefore(std::uint64_t limit) {
        std::size_t waiting = 0;
        for (const Kept& k : kept_)
            waiting += k.sequence < limit;
        for (const ScannedBlock& b : current_)
            waiting += b.sequence < limit;
        std::size_t skip = waiting > BLOCKS_ON_SCREEN ? waiting - BLOCKS_ON_SCREEN : 0;
        for (const Kept& k : kept_) {
            if (k.sequence >= limit) continue;
            if (skip > 0) {
                --skip;
            } else {
                draw(k.number, std::string_view(k.display.data(), k.display.size()));
            }
        }
        for (const ScannedBlock& b : current_) {
            if (b.sequence >= limit) continue;
            if (skip > 0) {
                --skip;
            } else {
                draw(b.number, b.display());
            }
        }
        kept_.clear();
        current_.clear();
    }

    // The first block is drawn at once, later ones by the console's frame clock.
    void frameIfDue(BlockPass& pass) {
        const bool due = con_.frameDue();
        if (framed_ && !due) return;
        framed_ = true;
        pass.flushWrites();  // the terminal can wait
        drawBefore(EVERY_BLOCK);
        con_.flush();
    }

    void printBlock(const ScannedBlock& b) {
        p_.step(LOC_PRINT_HEADER);
        p_.printer.printString("======>");
        p_.printer.printNumber(b.number);
        p_.step(LOC_PRINT_LINE);
        p_.printer.printString(b.display());
        p_.printer.printEndOfLine();
        p_.step(LOC_PRINT_GAP);
        p_.printer.printEndOfLine();
    }

    MemoProgram& p_;
    Console& con_;
    bool print_;
    bool defer_ = false;
    std::vector<Kept> kept_;             // from earlier runs, not yet drawn
    std::vector<ScannedBlock> current_;  // of this run, not yet drawn
    bool framed_ = false;
};

// F1 during the pass writes the cleansing of the blocks passed so far
// before it acts; after the pass it is the plain closing sequence again.
class AbortFlushesWrites {
public:
    AbortFlushesWrites(MemoProgram& p, BlockPass& pass) : p_(p) {
        p_.console.trap().setAction([this, &pass] {
            pass.flushWrites();
            closingSequence(p_);
        });
    }
    ~AbortFlushesWrites() {
        p_.console.trap().setAction([&p = p_] { closingSequence(p); });
    }
    AbortFlushesWrites(const AbortFlushesWrites&) = delete;
    AbortFlushesWrites& operator=(const AbortFlushesWrites&) = delete;

private:
    MemoProgram& p_;
};

}  // namespace

void scanBlocks(MemoProgram& p, const ScanRequest& request) {
    DialogueSteps steps(p, DialogueSteps::Frames::ByTheEngine);
    ScreenSink sink(p, request.print);
    BlockPass pass(p.channels.file(MEMO_CHANNEL), steps, sink);
    const AbortFlushesWrites abort(p, pass);
    pass.run(request.startBlock, request.finishBlock, request.erase);
    sink.finish();
}

}  // namespace memokit::memoscan
