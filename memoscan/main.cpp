// memoscan: shows a range of a memo file's blocks as text, prints them on
// request, and on request erases the garbage behind each memo's end.
#include "program/memo_program.h"
#include "memoscan/scan_dialogue.h"

int main() { return memokit::runMemoProgram("memoscan", memokit::memoscan::runReader); }
