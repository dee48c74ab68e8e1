// The failure stop: every failing operation hands its failure code here.
#pragma once

namespace memokit {

// Failure codes raised by this library and the programs.
enum FailureCode : int {
    FAIL_ILLEGAL_ARGUMENT = 5,
    FAIL_OVERFLOW = 6,
    FAIL_OUT_OF_MEMORY = 7,
    FAIL_DIVISION_BY_ZERO = 11,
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

// Thrown by RunTimeFailure; only the program runner catches it, shows the
// failure report and ends the program. Nothing after the failing operation runs.
struct FailureStop {
    int code;
};

[[noreturn]] inline void RunTimeFailure(int code) { throw FailureStop{code}; }

// An arithmetic failure is only recorded where it arises; the step's check
// point, or the failure report, acts on it. The first one of a step stays.
class PendingArithmetic {
public:
    void record(int code) {
        if (code_ == 0) code_ = code;
    }
    // The check point: stops the program when a failure is pending.
    void check() const {
        if (code_ != 0) RunTimeFailure(code_);
    }
    // The pending code, cleared, so that no later failure is reported; 0 when none.
    int take() {
        const int code = code_;
        code_ = 0;
        return code;
    }

private:
    int code_ = 0;
};

}  // namespace memokit
