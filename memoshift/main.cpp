// memoshift: writes NEWMEMO.DBT, a copy of a memo file with zero blocks
// inserted, or blocks left out, after a given block. With arguments it runs
// as a command; without, as the dialogue.
#include <span>

#include "memoshift/shift_command.h"
#include "memoshift/shift_dialogue.h"
#include "program/memo_program.h"

int main(int argc, char** argv) {
    if (argc > 1) return memokit::memoshift::runShiftCommand(std::span<char* const>(argv + 1, argc - 1));
    return memokit::runMemoProgram("memoshift", memokit::memoshift::runShift);
}
