#include "program/command_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <string>

#include "core/failure.h"
#include "files/channel_name.h"
#include "files/errno_codes.h"
#include "files/name_resolution.h"

namespace memokit {

namespace {
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

void openExistingChannel(ChannelTable& channels, std::int16_t number, std::string_view name) {
    const ChannelName parsed = parseChannelName(name);
    if (!parsed.isBuiltInDevice() && !name.empty()) {
        const ResolvedName resolved = resolveFileName(parsed.typed);
        struct stat info {};
        // A dangling link would create the file it names: nothing is there.
        const bool present = resolved.exists && ::stat(resolved.path.c_str(), &info) == 0;
        if (!present && (resolved.exists || isDirectory(directoryOf(resolved.path)))) {
            runTimeFailure(FAIL_FILE_NOT_FOUND);
        }
    }
    channels.openChannel(number, name);
}

OpenFile openForReading(std::string_view name) {
    const ResolvedName resolved = resolveFileName(name);
    struct stat info {};
    if (!resolved.exists || ::stat(resolved.path.c_str(), &info) != 0) {
        const int code =
            resolved.exists || isDirectory(directoryOf(resolved.path)) ? FAIL_FILE_NOT_FOUND : FAIL_PATH_NOT_FOUND;
        throw FailureStop{code, std::string(name)};
    }
    FileDescriptor fd(::open(resolved.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen()) throw FailureStop{failureCodeForErrno(errno, FileRequest::Open), resolved.path};
    if (::fstat(fd.get(), &info) != 0)
        throw FailureStop{failureCodeForErrno(errno, FileRequest::Length), resolved.path};
    if (S_ISDIR(info.st_mode)) throw FailureStop{FAIL_ACCESS_DENIED, resolved.path};
    return OpenFile::adopt(std::move(fd), resolved.path);
}

bool fitsChannelName(std::string_view name) { return name.size() <= MAX_NAME_LENGTH; }

}  // namespace memokit
