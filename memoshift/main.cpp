// memoshift: writes NEWMEMO.DBT, a copy of a memo file with zero blocks
// inserted, or blocks left out, after a given block.
#include <cstdio>

#include "console/failure.h"
#include "console/program_run.h"
#include "memo/file_signals.h"
#include "memo/memo_program.h"
#include "memoshift/shift_dialogue.h"

int main() {
    using namespace memokit;
    if (auto refusal = startupRefusal("memoshift")) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    prepareFileSignals();
    MemoProgram program;
    const int status = runProgram(program.console, [&] { memoshift::runShift(program); });
    // After F1 the job is handed over in the closing sequence, which cannot
    // stop with a report: the status tells instead.
    if (program.printJobFailed) {
        std::fprintf(stderr, "the print job could not be handed to the print queue\n");
        if (status == 0) return FAIL_PRINTER_TIMEOUT;
    }
    return status;
}
