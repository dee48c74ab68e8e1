// What the reader dialogue hands to the block scan.
#pragma once

#include <string>

namespace memokit::memoscan {

struct ScanRequest {
    std::string fileName;
    float startBlock = 0;   // as typed, not rounded
    float finishBlock = 0;  // as typed, not rounded
    bool erase = false;     // the erase answer began with Y or y
    bool print = false;     // the print answer began with Y or y
};

}  // namespace memokit::memoscan
