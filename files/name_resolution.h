// Finding the file a typed name means on a file system that tells letter
// case apart, as if it did not: memo.dbt finds MEMO.DBT, /Data/x.dbt finds
// /data/X.DBT. Each component is matched exactly first, and only when no
// entry has exactly that name, by a name that differs in letter case alone.
#pragma once

#include <string>
#include <string_view>

namespace memokit {

struct ResolvedName {
    std::string path;     // the spelling to open, or to create when !exists
    bool exists = false;  // an entry of that name is in its directory
};

// When the last component matches nothing, `path` carries that component in
// upper case (the name a new file gets) and the directories as found or as
// typed; no directory is ever created. Among several case-only matches the
// upper-case spelling wins, then the lowest in byte order; a directory of
// the path only matches a directory. The name is used up to its first NUL
// byte, where the file system's names end.
ResolvedName resolveFileName(std::string_view typed);

}  // namespace memokit
