/*
 * Tells whether two typed names lead to one file, going from the cheapest test to the costliest.
 * Equal upper-cased names settle it at once, then device and inode numbers when both files exist,
 * and finally the paths that opening would reach when at least one is missing.
 */
#include "program/output_name.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "files/channel_name.h"
#include "files/name_resolution.h"

namespace memokit::memoshift {

namespace fs = std::filesystem;

namespace {
// Through dangling symbolic links (opening one creates its target) to the
// canonical path of the file that would be opened or created.
fs::path followLinks(const std::string& name) {
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    if (error) return name;
    // The limit ends a cycle of links, where stat() fails at every hop and the loop would
    // otherwise go on for ever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {
        }, target{};
        // Only a dangling link is followed by hand; a missing path, a plain file or a link with an
        // existing target is left to weakly_canonical() below.
        if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || stat(path.c_str(), &target) == 0) break;
        const fs::path next = fs::read_symlink(path, error);
        if (error) break;
        // A relative target counts from the link's own directory: /a/x pointing to b/y gives
        // /a/b/y.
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
    // An inode number is unique only within its device, so both must match.
    return bothExist && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

bool designatesFile(std::string_view source, std::string_view output) {
    const ChannelName name = parseChannelName(source);
    const ChannelName outputName = parseChannelName(output);
    if (name.upper == outputName.upper) return true;
    // Devices can match only by name, in the test above; from here on both names must stand for
    // files.
    if (name.isBuiltInDevice() || name.typed.empty() || outputName.isBuiltInDevice()) return false;

    const ResolvedName out = resolveFileName(outputName.typed);
    const ResolvedName in = resolveFileName(name.typed);
    bool bothExist = false;
    if (sameExistingFile(out.path, in.path, bothExist)) return true;
    if (bothExist) return false;
    // One of them or both would be created: compare where the opens lead.
    return followLinks(out.path) == followLinks(in.path);
}

bool designatesOutputFile(std::string_view typed) { return designatesFile(typed, OUTPUT_NAME); }

std::string whereOpeningLeads(std::string_view name) {
    return followLinks(resolveFileName(parseChannelName(name).typed).path).string();
}

}  // namespace memokit::memoshift
