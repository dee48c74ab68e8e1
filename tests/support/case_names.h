// Names for parameterised test cases, so that ctest and --gtest_filter show
// what a case is rather than the bytes of its parameter.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace memokit::test {

// The runs of letters and digits of the text that tells the case, as they
// stand, joined by underscores: "a directory of the path" gives
// a_directory_of_the_path, "Data/x.dbt" gives Data_x_dbt.
inline std::string caseName(std::string_view text) {
    std::string name;
    bool gap = false;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty()) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? "empty" : name;
}

// A number as a case name: 1177_6, minus0_5, 2147483648, 1e30, inf, nan.
inline std::string numberName(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", value);
    std::string name;
    for (const char c : std::string_view(text)) {
        if (c == '-') {
            name += "minus";
        } else if (c == '.') {
            name += '_';
        } else if (c != '+') {
            name += c;
        }
    }
    return name;
}

}  // namespace memokit::test
