#include "files/name_resolution.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

#include "files/channel_name.h"

namespace memokit {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperCaseLetter(a[i]) != upperCaseLetter(b[i])) return false;
    }
    return true;
}

bool entryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `directory` (a path ending in '/', or empty for the current
// directory) that differs from `component` in letter case only.
std::optional<std::string> findCaseMatch(const std::string& directory, std::string_view component,
                                         bool mustBeDirectory) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.empty() ? "." : directory.c_str()),
                                                      ::closedir);
    if (!listing) return std::nullopt;
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (!sameIgnoringCase(name, component)) continue;
        if (mustBeDirectory && !isDirectory(directory + std::string(name))) continue;
        matches.emplace_back(name);
    }
    if (matches.empty()) return std::nullopt;
    const std::string upper = upperCaseName(component);
    std::string best = matches.front();
    for (const std::string& name : matches) {
        if (name == upper) return name;
        if (name < best) best = name;
    }
    return best;
}

}  // namespace

ResolvedName resolveFileName(std::string_view typed) {
    typed = typed.substr(0, typed.find('\0'));
    // A trailing '/' names a directory; no file can be created under it.
    if (typed.empty() || typed.back() == '/') {
        std::string path(typed);
        return {path, entryExists(path)};
    }

    std::string prefix = typed.front() == '/' ? "/" : "";
    std::size_t start = prefix.size();
    bool found = true;
    while (true) {
        const std::size_t slash = typed.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string_view component = typed.substr(start, last ? std::string_view::npos : slash - start);
        if (!component.empty()) {
            std::string spelling(component);
            if (found && !entryExists(prefix + spelling)) {
                if (auto match = findCaseMatch(prefix, component, !last)) {
                    spelling = *match;
                } else {
                    found = false;
                }
            }
            // A missing file is created under the upper-case name; a missing
            // directory keeps its typed spelling (the open then fails on it).
            if (last && !found) spelling = upperCaseName(component);
            prefix += spelling;
        }
        if (last) break;
        prefix += '/';
        start = slash + 1;
    }
    return {prefix, found};
}

}  // namespace memokit
