// memoscan: shows a range of a memo file's blocks as text, prints them on
// request, and on request erases the garbage behind each memo's end.
#include <cstdio>

#include "console/failure.h"
#include "console/program_run.h"
#include "memo/file_signals.h"
#include "memo/memo_program.h"
#include "memoscan/reader_dialogue.h"

int main() {
    using namespace memokit;
    if (auto refusal = startupRefusal("memoscan")) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    prepareFileSignals();
    MemoProgram program;
    const int status = runProgram(program.console, [&] { memoscan::runReader(program); });
    // After F1 the job is handed over in the closing sequence, which cannot
    // stop with a report: the status tells instead.
    if (program.printJobFailed) {
        std::fprintf(stderr, "the print job could not be handed to the print queue\n");
        if (status == 0) return FAIL_PRINTER_TIMEOUT;
    }
    return status;
}
