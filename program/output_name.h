// Whether a source name designates the output file: the source would then
// be read while it is written.
#pragma once

#include <string>
#include <string_view>

namespace memokit::memoshift {

// The file the dialogue writes, in the current directory; also the command
// line's output when no -o is given.
inline constexpr const char* OUTPUT_NAME = "NEWMEMO.DBT";

// True when `source` names the file that `output` names: the same text in
// any letter case, a link to it, a hard link, a path through other
// directories. When the output does not exist yet, a source that would
// create it (a dangling link to where it would be) counts too.
bool designatesFile(std::string_view source, std::string_view output);

// designatesFile(typed, OUTPUT_NAME): the dialogue's refusal.
bool designatesOutputFile(std::string_view typed);

// Where opening the name leads, by the programs' name rules: the letter case
// as found, then through symbolic links (dangling ones too, since opening one
// creates its target) to the absolute path of the file itself.
std::string whereOpeningLeads(std::string_view name);

}  // namespace memokit::memoshift
