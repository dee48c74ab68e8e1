// A count with its noun in the right number: "1 block", "12 blocks".
#pragma once

#include <cstdint>
#include <string>

namespace memokit {

inline std::string countWords(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace memokit
