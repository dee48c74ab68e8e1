// What one run of memoscan or memoshift owns: the console, the channel table
// and the printer. The program end closes the channels and hands the print
// job over.
#pragma once

#include "files/channel_table.h"
#include "printer/printer_channel.h"
#include "printer/printer_device.h"
#include "terminal/console.h"

namespace memokit {

struct MemoProgram {
    MemoProgram() : printer(makeSystemPrinter()) {
        console.setChannelCloser([this] {
            channels.closeAll();
            if (!printer.finish()) printJobFailed = true;
        });
    }

    Console console;
    ChannelTable channels;
    PrinterChannel printer;
    // The print queue refused the finished job; told on standard error at the end.
    bool printJobFailed = false;
};

// A whole run of a program: the start-up refusals, the steps, the exit status.
int runMemoProgram(const char* programName, void (*steps)(MemoProgram&));

}  // namespace memokit
