#include "memoshift/output_name.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "memo/channel_name.h"
#include "memo/name_resolution.h"
#include "memoshift/shift_request.h"

namespace memokit::memoshift {

namespace {
std::filesystem::path canonicalPath(const std::string& path) {
    std::error_code error;
    auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? std::filesystem::path(path) : full;
}
}  // namespace

bool designatesOutputFile(std::string_view typed) {
    const ChannelName name = parseChannelName(typed);
    if (name.upper == OUTPUT_NAME) return true;
    if (name.isDevice() || name.typed.empty()) return false;

    const ResolvedName output = resolveFileName(OUTPUT_NAME);
    const ResolvedName source = resolveFileName(name.typed);
    if (output.exists && source.exists) {
        struct stat a{}, b{};
        if (stat(output.path.c_str(), &a) != 0 || stat(source.path.c_str(), &b) != 0) return false;
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    if (output.exists || source.exists) return false;
    return canonicalPath(output.path) == canonicalPath(source.path);
}

}  // namespace memokit::memoshift
