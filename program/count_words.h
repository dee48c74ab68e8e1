// A count with its noun in the right number: "1 block", "12 blocks".
#pragma once

#include <concepts>
#include <string>

namespace memokit {

template <std::integral Count>
std::string countWords(Count n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace memokit
