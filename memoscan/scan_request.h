// What the reader dialogue hands to the block scan.
#pragma once

#include <string>

namespace memokit::memoscan {

struct ScanRequest {
    std::string fileName;
    float startBlock = 0;   // as typed, not rounded
    float finishBlock = 0;  // as typed, not rounded
    std::string eraseAnswer;
    std::string printAnswer;
};

}  // namespace memokit::memoscan
