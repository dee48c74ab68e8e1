/*
 * Runs the question-and-answer form of the block copy on the console. The answers gather in one
 * ShiftRequest, which goes to shiftBlocks together with the two open channels; finishingRoutine
 * then closes the run. The source has to be open before the block count can be shown, and the
 * count before K is asked for. Each p.step call belongs to the statements after it, so move them
 * together.
 */
#include "memoshift/shift_dialogue.h"

#include "files/memo_file.h"
#include "program/block_copy.h"
#include "program/output_name.h"
#include "program/shift_locations.h"
#include "program/shift_request.h"
#include "program/dialogue_steps.h"
#include "program/program_run.h"
#include "program/title_screen.h"

namespace memokit::memoshift {

// Runs after a finished copy and is also handed to the title screen before runShift opens a
// channel, so it must not depend on open files.
void finishingRoutine(MemoProgram& p) {
    p.step(LOC_FINISH_COLORS);
    p.console.setColors(3, 1);
    p.step(LOC_FINISH_CLOSE);
    closingSequence(p);
}

void runShift(MemoProgram& p) {
    Console& con = p.console;
    ShiftRequest request;

    showTitleScreen(p, "dBase III Plus Memo File Block Insert/Delete Utility", [&p] { finishingRoutine(p); });

    for (;;) {
        p.step(LOC_NAME_AT);
        con.moveCursor(10, DIALOGUE_COLUMN);
        p.step(LOC_NAME_QUESTION);
        con.writeText("Enter filename with extension (filename.dbt)");
        p.step(LOC_NAME_ANSWER);
        request.fileName = con.askText();
        p.step(LOC_NAME_CHECK);
        // Checked before either file is opened: the copy starts by emptying the output, so a
        // source that is the same file would lose its blocks unread.
        if (!designatesOutputFile(request.fileName)) break;
        con.beep();
    }

    p.step(LOC_OPEN_SOURCE);
    p.channels.openChannel(SOURCE_CHANNEL, request.fileName, ChannelAccess::DataFile);
    p.step(LOC_OPEN_OUTPUT);
    // The output is written from its first block on: one that may only be
    // read stops the program here, not halfway through the copy.
    p.channels.openChannel(OUTPUT_CHANNEL, OUTPUT_NAME, ChannelAccess::ReadWrite);
    p.step(LOC_BLOCK_COUNT);
    const MemoFile source{p.channels.channel(SOURCE_CHANNEL).getLength()};
    request.blockCount = static_cast<double>(source.blockCount());
    p.step(LOC_COUNT_AT);
    con.moveCursor(12, DIALOGUE_COLUMN);
    p.step(LOC_COUNT_ROW);
    con.writeText("This file contains");
    // Only the displayed figure is narrowed to single precision, where 16777217 becomes 16777216;
    // request.blockCount keeps the exact count for the copy.
    con.writeNumber(static_cast<float>(request.blockCount));
    con.writeText("blocks ( 0 to");
    con.writeNumber(static_cast<float>(source.lastBlock()));
    con.writeText(")");
    con.writeEndOfLine();

    for (;;) {
        p.step(LOC_MODE_AT);
        con.moveCursor(14, DIALOGUE_COLUMN);
        p.step(LOC_MODE_QUESTION);
        con.writeText("Do you wish to insert or delete (I/D)");
        p.step(LOC_MODE_ANSWER);
        std::string mode = con.askText();
        p.step(LOC_MODE_INSERT_TEST);
        // Only the first letter counts, so "insert" becomes "I" and "Delete" becomes "D". The
        // empty test guards mode[0], and an answer with another first letter asks again on the
        // same row.
        if (!mode.empty() && (mode[0] == 'I' || mode[0] == 'i')) mode = "I";
        p.step(LOC_MODE_DELETE_TEST);
        if (!mode.empty() && (mode[0] == 'D' || mode[0] == 'd')) mode = "D";
        p.step(LOC_MODE_CHECK);
        if (mode == "I" || mode == "D") {
            request.mode = mode == "I" ? ShiftMode::Insert : ShiftMode::Delete;
            break;
        }
    }

    p.step(LOC_AFTER_AT);
    con.moveCursor(16, DIALOGUE_COLUMN);
    p.step(LOC_AFTER_QUESTION);
    con.writeText("Block number to insert or delete AFTER");
    p.step(LOC_AFTER_ANSWER);
    // K may be a fraction or negative: 1.5 puts two blocks before the gap, -1 none.
    request.afterBlock = con.askNumber();
    p.step(LOC_QUANTITY_AT);
    con.moveCursor(18, DIALOGUE_COLUMN);
    p.step(LOC_QUANTITY_QUESTION);
    con.writeText("Quantity of blocks to insert or delete");
    p.step(LOC_QUANTITY_ANSWER);
    request.quantity = con.askInteger();

    p.step(LOC_PROCESSING_COLORS);
    con.setColors(20, 1);
    p.step(LOC_PROCESSING_AT);
    con.moveCursor(20, DIALOGUE_COLUMN);
    p.step(LOC_PROCESSING);
    con.writeText("Processing, please wait.....");
    con.writeEndOfLine();
    p.step(LOC_SHIFT);
    DialogueSteps steps(p, DialogueSteps::Frames::AtSteps);
    shiftBlocks(p.channels.file(SOURCE_CHANNEL), p.channels.file(OUTPUT_CHANNEL), request, steps);
    finishingRoutine(p);
}

}  // namespace memokit::memoshift
