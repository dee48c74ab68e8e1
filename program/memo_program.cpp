#include "program/memo_program.h"

#include <clocale>
#include <cstdio>

#include "core/failure.h"
#include "printer/printer_device.h"
#include "program/process_signals.h"
#include "program/program_run.h"

namespace memokit {

MemoProgram::MemoProgram(const sigset_t& watchedSignals) : console(watchedSignals), printer(makeSystemPrinter()) {}

void MemoProgram::closeFiles() {
    channels.clear();
    if (!printer.finish()) printJobFailed = true;
}

void MemoProgram::endProgram(int status) {
    console.hideKeyLine();  // blanks row 25 if the key line is shown
    console.finishTones();
    closeFiles();
    console.end();
    throw ProgramEnd{status};
}

int runMemoProgram(const char* programName, void (*steps)(MemoProgram&)) {
    if (auto refusal = startupRefusal(programName)) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    std::setlocale(LC_CTYPE, "");  // the terminal's charset
    const ProcessSignals signals;
    MemoProgram program(signals.watched());
    const int status = runProgram(program, [&] { steps(program); });
    // After F1 the job is handed over in the closing sequence, which cannot
    // stop with a report: the status tells instead.
    if (program.printJobFailed) {
        std::fprintf(stderr, "the print job could not be handed to the print queue\n");
        if (status == 0) return FAIL_PRINTER_TIMEOUT;
    }
    return status;
}

}  // namespace memokit
