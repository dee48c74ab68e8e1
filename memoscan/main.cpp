// memoscan: shows a range of a memo file's blocks as text, prints them on
// request, and on request erases the garbage behind each memo's end.
#include <cstdio>

#include "console/program_run.h"
#include "memo/file_signals.h"
#include "memo/memo_program.h"
#include "memoscan/reader_dialogue.h"

int main() {
    using namespace memokit;
    if (auto refusal = startupRefusal("memoscan")) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    prepareFileSignals();
    MemoProgram program;
    const int status = runProgram(program.console, [&] { memoscan::runReader(program); });
    if (program.printJobFailed) std::fprintf(stderr, "the print job could not be handed to the print queue\n");
    return status;
}
