// What a failure code means, in a few plain words: for the line on standard
// error that follows a failure report, and for the command-line modes.
#pragma once

#include <string>
#include <string_view>

namespace memokit {

// "access denied" for 75; "failure" for a code without a meaning of its own.
std::string_view failureMeaning(int code);

// "PROGRAM: error CODE (MEANING) at step STEP: FILE", the step and the file
// left out when they are 0 or empty.
std::string failureLine(std::string_view program, int code, int step, std::string_view file);

// The command line's form, as Linux tools say it: "PROGRAM: SUBJECT: REASON
// (error CODE)", the subject (the file, an option, the printer) left out
// when empty and the reason, when empty, the code's meaning.
std::string commandFailureLine(std::string_view program, std::string_view subject, int code,
                               std::string_view reason = {});

}  // namespace memokit
