#include "program/memo_program.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>

#include "core/failure.h"
#include "printer/printer_device.h"
#include "program/process_signals.h"
#include "program/program_run.h"

namespace memokit {

MemoProgram::MemoProgram(const sigset_t& watchedSignals) : console(watchedSignals), printer(makeSystemPrinter()) {
    // A printer that takes nothing keeps the program in one step: F1 acts
    // from within the wait.
    printer.setWaitHook([this] { console.trap().poll(); });
    console.setBeforeSignalEnd([this] { printer.cancel(); });
}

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
    std::optional<ProcessSignals> signals;
    std::optional<MemoProgram> program;
    try {
        signals.emplace();
        program.emplace(signals->watched());
    } catch (const std::exception& e) {
        // No descriptor, thread or memory to start with: a refusal like the
        // others, with the terminal as it was found.
        program.reset();
        std::fprintf(stderr, "%s: cannot start: %s\n", programName, e.what());
        return 1;
    }
    int status = runProgram(*program, [&] { steps(*program); });
    if (program->failure.code == 0 && program->printJobFailed) {
        // After F1 the job is handed over in the closing sequence, which
        // cannot stop with a report: the status and the line tell instead.
        program->failure.code = FAIL_PRINTER_TIMEOUT;
        if (status == 0) status = FAIL_PRINTER_TIMEOUT;
    }
    if (program->failure.code != 0) {
        // The report's row is ended on the terminal, so the line and then
        // the shell's prompt start at column 1 below it.
        (void)!write(STDOUT_FILENO, "\n", 1);
        std::fprintf(stderr, "%s\n", failureLineFor(programName, *program).c_str());
    }
    return status;
}

}  // namespace memokit
