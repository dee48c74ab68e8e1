#include "memoshift/shift_dialogue.h"

#include "files/memo_file.h"
#include "memoshift/block_copy.h"
#include "memoshift/output_name.h"
#include "memoshift/shift_locations.h"
#include "memoshift/shift_request.h"
#include "program/program_run.h"
#include "program/title_screen.h"

namespace memokit::memoshift {

namespace {
// The console's steps: location and F1 poll; a frame when one is due, since
// a long copy writes nothing on the screen.
class ConsoleSteps final : public CopySteps {
public:
    explicit ConsoleSteps(Console& con) : con_(con) {}
    void step(int location) override {
        con_.step(location);
        con_.flushIfDue();
    }
    void failingAt(int location) override {
        con_.trap().suspend();
        con_.step(location);
    }

private:
    Console& con_;
};
}  // namespace

void finishingRoutine(MemoProgram& p) {
    p.console.step(LOC_FINISH_COLORS);
    p.console.setColors(3, 1);
    p.console.step(LOC_FINISH_CLOSE);
    closingSequence(p.console);
}

void runShift(MemoProgram& p) {
    Console& con = p.console;
    ShiftRequest request;

    showTitleScreen(con, "dBase III Plus Memo File Block Insert/Delete Utility", [&p] { finishingRoutine(p); });

    for (;;) {
        con.step(LOC_NAME_AT);
        con.moveCursor(10, DIALOGUE_COLUMN);
        con.step(LOC_NAME_QUESTION);
        con.writeText("Enter filename with extension (filename.dbt)");
        con.step(LOC_NAME_ANSWER);
        request.fileName = con.askText();
        con.step(LOC_NAME_CHECK);
        if (!designatesOutputFile(request.fileName)) break;
        con.beep();
    }

    con.step(LOC_OPEN_SOURCE);
    p.channels.openChannel(SOURCE_CHANNEL, request.fileName);
    con.step(LOC_OPEN_OUTPUT);
    p.channels.openChannel(OUTPUT_CHANNEL, OUTPUT_NAME);
    con.step(LOC_BLOCK_COUNT);
    const MemoFile source{p.channels.channel(SOURCE_CHANNEL).getLength()};
    request.blockCount = static_cast<double>(source.blockCount());
    con.step(LOC_COUNT_AT);
    con.moveCursor(12, DIALOGUE_COLUMN);
    con.step(LOC_COUNT_ROW);
    con.writeText("This file contains");
    con.writeNumber(static_cast<float>(request.blockCount));
    con.writeText("blocks ( 0 to");
    con.writeNumber(static_cast<float>(source.lastBlock()));
    con.writeText(")");
    con.writeEndOfLine();

    for (;;) {
        con.step(LOC_MODE_AT);
        con.moveCursor(14, DIALOGUE_COLUMN);
        con.step(LOC_MODE_QUESTION);
        con.writeText("Do you wish to insert or delete (I/D)");
        con.step(LOC_MODE_ANSWER);
        std::string mode = con.askText();
        con.step(LOC_MODE_INSERT_TEST);
        if (!mode.empty() && (mode[0] == 'I' || mode[0] == 'i')) mode = "I";
        con.step(LOC_MODE_DELETE_TEST);
        if (!mode.empty() && (mode[0] == 'D' || mode[0] == 'd')) mode = "D";
        con.step(LOC_MODE_CHECK);
        if (mode == "I" || mode == "D") {
            request.mode = mode == "I" ? ShiftMode::Insert : ShiftMode::Delete;
            break;
        }
    }

    con.step(LOC_AFTER_AT);
    con.moveCursor(16, DIALOGUE_COLUMN);
    con.step(LOC_AFTER_QUESTION);
    con.writeText("Block number to insert or delete AFTER");
    con.step(LOC_AFTER_ANSWER);
    request.afterBlock = con.askNumber();
    con.step(LOC_QUANTITY_AT);
    con.moveCursor(18, DIALOGUE_COLUMN);
    con.step(LOC_QUANTITY_QUESTION);
    con.writeText("Quantity of blocks to insert or delete");
    con.step(LOC_QUANTITY_ANSWER);
    request.quantity = con.askInteger();

    con.step(LOC_PROCESSING_COLORS);
    con.setColors(20, 1);
    con.step(LOC_PROCESSING_AT);
    con.moveCursor(20, DIALOGUE_COLUMN);
    con.step(LOC_PROCESSING);
    con.writeText("Processing, please wait.....");
    con.writeEndOfLine();
    con.step(LOC_SHIFT);
    ConsoleSteps steps(con);
    shiftBlocks(p.channels.channel(SOURCE_CHANNEL), p.channels.channel(OUTPUT_CHANNEL), request, steps);
    finishingRoutine(p);
}

}  // namespace memokit::memoshift
