#include "program/atomic_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "core/failure.h"
#include "core/file_descriptor.h"
#include "files/channel_name.h"
#include "files/errno_codes.h"
#include "program/output_name.h"

namespace memokit::memoshift {

namespace {
[[noreturn]] void failWith(int error, FileRequest request) { runTimeFailure(failureCodeForErrno(error, request)); }

// The permissions a new file gets: 0666 less the umask.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The name's letters for a hidden file of our own.
std::string randomLetters() {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    std::string letters;
    for (int i = 0; i < 6; ++i)
        letters += LETTERS[pick(device)];
    return letters;
}
}  // namespace

AtomicOutput::AtomicOutput(std::string_view outputName, bool sync)
    : target_(whereOpeningLeads(outputName)), sync_(sync) {
    struct stat info {};
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) failWith(EISDIR, FileRequest::Open);
    if (exists && !S_ISREG(info.st_mode)) {
        direct_ = true;
        writeName_ = target_;
        return;
    }
    const std::size_t slash = target_.rfind('/');
    directory_ = slash == std::string::npos ? "" : target_.substr(0, slash + 1);

    // Unnamed until the copy is complete: nothing to remove after a crash.
    const int unnamed = ::open(directory_.empty() ? "." : directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        file_ = FileDescriptor(unnamed);
        unnamed_ = true;
        writeName_ = target_;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        failWith(errno, FileRequest::Create);
    } else {
        // A file system without unnamed files: a hidden name of its own
        // length, whatever the output's, so that a long output name cannot
        // make it too long.
        std::string temporary = directory_ + ".memoshift-XXXXXX";
        // The channel layer reads names up to 255 bytes: a deep directory is
        // reached from the current one instead, when that is shorter.
        if (temporary.size() > MAX_NAME_LENGTH) {
            std::error_code error;
            const std::string relative = std::filesystem::relative(temporary, error).string();
            if (!error && relative.size() < temporary.size()) temporary = relative;
        }
        if (temporary.size() > MAX_NAME_LENGTH) runTimeFailure(FAIL_BAD_FILE_NAME);
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) failWith(errno, FileRequest::Create);
        file_ = FileDescriptor(fd);
        pending_ = true;
        writeName_ = temporary;
        if (!exists && ::fchmod(fd, newFileMode()) != 0) failWith(errno, FileRequest::Create);
    }
    if (exists) keepOwnerAndMode(info);
}

void AtomicOutput::keepOwnerAndMode(const struct stat& old) {
    const int fd = file_.get();
    // Root keeps both; anyone else at most a group of their own. Refusals
    // leave the new file the caller's.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither taken: the file stays the caller's, and the group check
        // below takes the old group's write away.
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0) failWith(errno, FileRequest::Create);
    // Never set-user-ID, set-group-ID or sticky: the copy is data, and a
    // copy owned by its caller must not run as that caller.
    mode_t mode = old.st_mode & 0777;
    // A group that could not be kept gets no write: the permission was the
    // old group's, not the caller's.
    if (now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_IWGRP);
    if (::fchmod(fd, mode) != 0) failWith(errno, FileRequest::Create);
}

void AtomicOutput::openOn(ChannelTable& channels, std::int16_t number) {
    if (direct_) {
        // A FIFO without a reader fails here rather than take the copy.
        channels.openChannel(number, writeName_, ChannelAccess::ReadWrite);
        return;
    }
    // The channel gets a duplicate: this descriptor stays for the commit.
    FileDescriptor duplicate(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
    if (!duplicate.isOpen()) failWith(errno, FileRequest::Open);
    channels.adoptChannel(number, std::move(duplicate), writeName_);
}

OpenFile AtomicOutput::openFile() {
    if (direct_) return OpenFile::open(parseChannelName(writeName_), ChannelAccess::ReadWrite);
    FileDescriptor duplicate(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
    if (!duplicate.isOpen()) failWith(errno, FileRequest::Open);
    return OpenFile::adopt(std::move(duplicate), writeName_);
}

AtomicOutput::~AtomicOutput() {
    if (pending_) ::unlink(writeName_.c_str());
}

std::string AtomicOutput::linkUnnamed() {
    const std::string proc = "/proc/self/fd/" + std::to_string(file_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = directory_ + ".memoshift-" + randomLetters();
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno == EEXIST) continue;
        // Without /proc, the descriptor itself (which needs a capability).
        if (errno == ENOENT && ::linkat(file_.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return name;
        failWith(errno, FileRequest::Write);
    }
    failWith(EEXIST, FileRequest::Write);
}

void AtomicOutput::commit() {
    if (direct_ || !file_.isOpen()) return;
    // The data first: a rename that reaches the disk before the data would
    // leave an empty or partial output after a crash.
    if (sync_ && ::fdatasync(file_.get()) != 0) failWith(errno, FileRequest::Write);
    if (unnamed_) {
        writeName_ = linkUnnamed();
        pending_ = true;
    }
    if (::rename(writeName_.c_str(), target_.c_str()) != 0) failWith(errno, FileRequest::Write);
    pending_ = false;
    file_.reset();
    if (sync_) {
        // The new directory entry, so that the output stays replaced.
        const FileDescriptor directory(
            ::open(directory_.empty() ? "." : directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!directory.isOpen() || ::fsync(directory.get()) != 0) failWith(errno, FileRequest::Write);
    }
}

}  // namespace memokit::memoshift
