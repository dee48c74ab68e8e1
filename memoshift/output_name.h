// Whether a typed source name designates the output file: the source would
// then be read while it is written.
#pragma once

#include <string_view>

namespace memokit::memoshift {

// The file every run writes, in the current directory.
inline constexpr const char* OUTPUT_NAME = "NEWMEMO.DBT";

// True for "NEWMEMO.DBT" in any letter case, and for every other spelling
// of the same file: a link to it, a path through other directories. When
// the output file does not exist yet, a name that would create it counts.
bool designatesOutputFile(std::string_view typed);

}  // namespace memokit::memoshift
