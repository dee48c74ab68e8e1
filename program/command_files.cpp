/*
 * Looks up a name from the command line, checks with stat what it leads to, and only then opens
 * it, as a channel or as a read-only OpenFile, so that a missing file ends in a failure code
 * instead of a new file. When a stop is to be reported, failureReasonFor examines the name afresh
 * to put the code into words. Its answer therefore describes the file system as it is then, not as
 * it was when the opening failed.
 */
#include "program/command_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <string>

#include "core/failure.h"
#include "core/failure_text.h"
#include "files/channel_name.h"
#include "files/errno_codes.h"
#include "files/name_resolution.h"

namespace memokit {

namespace {
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "data/CLIENTS.DBT" gives "data", "/CLIENTS.DBT" gives "/", and a bare "CLIENTS.DBT" gives ".",
// so the result can go to stat as it is.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

void openExistingChannel(ChannelTable& channels, std::int16_t number, std::string_view name) {
    const ChannelName parsed = parseChannelName(name);
    // Device names and the empty name skip the check and leave the decision to openChannel.
    if (!parsed.isBuiltInDevice() && !name.empty()) {
        const ResolvedName resolved = resolveFileName(parsed.typed);
        struct stat info {};
        // A dangling link would create the file it names: nothing is there.
        const bool present = resolved.exists && ::stat(resolved.path.c_str(), &info) == 0;
        // With the directory missing too, nothing is thrown here: openChannel then fails with its
        // own code for that.
        if (!present && (resolved.exists || isDirectory(directoryOf(resolved.path)))) {
            runTimeFailure(FAIL_FILE_NOT_FOUND);
        }
    }
    channels.openChannel(number, name, ChannelAccess::DataFile);
}

OpenFile openForReading(std::string_view name) {
    const ResolvedName resolved = resolveFileName(name);
    struct stat info {};
    if (!resolved.exists || ::stat(resolved.path.c_str(), &info) != 0) {
        const int code =
            resolved.exists || isDirectory(directoryOf(resolved.path)) ? FAIL_FILE_NOT_FOUND : FAIL_PATH_NOT_FOUND;
        throw FailureStop{code, std::string(name)};
    }
    // Without blocking: a FIFO without a writer must not hold the program in open().
    FileDescriptor fd(::open(resolved.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) throw FailureStop{failureCodeForErrno(errno, FileRequest::Open), resolved.path};
    // Asked of the descriptor, since the name may have come to stand for another file after the
    // stat above; the tests below then judge the file really opened.
    if (::fstat(fd.get(), &info) != 0)
        throw FailureStop{failureCodeForErrno(errno, FileRequest::Length), resolved.path};
    // open() with O_RDONLY succeeds on a directory, so it has to be refused here.
    if (S_ISDIR(info.st_mode)) throw FailureStop{FAIL_ACCESS_DENIED, resolved.path};
    // A FIFO, a socket or a character device is no data file (it may wait
    // for ever or never end): refused as a terminal is.
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode)) {
        throw FailureStop{FAIL_ILLEGAL_ARGUMENT, resolved.path};
    }
    // O_NONBLOCK served the opening only. It is cleared, with the other flags kept, so that later
    // reads wait for their data.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw FailureStop{failureCodeForErrno(errno, FileRequest::Open), resolved.path};
    }
    return OpenFile::adopt(std::move(fd), resolved.path);
}

bool fitsChannelName(std::string_view name) { return name.size() <= MAX_NAME_LENGTH; }

std::string failureReasonFor(int code, std::string_view name) {
    // A name that goes on past a file ("CLIENTS.DBT/"): the directory it
    // needs is there, but is a file.
    if ((code == FAIL_ACCESS_DENIED || code == FAIL_PATH_NOT_FOUND) && !name.empty()) {
        const ChannelName parsed = parseChannelName(name);
        std::string_view typed = parsed.typed;
        // "CLIENTS.DBT//" becomes "CLIENTS.DBT", while a lone "/" keeps its slash and still names
        // the root.
        while (typed.size() > 1 && typed.back() == '/')
            typed.remove_suffix(1);
        struct stat info {};
        const bool slashAfterAFile = typed.size() < parsed.typed.size() &&
                                     ::stat(resolveFileName(std::string(typed)).path.c_str(), &info) == 0 &&
                                     !S_ISDIR(info.st_mode);
        // Two cases: slashes after a file's name, or a file in the middle of the path, as in
        // "CLIENTS.DBT/X", where stat fails with ENOTDIR. errno is read only after that stat has
        // failed.
        if (!parsed.isBuiltInDevice() &&
            (slashAfterAFile || (::stat(resolveFileName(parsed.typed).path.c_str(), &info) != 0 && errno == ENOTDIR)))
            return "a file stands where the path needs a directory";
    }
    if ((code == FAIL_ACCESS_DENIED || code == FAIL_ILLEGAL_ARGUMENT) && !name.empty()) {
        const ChannelName parsed = parseChannelName(name);
        struct stat info {};
        if (!parsed.isBuiltInDevice()) {
            const ResolvedName resolved = resolveFileName(parsed.typed);
            // stat follows links, so a link to a directory is described as a directory.
            if (resolved.exists && ::stat(resolved.path.c_str(), &info) == 0) {
                // What the file is, where that is the reason it was refused.
                if (code == FAIL_ACCESS_DENIED && S_ISDIR(info.st_mode)) return "is a directory";
                if (code == FAIL_ILLEGAL_ARGUMENT && S_ISFIFO(info.st_mode)) return "is a FIFO, not a file";
                if (code == FAIL_ILLEGAL_ARGUMENT && S_ISSOCK(info.st_mode)) return "is a socket, not a file";
                if (code == FAIL_ILLEGAL_ARGUMENT && S_ISCHR(info.st_mode)) return "is a character device, not a file";
                if (code == FAIL_ILLEGAL_ARGUMENT && S_ISBLK(info.st_mode)) return "is a block device, not a file";
            }
        }
    }
    // Also the answer for an empty name, for a device, and for a file that has gone since the
    // failure.
    return std::string(failureMeaning(code));
}

}  // namespace memokit
