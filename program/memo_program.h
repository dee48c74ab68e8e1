// What one run of memoscan or memoshift owns: the console, the channel table,
// the printer and the step being run; and how the run ends.
#pragma once

#include <string>

#include "files/channel_table.h"
#include "printer/printer_channel.h"
#include "terminal/console.h"

namespace memokit {

// Thrown by endProgram; the program runner turns it into the exit status.
struct ProgramEnd {
    int status;
};

class MemoProgram {
public:
    explicit MemoProgram(const sigset_t& watchedSignals);

    // The start of a step: its location number is what a failure report
    // names, and a pending F1 press fires here.
    void step(int location) {
        location_ = location;
        console.trap().poll();
    }
    int location() const { return location_; }

    // Every channel closed and the print job handed over; again later, nothing.
    void closeFiles();

    // The key line blanked, the queued tones out, every file closed, the
    // terminal restored; then the exit status.
    [[noreturn]] void endProgram(int status);

    Console console;
    ChannelTable channels;
    PrinterChannel printer;
    // The print queue refused the finished job; told on standard error at the end.
    bool printJobFailed = false;

    // What stopped the program with a failure report, for the line on
    // standard error once the terminal is restored; code 0 when nothing did.
    struct Failure {
        int code = 0;
        int location = 0;
        std::string file;
    };
    Failure failure;

private:
    int location_ = 0;
};

// A whole run of a program: the start-up refusals, the steps, the exit
// status, and after a failure report one line on standard error.
int runMemoProgram(const char* programName, void (*steps)(MemoProgram&));

}  // namespace memokit
