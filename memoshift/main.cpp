// memoshift: writes NEWMEMO.DBT, a copy of a memo file with zero blocks
// inserted, or blocks left out, after a given block.
#include "memoshift/shift_dialogue.h"
#include "program/memo_program.h"

int main() { return memokit::runMemoProgram("memoshift", memokit::memoshift::runShift); }
