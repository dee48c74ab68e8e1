/*
 * Keeps a byte position beside an open file and turns each sequential request into one at that
 * offset. A regular file is read through a window that the file reports its changes to; any other
 * file is read directly, and a built-in device yields no bytes and ignores writes. The position
 * moves by the bytes that really went through, not by the count asked for.
 */
#include "files/binary_channel.h"

#include <cerrno>

#include "core/failure.h"
#include "files/byte_position.h"
#include "files/errno_codes.h"

namespace memokit {

BinaryChannel::BinaryChannel(OpenFile file) : file_(std::move(file)) {
    if (file_.isRegularFile()) {
        window_ = std::make_shared<ReadWindow>();
        file_.watchChanges(window_.get());
    }
}

BinaryChannel BinaryChannel::open(const ChannelName& name, ChannelAccess access) {
    return BinaryChannel(OpenFile::open(name, access));
}

BinaryChannel BinaryChannel::adopt(FileDescriptor fd, std::string path) {
    return BinaryChannel(OpenFile::adopt(std::move(fd), std::move(path)));
}

std::string BinaryChannel::readBytes(int count) {
    if (count < 0 || count > MAX_READ_COUNT) runTimeFailure(FAIL_ILLEGAL_ARGUMENT);
    std::string bytes;
    if (file_.isBuiltInDevice()) return bytes;
    bytes.resize(static_cast<std::size_t>(count));
    std::size_t got = 0;
    if (window_) {
        // With the file ending at 1040, a read of 100 bytes at 1000 copies 40 in all, finds 1040
        // still uncovered after a fill, and returns those 40.
        while (got < bytes.size()) {
            const int64_t at = position_ + static_cast<int64_t>(got);
            if (!window_->covers(at)) {
                window_->fill(file_, at);
                if (!window_->covers(at)) break;  // the end of the file
            }
            got += window_->copyOut(at, bytes.data() + got, bytes.size() - got);
        }
    } else {
        got = file_.readOnce(position_, bytes.data(), bytes.size());
    }
    position_ += static_cast<int64_t>(got);
    bytes.resize(got);
    return bytes;
}

void BinaryChannel::writeBytes(std::string_view bytes) {
    if (file_.isBuiltInDevice()) return;
    if (bytes.empty()) {
        file_.setLength(position_);
        return;
    }
    const IoResult written = file_.writeAt(position_, bytes.data(), bytes.size());
    // The bytes that did go out stay written, and the position is behind them.
    position_ += static_cast<int64_t>(written.done);
    if (written.done < bytes.size()) throw FailureStop{OpenFile::writeFailureCode(written), file_.path()};
}

void BinaryChannel::setPosition(double position) {
    int64_t rounded = 0;
    // Nothing is stored until both checks pass, so a refused position leaves the old one in place.
    if (!roundToPosition(position, rounded)) runTimeFailure(FAIL_OVERFLOW);
    // A file pointer cannot stand before the file's start.
    if (rounded < 0 && !file_.isBuiltInDevice()) {
        throw FailureStop{failureCodeForErrno(EINVAL, FileRequest::Seek), file_.path()};
    }
    position_ = rounded;
}

int64_t BinaryChannel::getPosition() const {
    if (file_.isBuiltInDevice()) throw FailureStop{FAIL_ILLEGAL_ARGUMENT, file_.path()};
    return position_;
}

void BinaryChannel::shareReadWindowWith(const BinaryChannel& other) {
    if (window_ && other.window_ && file_.sameFileAs(other.file_)) {
        // Assigning lets go of this channel's own window, so the file must be pointed at the
        // shared one too, or it would go on reporting to a window that may be gone.
        window_ = other.window_;
        file_.watchChanges(window_.get());
    }
}

}  // namespace memokit
