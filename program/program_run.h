// How a program runs: the steps, the failure report, the closing sequence
// and the exit status.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "program/memo_program.h"

namespace memokit {

// Location numbers of the closing sequence's steps, apart from those of the
// programs' own steps.
enum ClosingLocation : int {
    LOC_CLOSING_CLEAR = 900,
    LOC_CLOSING_MESSAGE = 910,
    LOC_CLOSING_CLOSE = 920,
    LOC_CLOSING_PAUSE = 930,
    LOC_CLOSING_COLORS = 940,
    LOC_CLOSING_KEY_LINE = 950,
    LOC_CLOSING_CLEAR_AGAIN = 960,
    LOC_CLOSING_END = 970,
};

// Runs the steps; every road out ends in endProgram. Returns the exit
// status: 0 after a normal end or the closing sequence, the failure code
// after a failure stop (7 when memory ran out), which is kept in
// program.failure.
int runProgram(MemoProgram& program, const std::function<void()>& steps);

// The failure report on the row below the cursor, then the program end.
[[noreturn]] void reportFailure(MemoProgram& program, int code, std::string file = {});

// "PROGRAM: error CODE (MEANING) at step STEP: FILE" for a failure report,
// with what the print queue said when it refused the job.
std::string failureLineFor(const std::string& programName, const MemoProgram& program);

// "CLOSING OPEN FILES.....", every file closed, two seconds, then a blank
// white-on-black screen and the program end.
[[noreturn]] void closingSequence(MemoProgram& program);

// Why the program cannot run here (not on a terminal, a terminal smaller
// than 80x24), or nothing when it can.
std::optional<std::string> startupRefusal(const std::string& programName);

}  // namespace memokit
