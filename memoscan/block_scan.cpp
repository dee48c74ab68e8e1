#include "memoscan/block_scan.h"

#include <string>
#include <string_view>

#include "core/failure.h"
#include "files/memo_file.h"
#include "memoscan/scan_locations.h"

namespace memokit::memoscan {

namespace {
constexpr int LAST_INDEX = BLOCK_SIZE - 1;

void appendDisplayed(std::string& line, std::string_view bytes) {
    const std::size_t at = line.size();
    line.resize(at + bytes.size());
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto* out = reinterpret_cast<std::uint8_t*>(line.data() + at);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = mapDisplayByte(in[i]);
}

// Behind the block's first end-of-memo byte (at `index` of a block that
// starts at `blockStart`): a second 26, then zeros to the block's end.
void cleanseRestOfBlock(StepSink& steps, BinaryChannel& memo, std::int64_t blockStart, int index) {
    steps.step(LOC_FILL_COUNT);
    const int fillCount = (LAST_INDEX - 1) - index;
    steps.step(LOC_FILL_TEXT);
    std::string marks(1, static_cast<char>(END_OF_MEMO));
    marks.append(static_cast<std::size_t>(fillCount), '\0');
    steps.step(LOC_REMEMBER_POSITION);
    const std::int64_t remembered = blockStart + index + 1;  // the byte after the end byte
    memo.setPosition(static_cast<double>(remembered));
    // The second end-of-memo byte and the fill go out as one request.
    steps.step(LOC_WRITE_END_MARK);
    memo.writeBytes(marks);
    steps.step(LOC_SEEK_BEHIND_MARK);
    memo.setPosition(static_cast<double>(blockStart + BLOCK_SIZE));
}

void printBlock(MemoProgram& p, float block, const std::string& displayLine) {
    p.step(LOC_PRINT_HEADER);
    p.printer.printString("======>");
    p.printer.printNumber(block);
    p.step(LOC_PRINT_LINE);
    p.printer.printString(displayLine);
    p.printer.printEndOfLine();
    p.step(LOC_PRINT_GAP);
    p.printer.printEndOfLine();
}
}  // namespace

void scanBlocks(MemoProgram& p, const ScanRequest& request) {
    Console& con = p.console;
    const bool eraseAsked = request.erase;
    const bool printAsked = request.print;
    const float limit = request.finishBlock;
    std::string displayLine;
    displayLine.reserve(BLOCK_SIZE);

    for (float block = request.startBlock;; block += 1) {
        p.step(LOC_BLOCK_TEST);
        if (block > limit) break;
        p.step(LOC_SUSPEND_TRAP);
        con.trap().suspend();
        p.step(LOC_SEEK_BLOCK);
        BinaryChannel& memo = p.channels.channel(MEMO_CHANNEL);
        memo.setPosition(static_cast<double>(block * BLOCK_SIZE));
        const std::int64_t blockStart = memo.getPosition();
        // The header block is never written: its first bytes hold the
        // number of the next free block.
        const bool erase = eraseAsked && blockStart >= BLOCK_SIZE;

        // The block's bytes in one request; the result is that of reading
        // them one at a time, since the trap cannot fire while suspended.
        p.step(LOC_READ_BYTE);
        const std::string bytes = memo.readBytes(BLOCK_SIZE);
        p.step(LOC_ERASE_TEST);
        const int end = findEndOfMemo(bytes);
        displayLine.clear();
        // At the last index there is no room behind the end byte: nothing to write.
        if (erase && end >= 0 && end < LAST_INDEX) {
            cleanseRestOfBlock(p, memo, blockStart, end);
            p.step(LOC_APPEND_CHAR);
            appendDisplayed(displayLine, std::string_view(bytes).substr(0, static_cast<std::size_t>(end)));
            displayLine.push_back(static_cast<char>(END_OF_MEMO_MARK));               // the end byte read
            displayLine.push_back(static_cast<char>(END_OF_MEMO_MARK));               // the end byte written
            displayLine.append(static_cast<std::size_t>(LAST_INDEX - 1 - end), ' ');  // the zeros
        } else {
            p.step(LOC_MAP_BYTE);
            if (bytes.size() < BLOCK_SIZE) runTimeFailure(FAIL_ILLEGAL_ARGUMENT);  // no byte to show
            p.step(LOC_APPEND_CHAR);
            appendDisplayed(displayLine, bytes);
        }

        p.step(LOC_SWITCH_ON_TRAP);
        con.trap().switchOn();
        p.step(LOC_SHOW_HEADER);
        con.writeText("======>");
        con.writeNumber(block);
        p.step(LOC_SHOW_LINE);
        con.writeText(displayLine);
        con.writeEndOfLine();
        p.step(LOC_SHOW_GAP);
        con.writeEndOfLine();
        p.step(LOC_PRINT_TEST);
        if (printAsked) printBlock(p, block, displayLine);
        p.step(LOC_NEXT_BLOCK);
    }
}

}  // namespace memokit::memoscan
