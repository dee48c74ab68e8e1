#include "program/memo_program.h"

#include <cstdio>

#include "core/failure.h"
#include "program/file_signals.h"
#include "program/program_run.h"

namespace memokit {

int runMemoProgram(const char* programName, void (*steps)(MemoProgram&)) {
    if (auto refusal = startupRefusal(programName)) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    prepareFileSignals();
    MemoProgram program;
    const int status = runProgram(program.console, [&] { steps(program); });
    // After F1 the job is handed over in the closing sequence, which cannot
    // stop with a report: the status tells instead.
    if (program.printJobFailed) {
        std::fprintf(stderr, "the print job could not be handed to the print queue\n");
        if (status == 0) return FAIL_PRINTER_TIMEOUT;
    }
    return status;
}

}  // namespace memokit
