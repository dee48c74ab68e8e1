#include "memoscan/scan_dialogue.h"

#include "core/failure.h"
#include "files/memo_file.h"
#include "memoscan/block_scan.h"
#include "memoscan/scan_locations.h"
#include "memoscan/scan_rules.h"
#include "program/program_run.h"
#include "program/title_screen.h"

namespace memokit::memoscan {

namespace {

// The file as it is now. Its block count is taken exactly: a length rounded
// to single precision first could count a block that the file does not hold.
MemoFile memoFile(MemoProgram& p) { return MemoFile{p.channels.channel(MEMO_CHANNEL).getLength()}; }

// An answer whose first character is Y or y becomes "Y"; any other stays as typed.
std::string normaliseYesAnswer(std::string answer) {
    if (!answer.empty() && (answer[0] == 'Y' || answer[0] == 'y')) return "Y";
    return answer;
}
}  // namespace

void runReader(MemoProgram& p) {
    Console& con = p.console;
    ScanRequest request;

    showTitleScreen(p, "dBase III Plus Memo File Reader/Printer and Cleanser", [&p] { closingSequence(p); });

    p.step(LOC_NAME_AT);
    con.moveCursor(10, DIALOGUE_COLUMN);
    p.step(LOC_NAME_QUESTION);
    con.writeText("Enter filename with extension (filename.dbt)");
    p.step(LOC_NAME_ANSWER);
    request.fileName = con.askText();
    p.step(LOC_OPEN_FILE);
    p.channels.openChannel(MEMO_CHANNEL, request.fileName, ChannelAccess::DataFile);
    p.printer.setJobTitle("memoscan: " + request.fileName);
    p.printer.keepOff(p.channels.file(MEMO_CHANNEL).path());

    p.step(LOC_COUNT_AT);
    con.moveCursor(12, DIALOGUE_COLUMN);
    p.step(LOC_COUNT);
    con.writeText("This file contains");
    con.writeNumber(static_cast<float>(memoFile(p).blockCount()));
    for (;;) {
        // Shown again at the cursor after every refused start.
        p.step(LOC_RANGE_LINE);
        con.writeText("blocks ( 0 to");
        con.writeNumber(static_cast<float>(memoFile(p).lastBlock()));
        con.writeText(")");
        con.writeEndOfLine();
        p.step(LOC_START_AT);
        con.moveCursor(14, DIALOGUE_COLUMN);
        p.step(LOC_START_QUESTION);
        con.writeText("Enter block start number (dec.)");
        p.step(LOC_START_ANSWER);
        request.startBlock = con.askNumber();
        p.step(LOC_START_CHECK);
        if (startFits(request.startBlock, memoFile(p))) break;
    }
    for (;;) {
        p.step(LOC_FINISH_AT);
        con.moveCursor(16, DIALOGUE_COLUMN);
        p.step(LOC_FINISH_QUESTION);
        con.writeText("Enter block finish number (dec.)");
        p.step(LOC_FINISH_ANSWER);
        request.finishBlock = con.askNumber();
        p.step(LOC_FINISH_CHECK);
        if (finishFits(request.startBlock, request.finishBlock, memoFile(p))) break;
    }

    p.step(LOC_ERASE_AT);
    con.moveCursor(18, DIALOGUE_COLUMN);
    p.step(LOC_ERASE_QUESTION);
    con.writeText("Do you want to erase garbage data from the file");
    p.step(LOC_ERASE_ANSWER);
    request.erase = normaliseYesAnswer(con.askText()) == "Y";
    p.step(LOC_PRINT_AT);
    con.moveCursor(20, DIALOGUE_COLUMN);
    p.step(LOC_PRINT_QUESTION);
    con.writeText("Do you want the file printed (Y/N)");
    p.step(LOC_PRINT_ANSWER);
    request.print = normaliseYesAnswer(con.askText()) == "Y";

    p.step(LOC_PROCESSING_AT);
    con.moveCursor(22, DIALOGUE_COLUMN);
    p.step(LOC_PROCESSING);
    con.writeText("Processing, please wait....");
    con.writeEndOfLine();
    p.step(LOC_PROCESSING_GAP);
    con.writeEndOfLine();
    con.writeEndOfLine();

    p.step(LOC_SCAN);
    scanBlocks(p, request);
    // A print queue that refuses the finished job is a printer failure,
    // reported like any other before the program ends.
    p.step(LOC_HAND_OVER_PRINT_JOB);
    if (!p.printer.finish()) runTimeFailure(FAIL_PRINTER_TIMEOUT);
    p.step(LOC_CLOSE_FILES);
    p.channels.clear();
    p.step(LOC_END);
    p.endProgram(0);
}

}  // namespace memokit::memoscan
