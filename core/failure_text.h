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

}  // namespace memokit
