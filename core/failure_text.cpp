/*
 * Builds the one-line messages that report a failure code. Both line builders take their wording
 * from the same code-to-text switch, so a code reads alike in either form. They differ in what
 * surrounds it: one names the step and file, the other a subject and an optional reason.
 */
#include "core/failure_text.h"

#include "core/failure.h"

namespace memokit {

// The returned view points at a string literal, so it stays valid however long the caller keeps
// it.
std::string_view failureMeaning(int code) {
    switch (code) {
        case FAIL_ILLEGAL_ARGUMENT: return "argument out of range";
        case FAIL_OVERFLOW: return "number out of range";
        case FAIL_OUT_OF_MEMORY: return "out of memory";
        case FAIL_NO_STRING_SPACE: return "out of memory for a text";
        case FAIL_PRINTER_TIMEOUT: return "printer not reachable";
        case FAIL_OUT_OF_PAPER: return "printer out of paper or no space for the print job";
        case FAIL_INTERNAL: return "file system failure";
        case FAIL_FILE_NOT_FOUND: return "file or device not found";
        case FAIL_BAD_CHANNEL: return "channel not open";
        case FAIL_CHANNEL_OPEN: return "channel already open";
        case FAIL_DEVICE_IO: return "input/output error";
        case FAIL_DISK_FULL: return "disk full or file size limit";
        case FAIL_BAD_FILE_NAME: return "empty file name";
        case FAIL_TOO_MANY_FILES: return "too many open files";
        case FAIL_WRITE_PROTECTED: return "read-only file system";
        case FAIL_NOT_READY: return "drive not ready";
        case FAIL_MEDIA: return "damaged medium or data";
        case FAIL_RENAME_ACROSS: return "request across two devices";
        case FAIL_ACCESS_DENIED: return "access denied";
        case FAIL_PATH_NOT_FOUND: return "a directory of the path does not exist";
        default: return "failure";
    }
}

// For program "memo", code 75, step 3 and file "a.txt" this gives "memo: error 75 (access denied)
// at step 3: a.txt". A negative step is left out like 0.
std::string failureLine(std::string_view program, int code, int step, std::string_view file) {
    std::string line(program);
    line += ": error " + std::to_string(code) + " (";
    line += failureMeaning(code);
    line += ')';
    if (step > 0) line += " at step " + std::to_string(step);
    if (!file.empty()) {
        line += ": ";
        line += file;
    }
    return line;
}

std::string commandFailureLine(std::string_view program, std::string_view subject, int code, std::string_view reason) {
    std::string line(program);
    line += ": ";
    if (!subject.empty()) {
        line += subject;
        line += ": ";
    }
    // With subject "a.txt", code 53 and no reason, the line ends "a.txt: file or device not found
    // (error 53)".
    line += reason.empty() ? failureMeaning(code) : reason;
    line += " (error " + std::to_string(code) + ")";
    return line;
}

}  // namespace memokit
