// A signal's default action, taken at once.
#pragma once

namespace memokit {

// The process ends (or stops) as the signal makes it. Whatever fails here,
// a terminating signal still ends the process: the caller exits with 128 +
// the signal number after it.
void raiseWithDefaultAction(int sig);

}  // namespace memokit
