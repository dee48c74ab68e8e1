#include "memoshift/output_name.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "files/channel_name.h"
#include "files/name_resolution.h"

namespace memokit::memoshift {

namespace fs = std::filesystem;

namespace {
// Where opening the name leads: through dangling symbolic links (opening
// one creates its target) to the canonical path of the file that would be
// opened or created.
fs::path whereOpeningLeads(const std::string& name) {
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    if (error) return name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {
        }, target{};
        if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || stat(path.c_str(), &target) == 0) break;
        const fs::path next = fs::read_symlink(path, error);
        if (error) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    const fs::path full = fs::weakly_canonical(path, error);
    return error ? path : full;
}

bool sameExistingFile(const std::string& a, const std::string& b, bool& bothExist) {
    struct stat sa {
    }, sb{};
    const bool aExists = stat(a.c_str(), &sa) == 0;
    const bool bExists = stat(b.c_str(), &sb) == 0;
    bothExist = aExists && bExists;
    return bothExist && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

bool designatesOutputFile(std::string_view typed) {
    const ChannelName name = parseChannelName(typed);
    if (name.upper == OUTPUT_NAME) return true;
    if (name.isBuiltInDevice() || name.typed.empty()) return false;

    const ResolvedName output = resolveFileName(OUTPUT_NAME);
    const ResolvedName source = resolveFileName(name.typed);
    bool bothExist = false;
    if (sameExistingFile(output.path, source.path, bothExist)) return true;
    if (bothExist) return false;
    // One of them or both would be created: compare where the opens lead.
    return whereOpeningLeads(output.path) == whereOpeningLeads(source.path);
}

}  // namespace memokit::memoshift
