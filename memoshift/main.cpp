// memoshift: writes NEWMEMO.DBT, a copy of a memo file with zero blocks
// inserted, or blocks left out, after a given block.
#include "program/memo_program.h"
#include "memoshift/shift_dialogue.h"

int main() { return memokit::runMemoProgram("memoshift", memokit::memoshift::runShift); }
