// memoscan: shows a range of a memo file's blocks as text, prints them on
// request, and on request erases the garbage behind each memo's end. With
// arguments it runs as a command; without, as the dialogue.
#include <span>

#include "memoscan/scan_command.h"
#include "memoscan/scan_dialogue.h"
#include "program/memo_program.h"

int main(int argc, char** argv) {
    if (argc > 1) return memokit::memoscan::runScanCommand(std::span<char* const>(argv + 1, argc - 1));
    return memokit::runMemoProgram("memoscan", memokit::memoscan::runReader);
}
