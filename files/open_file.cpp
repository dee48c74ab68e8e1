#include "files/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/failure.h"
#include "files/errno_codes.h"
#include "files/name_resolution.h"

namespace memokit {

namespace {

int openRetrying(const std::string& path, int flags) {
    while (true) {
        const int fd = ::open(path.c_str(), flags, 0666);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

[[noreturn]] void failOpening(const std::string& path, int error, FileRequest request) {
    throw FailureStop{failureCodeForErrno(error, request), path};
}

int ftruncateRetrying(int fd, int64_t length) {
    while (true) {
        if (::ftruncate(fd, length) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

OpenFile OpenFile::open(const ChannelName& name, ChannelAccess access) {
    if (!name.isBuiltInDevice()) return openByName(name, access);
    OpenFile file;
    file.kind_ = Kind::BuiltInDevice;
    return file;
}

OpenFile OpenFile::openByName(const ChannelName& name, ChannelAccess access) {
    const ResolvedName resolved = resolveFileName(name.typed);
    // Never waiting in open(): a FIFO without its other side would hold the
    // program there, out of reach of F1. The flag goes once the file's kind
    // is known (onDescriptor).
    constexpr int FLAGS = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    int writeRefusal = 0;
    if (resolved.exists) {
        // An output FIFO is opened for writing only from the first: opened
        // for reading too, even for a moment, it would wake a reader waiting
        // in open() and leave it at an end of file. (onDescriptor checks
        // what was opened.)
        struct stat info {};
        const bool fifo = access == ChannelAccess::ReadWrite && ::stat(resolved.path.c_str(), &info) == 0 &&
                          S_ISFIFO(info.st_mode);
        fd = openRetrying(resolved.path, fifo ? O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK : FLAGS);
        // A file that may only be read (an archive, mounted media, another
        // user's file) is still shown and copied; only a write is refused.
        if (fd < 0 && access != ChannelAccess::ReadWrite && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            writeRefusal = errno;
            fd = openRetrying(resolved.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) writeRefusal = 0;
        }
        // ENOENT here is a dangling link: the file it names gets created.
        if (fd < 0 && errno != ENOENT) failOpening(resolved.path, errno, FileRequest::Open);
    }
    if (fd < 0) {
        fd = openRetrying(resolved.path, FLAGS | O_CREAT);
        if (fd < 0) failOpening(resolved.path, errno, FileRequest::Create);
    }
    return onDescriptor(FileDescriptor(fd), resolved.path, writeRefusal, access);
}

OpenFile OpenFile::adopt(FileDescriptor fd, std::string path) {
    // A descriptor for reading only refuses every write as a file that may
    // only be read does.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    const int writeRefusal = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY ? EACCES : 0;
    return onDescriptor(std::move(fd), std::move(path), writeRefusal);
}

OpenFile OpenFile::onDescriptor(FileDescriptor opened, std::string path, int writeRefusal, ChannelAccess access) {
    OpenFile file;
    file.path_ = std::move(path);
    file.fd_ = std::move(opened);
    file.writeRefusal_ = writeRefusal;
    int fd = file.fd_.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) failOpening(file.path_, errno, FileRequest::Open);
    if (S_ISCHR(info.st_mode) && ::isatty(fd)) {
        // The keyboard is read by the console alone: typed keys must never
        // become data, nor be taken from the keyboard watcher.
        file.fd_.reset();
        file.kind_ = Kind::BuiltInDevice;
        return file;
    }
    if (access == ChannelAccess::DataFile &&
        (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode))) {
        // No data file: reading it would wait for ever (a FIFO) or never
        // end (/dev/zero).
        file.fd_.reset();
        file.kind_ = Kind::BuiltInDevice;
        return file;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) failOpening(file.path_, errno, FileRequest::Open);
    if (access == ChannelAccess::ReadWrite && S_ISFIFO(info.st_mode) != ((flags & O_ACCMODE) == O_WRONLY)) {
        // Open for reading too, a FIFO would take the output with nobody to
        // read it: for writing only, it has a reader or fails here. Its own
        // description goes first, or it would be the reader. (Only when the
        // name changed kind since openByName looked: a FIFO now, or no
        // longer one.)
        const int reopen = S_ISFIFO(info.st_mode) ? O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK
                                                  : O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        file.fd_.reset();
        file.fd_ = FileDescriptor(openRetrying(file.path_, reopen));
        if (!file.fd_.isOpen()) failOpening(file.path_, errno, FileRequest::Open);
        fd = file.fd_.get();
        if (::fstat(fd, &info) != 0) failOpening(file.path_, errno, FileRequest::Open);
        flags = ::fcntl(fd, F_GETFL);
    }
    // From here on requests wait as usual (a stop signal still ends them).
    if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        failOpening(file.path_, errno, FileRequest::Open);
    }
    file.device_ = info.st_dev;
    file.inode_ = info.st_ino;
    if (S_ISREG(info.st_mode)) {
        file.kind_ = Kind::RegularFile;
    } else {
        file.kind_ = ::lseek(fd, 0, SEEK_CUR) >= 0 ? Kind::Seekable : Kind::Stream;
    }
    return file;
}

bool OpenFile::sameFileAs(const OpenFile& other) const {
    return kind_ != Kind::BuiltInDevice && other.kind_ != Kind::BuiltInDevice && device_ == other.device_ &&
           inode_ == other.inode_;
}

void OpenFile::failWithErrno(int error, FileRequest request) const { fail(failureCodeForErrno(error, request)); }

void OpenFile::fail(int code) const { throw FailureStop{code, path_}; }

void OpenFile::checkWritable() const {
    if (writeRefusal_ != 0) failWithErrno(writeRefusal_, FileRequest::Write);
}

int64_t OpenFile::length() const {
    if (kind_ == Kind::BuiltInDevice) fail(FAIL_ILLEGAL_ARGUMENT);
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) failWithErrno(errno, FileRequest::Length);
    return static_cast<int64_t>(info.st_size);
}

void OpenFile::adviseSequentialReading() const {
    // A hint refused changes nothing: its result does not matter.
    if (kind_ == Kind::RegularFile) (void)memokit::adviseSequentialReading(fd_.get());
}

int64_t OpenFile::dataEnd(int64_t from) const {
    if (kind_ != Kind::RegularFile) return -1;
    const off_t hole = ::lseek(fd_.get(), from, SEEK_HOLE);
    return hole >= 0 ? static_cast<int64_t>(hole) : -1;
}

int64_t OpenFile::dataStart(int64_t from) const {
    if (kind_ != Kind::RegularFile) return from;
    const off_t data = ::lseek(fd_.get(), from, SEEK_DATA);
    if (data >= 0) return static_cast<int64_t>(data);
    return errno == ENXIO ? std::max(from, length()) : from;
}

IoResult OpenFile::readAt(int64_t offset, char* out, std::size_t count) const {
    if (kind_ == Kind::BuiltInDevice || count == 0) return {};
    return readFully(fd_.get(), out, count, offsetForIo(offset), OnInterrupt::GiveUp);
}

BatchedWrites::Outcome OpenFile::writeEach(std::span<const WriteRequest> requests, BatchedWrites& engine) {
    if (requests.empty()) return {0, {}};
    if (kind_ != Kind::RegularFile) {
        // No offsets to batch at (or nothing to write to): one by one.
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const IoResult written = writeAt(requests[i].offset, requests[i].data, requests[i].count);
            if (written.done < requests[i].count) return {i, written};
        }
        return {requests.size(), {}};
    }
    if (writeRefusal_ != 0) return {0, {0, writeRefusal_}};
    const BatchedWrites::Outcome outcome = engine.write(fd_.get(), requests);
    for (std::size_t i = 0; i < outcome.failed; ++i)
        noteWritten(requests[i].offset, requests[i].data, requests[i].count);
    if (outcome.failed < requests.size()) {
        noteWritten(requests[outcome.failed].offset, requests[outcome.failed].data, outcome.result.done);
    }
    cutUnderWrites_ = cutUnderWrites_ || outcome.cutUnderWrites;
    return outcome;
}

IoResult OpenFile::writeAt(int64_t offset, const char* data, std::size_t count) {
    if (kind_ == Kind::BuiltInDevice) return {count, 0};
    if (writeRefusal_ != 0) return {0, writeRefusal_};
    const IoResult written = writeFully(fd_.get(), data, count, offsetForIo(offset), OnInterrupt::GiveUp);
    noteWritten(offset, data, written.done);
    return written;
}

int OpenFile::readFailureCode(int error) { return failureCodeForErrno(error, FileRequest::Read); }

int OpenFile::writeFailureCode(const IoResult& written) {
    return written.error == 0 ? FAIL_DISK_FULL : failureCodeForErrno(written.error, FileRequest::Write);
}

std::size_t OpenFile::readOnce(int64_t offset, char* out, std::size_t count, TransferSides* sides) {
    if (kind_ == Kind::BuiltInDevice || count == 0) return 0;
    const IoResult read = memokit::readOnce(fd_.get(), out, count, offsetForIo(offset), OnInterrupt::GiveUp);
    if (read.error != 0) {
        if (sides) sides->readFails();
        failWithErrno(read.error, FileRequest::Read);
    }
    return read.done;
}

void OpenFile::writeAll(int64_t offset, const char* data, std::size_t count, TransferSides* sides) {
    if (kind_ == Kind::BuiltInDevice) return;
    checkWritable();
    const IoResult written = writeFully(fd_.get(), data, count, offsetForIo(offset), OnInterrupt::GiveUp);
    noteWritten(offset, data, written.done);
    if (written.done < count) {
        if (sides) sides->writeFails();
        fail(writeFailureCode(written));
    }
}

void OpenFile::setLength(int64_t length, TransferSides* sides) {
    // A FIFO or a device has no length to set: the empty write changes nothing.
    if (kind_ != Kind::RegularFile) return;
    checkWritable();
    noteResized();
    if (const int error = ftruncateRetrying(fd_.get(), length)) {
        if (sides) sides->writeFails();
        failWithErrno(error, FileRequest::Resize);
    }
}

void OpenFile::makeEmpty() {
    if (kind_ != Kind::RegularFile) return;
    // Cutting a file that is empty already would still make some file
    // systems flush it at close.
    if (length() == 0) return;
    checkWritable();
    noteResized();
    // ext4 marks a file cut to length 0 for a flush of its new data when the
    // description that cut it is closed (its guard for files rewritten in
    // place). Cut through a description of our own and close that at once:
    // its flush finds nothing to write, and the mark is gone before the copy.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    const int other = openRetrying(self, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (other >= 0) {
        const FileDescriptor cutter(other);
        if (const int error = ftruncateRetrying(other, 0)) failWithErrno(error, FileRequest::Resize);
        return;
    }
    if (const int error = ftruncateRetrying(fd_.get(), 0)) failWithErrno(error, FileRequest::Resize);
}

}  // namespace memokit
