// The failure stop: every failing operation hands its failure code here.
#pragma once

#include <string>

namespace memokit {

// Failure codes raised by this library and the programs.
enum FailureCode : int {
    FAIL_ILLEGAL_ARGUMENT = 5,
    FAIL_OVERFLOW = 6,
    FAIL_OUT_OF_MEMORY = 7,
    FAIL_NO_STRING_SPACE = 14,
    FAIL_PRINTER_TIMEOUT = 24,
    FAIL_OUT_OF_PAPER = 27,
    FAIL_INTERNAL = 51,
    FAIL_FILE_NOT_FOUND = 53,
    FAIL_BAD_CHANNEL = 54,
    FAIL_CHANNEL_OPEN = 55,
    FAIL_DEVICE_IO = 57,
    FAIL_DISK_FULL = 61,
    FAIL_BAD_FILE_NAME = 64,
    FAIL_TOO_MANY_FILES = 67,
    FAIL_WRITE_PROTECTED = 70,
    FAIL_NOT_READY = 71,
    FAIL_MEDIA = 72,
    FAIL_RENAME_ACROSS = 74,
    FAIL_ACCESS_DENIED = 75,
    FAIL_PATH_NOT_FOUND = 76,
};

// Thrown by runTimeFailure; only the program runner catches it, shows the
// failure report and ends the program. Nothing after the failing operation runs.
struct FailureStop {
    int code;
    // The file the failing request was made on, when one was; or what else
    // the failure line names (a command-line argument beyond its range).
    std::string file = {};
};

// Every failing operation, a failing number conversion included, raises its
// failure here at once, so the report names the step that was running: no
// failure is held back to be acted on later.
[[noreturn]] inline void runTimeFailure(int code) { throw FailureStop{code}; }

}  // namespace memokit
