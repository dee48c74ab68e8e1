#include "files/binary_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "core/failure.h"
#include "core/numeric.h"
#include "core/posix_io.h"
#include "files/errno_codes.h"
#include "files/name_resolution.h"

// Every request gives up when a signal handler interrupts it: only a stop
// signal does (the command line's watcher), and a pipe or FIFO that waits
// must not keep the program from it.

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

// The nearest whole number, halves to the even one; false outside the
// signed 32-bit range (NaN included).
bool roundedPosition(double x, int64_t& rounded) {
    // A whole position (every block of a whole or half block number) is its
    // own rounding; the exact rounding below costs a block scan dearly.
    if (x >= 0 && x <= 2147483647.0) {
        const auto truncated = static_cast<int64_t>(x);
        if (static_cast<double>(truncated) == x) {
            rounded = truncated;
            return true;
        }
    }
    const long double whole = roundHalfEven(x);
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return false;
    rounded = static_cast<int64_t>(whole);
    return true;
}

}  // namespace

BinaryChannel BinaryChannel::open(const ChannelName& name, ChannelAccess access) {
    if (!name.isBuiltInDevice()) return openFile(name, access);
    BinaryChannel channel;
    channel.kind_ = Kind::BuiltInDevice;
    return channel;
}

BinaryChannel BinaryChannel::openFile(const ChannelName& name, ChannelAccess access) {
    const ResolvedName resolved = resolveFileName(name.typed);
    constexpr int FLAGS = O_RDWR | O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    int writeRefusal = 0;
    if (resolved.exists) {
        fd = openRetrying(resolved.path, FLAGS);
        // A file that may only be read (an archive, mounted media, another
        // user's file) is still shown and copied; only a write is refused.
        if (fd < 0 && access == ChannelAccess::ReadWriteOrReadOnly &&
            (errno == EACCES || errno == EPERM || errno == EROFS)) {
            writeRefusal = errno;
            fd = openRetrying(resolved.path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) writeRefusal = 0;
        }
        // ENOENT here is a dangling link: the file it names gets created.
        if (fd < 0 && errno != ENOENT) failOpening(resolved.path, errno, FileRequest::Open);
    }
    if (fd < 0) {
        fd = openRetrying(resolved.path, FLAGS | O_CREAT);
        if (fd < 0) failOpening(resolved.path, errno, FileRequest::Create);
    }

    BinaryChannel channel;
    channel.path_ = resolved.path;
    channel.fd_ = FileDescriptor(fd);
    channel.writeRefusal_ = writeRefusal;
    struct stat info {};
    if (::fstat(fd, &info) != 0) failOpening(resolved.path, errno, FileRequest::Open);
    if (S_ISCHR(info.st_mode) && ::isatty(fd)) {
        // The keyboard is read by the console alone: typed keys must never
        // become data, nor be taken from the keyboard watcher.
        channel.fd_.reset();
        channel.kind_ = Kind::BuiltInDevice;
        return channel;
    }
    channel.device_ = info.st_dev;
    channel.inode_ = info.st_ino;
    if (S_ISREG(info.st_mode)) {
        channel.kind_ = Kind::RegularFile;
        channel.window_ = std::make_shared<ReadWindow>();
    } else {
        channel.kind_ = ::lseek(fd, 0, SEEK_CUR) >= 0 ? Kind::Seekable : Kind::Stream;
    }
    return channel;
}

void BinaryChannel::failWithErrno(int error, FileRequest request) const { fail(failureCodeForErrno(error, request)); }

void BinaryChannel::fail(int code) const { throw FailureStop{code, path_}; }

std::string BinaryChannel::readBytes(int count) {
    if (count < 0 || count > MAX_READ_COUNT) runTimeFailure(FAIL_ILLEGAL_ARGUMENT);
    std::string bytes;
    if (kind_ == Kind::BuiltInDevice) return bytes;
    bytes.resize(static_cast<std::size_t>(count));
    std::size_t got = 0;
    if (kind_ == Kind::RegularFile) {
        while (got < bytes.size()) {
            const int64_t at = position_ + static_cast<int64_t>(got);
            if (!window_->covers(at)) {
                window_->fill(fd_.get(), at);
                if (!window_->covers(at)) break;  // the end of the file
            }
            got += window_->copyOut(at, bytes.data() + got, bytes.size() - got);
        }
        position_ += static_cast<int64_t>(got);
    } else if (count > 0) {
        got = readRaw(bytes.data(), bytes.size());
    }
    bytes.resize(got);
    return bytes;
}

std::size_t BinaryChannel::readRaw(char* buffer, std::size_t count, TransferSides* sides) {
    const IoResult read = readOnce(fd_.get(), buffer, count, offsetForIo(), OnInterrupt::GiveUp);
    if (read.error != 0) {
        if (sides) sides->readFails();
        failWithErrno(read.error, FileRequest::Read);
    }
    position_ += static_cast<int64_t>(read.done);
    return read.done;
}

