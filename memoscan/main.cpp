// memoscan: shows a range of a memo file's blocks as text, prints them on
// request, and on request erases the garbage behind each memo's end.
#include "memoscan/scan_dialogue.h"
#include "program/memo_program.h"

int main() { return memokit::runMemoProgram("memoscan", memokit::memoscan::runReader); }
