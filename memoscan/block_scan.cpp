#include "memoscan/block_scan.h"

#include <cmath>
#include <string>

#include "console/failure.h"
#include "memo/memo_file.h"
#include "memoscan/scan_locations.h"

namespace memokit::memoscan {

namespace {
constexpr int MEMO_CHANNEL = 1;
constexpr int LAST_INDEX = BLOCK_SIZE - 1;

struct BlockPass {
    std::string displayLine;
    bool erase = false;  // this pass may write into the file
};

// Behind the block's first end-of-memo byte: a second 26, then zeros to the
// block's end. Returns the characters shown for the written 26.
void cleanseRestOfBlock(MemoProgram& p, BinaryChannel& memo, int index, BlockPass& pass) {
    Console& con = p.console;
    con.step(LOC_FILL_COUNT);
    const int fillCount = (LAST_INDEX - 1) - index;
    con.step(LOC_FILL_TEXT);
    std::string marks(1, static_cast<char>(END_OF_MEMO));
    marks.append(static_cast<std::size_t>(fillCount), '\0');
    con.step(LOC_REMEMBER_POSITION);
    const std::int64_t remembered = memo.getPosition();
    // The second end-of-memo byte and the fill go out as one request.
    con.step(LOC_WRITE_END_MARK);
    memo.writeBytes(marks);
    con.step(LOC_SEEK_BEHIND_MARK);
    memo.setPosition(static_cast<double>(remembered + 1));
    pass.displayLine.push_back(static_cast<char>(END_OF_MEMO_MARK));
}

void printBlock(MemoProgram& p, float block, const std::string& displayLine) {
    Console& con = p.console;
    con.step(LOC_PRINT_HEADER);
    p.printer.printString("======>");
    p.printer.printNumber(block);
    con.step(LOC_PRINT_LINE);
    p.printer.printString(displayLine);
    p.printer.printEndOfLine();
    con.step(LOC_PRINT_GAP);
    p.printer.printEndOfLine();
}
}  // namespace

void scanBlocks(MemoProgram& p, const ScanRequest& request) {
    Console& con = p.console;
    const bool eraseAsked = request.eraseAnswer == "Y";
    const bool printAsked = request.printAnswer == "Y";
    const float limit = request.finishBlock;
    BlockPass pass;
    pass.displayLine.reserve(BLOCK_SIZE + 1);

    for (float block = request.startBlock;; block += 1) {
        con.step(LOC_BLOCK_TEST);
        if (block > limit) break;
        con.step(LOC_SUSPEND_TRAP);
        con.trap().suspend();
        con.step(LOC_SEEK_BLOCK);
        BinaryChannel& memo = p.channels.channel(MEMO_CHANNEL);
        memo.setPosition(static_cast<double>(block * BLOCK_SIZE));
        // The header block is never written: its first bytes hold the
        // number of the next free block.
        pass.erase = eraseAsked && memo.getPosition() >= BLOCK_SIZE;
        pass.displayLine.clear();

        for (int index = 0; index <= LAST_INDEX; ++index) {
            con.step(LOC_READ_BYTE);
            const int byte = memo.readByte();
            con.step(LOC_MAP_BYTE);
            if (byte < 0) RunTimeFailure(FAIL_ILLEGAL_ARGUMENT);  // no byte to show
            const std::uint8_t code = mapDisplayByte(static_cast<std::uint8_t>(byte));
            con.step(LOC_ERASE_TEST);
            // At the last index there is no room behind the end byte: nothing to write.
            if (pass.erase && byte == END_OF_MEMO && index < LAST_INDEX) {
                cleanseRestOfBlock(p, memo, index, pass);
                ++index;
            }
            con.step(LOC_APPEND_CHAR);
            pass.displayLine.push_back(static_cast<char>(code));
        }

        con.step(LOC_SWITCH_ON_TRAP);
        con.trap().switchOn();
        con.step(LOC_SHOW_HEADER);
        con.writeText("======>");
        con.writeNumber(block);
        con.step(LOC_SHOW_LINE);
        con.writeText(pass.displayLine);
        con.writeEndOfLine();
        con.step(LOC_SHOW_GAP);
        con.writeEndOfLine();
        con.step(LOC_PRINT_TEST);
        if (printAsked) printBlock(p, block, pass.displayLine);
        con.step(LOC_NEXT_BLOCK);
    }
}

}  // namespace memokit::memoscan