void BinaryChannel::writeBytes(std::string_view bytes) {
    if (kind_ == Kind::BuiltInDevice) return;
    if (bytes.empty()) {
        truncateAtPosition();
        return;
    }
    writeRaw(bytes.data(), bytes.size());
}

void BinaryChannel::checkWritable() const {
    if (writeRefusal_ != 0) failWithErrno(writeRefusal_, FileRequest::Write);
}

void BinaryChannel::writeRaw(const char* data, std::size_t count, TransferSides* sides) {
    checkWritable();
    const IoResult written = writeFully(fd_.get(), data, count, offsetForIo(), OnInterrupt::GiveUp);
    if (window_) window_->noteWrite(position_, data, written.done);
    position_ += static_cast<int64_t>(written.done);
    if (written.done < count) {
        if (sides) sides->writeFails();
        fail(writeFailureCode(written));
    }
}

IoResult BinaryChannel::readFresh(int64_t offset, char* out, std::size_t count) {
    if (kind_ == Kind::BuiltInDevice || count == 0) return {};
    return readFully(fd_.get(), out, count, kind_ == Kind::Stream ? -1 : offset, OnInterrupt::GiveUp);
}

IoResult BinaryChannel::writeAt(int64_t offset, const char* data, std::size_t count) {
    if (kind_ == Kind::BuiltInDevice) return {count, 0};
    if (writeRefusal_ != 0) return {0, writeRefusal_};
    const IoResult written =
        writeFully(fd_.get(), data, count, kind_ == Kind::Stream ? -1 : offset, OnInterrupt::GiveUp);
    if (window_) window_->noteWrite(offset, data, written.done);
    return written;
}

bool BinaryChannel::holdsDataThroughout(int64_t from, int64_t to) const {
    const int64_t end = dataEnd(from);
    return end >= 0 && end >= to;
}

void BinaryChannel::adviseSequentialReading() const {
    // A hint refused changes nothing: its result does not matter.
    if (kind_ == Kind::RegularFile) (void)memokit::adviseSequentialReading(fd_.get());
}

int64_t BinaryChannel::dataEnd(int64_t from) const {
    if (kind_ != Kind::RegularFile) return -1;
    const off_t hole = ::lseek(fd_.get(), from, SEEK_HOLE);
    return hole >= 0 ? static_cast<int64_t>(hole) : -1;
}

int BinaryChannel::readFailureCode(int error) { return failureCodeForErrno(error, FileRequest::Read); }

int BinaryChannel::writeFailureCode(const IoResult& written) {
    return written.error == 0 ? FAIL_DISK_FULL : failureCodeForErrno(written.error, FileRequest::Write);
}

bool BinaryChannel::roundPosition(double position, int64_t& rounded) {
    return roundedPosition(position, rounded) && rounded >= 0;
}

int BinaryChannel::roundingFailureCode(double position) {
    int64_t rounded = 0;
    if (!roundedPosition(position, rounded)) return FAIL_OVERFLOW;
    return failureCodeForErrno(EINVAL, FileRequest::Seek);
}

void BinaryChannel::truncateAtPosition(TransferSides* sides) {
    // A FIFO or a device has no length to set: the empty write changes nothing.
    if (kind_ != Kind::RegularFile) return;
    checkWritable();
    window_->drop();
    if (const int error = ftruncateRetrying(fd_.get(), position_)) {
        if (sides) sides->writeFails();
        failWithErrno(error, FileRequest::Resize);
    }
}

void BinaryChannel::makeEmpty() {
    if (kind_ != Kind::RegularFile) return;
    // Cutting a file that is empty already would still make some file
    // systems flush it at close.
    if (getLength() == 0) return;
    checkWritable();
    window_->drop();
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

void BinaryChannel::setPosition(double position) {
    int64_t rounded = 0;
    if (!roundedPosition(position, rounded)) runTimeFailure(FAIL_OVERFLOW);
    // A file pointer cannot stand before the file's start.
    if (rounded < 0 && kind_ != Kind::BuiltInDevice) failWithErrno(EINVAL, FileRequest::Seek);
    position_ = rounded;
}

int64_t BinaryChannel::getPosition() const {
    if (kind_ == Kind::BuiltInDevice) fail(FAIL_ILLEGAL_ARGUMENT);
    return position_;
}

int64_t BinaryChannel::getLength() const {
    if (kind_ == Kind::BuiltInDevice) fail(FAIL_ILLEGAL_ARGUMENT);
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) failWithErrno(errno, FileRequest::Length);
    return static_cast<int64_t>(info.st_size);
}

bool BinaryChannel::sameFileAs(const BinaryChannel& other) const {
    return kind_ != Kind::BuiltInDevice && other.kind_ != Kind::BuiltInDevice && device_ == other.device_ &&
           inode_ == other.inode_;
}

void BinaryChannel::shareReadWindowWith(const BinaryChannel& other) {
    if (sameFileAs(other) && window_ && other.window_) window_ = other.window_;
}

}  // namespace memokit
