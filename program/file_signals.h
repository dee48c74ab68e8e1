// Signals that would otherwise end the program in the middle of a file or
// printer request. Called once at program start (and by the tests).
#pragma once

namespace memokit {

// Ignores SIGXFSZ, so a write past the file size limit comes back short with
// EFBIG (a full disk, code 61) instead of killing the process, and SIGPIPE,
// so a printer reader that went away gives EPIPE on the write.
void prepareFileSignals();

}  // namespace memokit
