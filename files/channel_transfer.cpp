// The bulk forms of reading and writing used by the block copy: the same
// bytes as 512-byte pieces read and written one after the other, in far
// fewer system calls.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/failure.h"
#include "files/binary_channel.h"
#include "files/errno_codes.h"
#include "files/memo_file.h"

namespace memokit {

namespace {

constexpr int64_t BUFFER_CHUNK = 1 << 20;
constexpr int64_t FILE_RANGE_CHUNK = 1 << 30;
constexpr std::size_t ZERO_CHUNK = 64 * 1024;
constexpr char ZEROS[ZERO_CHUNK] = {};

// copy_file_range cannot serve this pair of files; plain reads and writes can.
bool needsBufferedCopy(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
           error == EBADF;
}

// No memory: std::bad_alloc, which the program run reports as code 7.
std::unique_ptr<char[]> transferBuffer(int64_t maxBytes) {
    return std::unique_ptr<char[]>(new char[std::min(maxBytes, BUFFER_CHUNK)]);
}

}  // namespace

int64_t BinaryChannel::copyTo(BinaryChannel& dest, int64_t maxBytes) {
    if (maxBytes <= 0 || isBuiltInDevice()) return 0;
    if (dest.isBuiltInDevice()) return skip(maxBytes);
    // Within one file a piece may be read after an earlier piece was written
    // over it, so only the piece sequence itself gives the same bytes.
    if (sameFileAs(dest)) return copyPieceByPiece(dest, maxBytes);
    if (isRegularFile() && dest.isRegularFile()) return copyByFileRange(dest, maxBytes);
    return copyThroughBuffer(dest, maxBytes);
}

int64_t BinaryChannel::copyPieceByPiece(BinaryChannel& dest, int64_t maxBytes) {
    int64_t total = 0;
    while (total < maxBytes) {
        const std::string piece = readBytes(static_cast<int>(std::min<int64_t>(BLOCK_SIZE, maxBytes - total)));
        if (piece.empty()) break;
        dest.writeBytes(piece);
        total += static_cast<int64_t>(piece.size());
    }
    return total;
}

int64_t BinaryChannel::copyByFileRange(BinaryChannel& dest, int64_t maxBytes) {
    int64_t total = 0;
    while (total < maxBytes) {
        loff_t from = position_;
        loff_t to = dest.position_;
        const auto want = static_cast<std::size_t>(std::min(maxBytes - total, FILE_RANGE_CHUNK));
        const ssize_t copied = ::copy_file_range(fd_.get(), &from, dest.fd_.get(), &to, want, 0);
        if (copied > 0) {
            dest.window_->noteChange(dest.position_, copied);
            position_ += copied;
            dest.position_ += copied;
            total += copied;
        } else if (copied == 0) {
            // The end of the source, or a file system that copies nothing
            // this way (a file whose length says 0): plain reads tell which.
            return total + copyThroughBuffer(dest, maxBytes - total);
        } else if (errno == EINTR) {
            continue;
        } else if (needsBufferedCopy(errno)) {
            return total + copyThroughBuffer(dest, maxBytes - total);
        } else {
            runTimeFailure(failureCodeForErrno(errno, FileRequest::Write));
        }
    }
    return total;
}

int64_t BinaryChannel::copyThroughBuffer(BinaryChannel& dest, int64_t maxBytes) {
    const std::unique_ptr<char[]> buffer = transferBuffer(maxBytes);
    int64_t total = 0;
    while (total < maxBytes) {
        const auto want = static_cast<std::size_t>(std::min(maxBytes - total, BUFFER_CHUNK));
        const std::size_t got = readRaw(buffer.get(), want);
        if (got == 0) break;
        dest.writeRaw(buffer.get(), got);
        total += static_cast<int64_t>(got);
    }
    return total;
}

int64_t BinaryChannel::skip(int64_t maxBytes) {
    if (maxBytes <= 0 || isBuiltInDevice()) return 0;
    if (isRegularFile()) {
        const int64_t skipped = std::clamp<int64_t>(getLength() - position_, 0, maxBytes);
        position_ += skipped;
        return skipped;
    }
    const std::unique_ptr<char[]> buffer = transferBuffer(maxBytes);
    int64_t total = 0;
    while (total < maxBytes) {
        const std::size_t got =
            readRaw(buffer.get(), static_cast<std::size_t>(std::min(maxBytes - total, BUFFER_CHUNK)));
        if (got == 0) break;
        total += static_cast<int64_t>(got);
    }
    return total;
}

void BinaryChannel::writeZeros(int64_t count) {
    if (isBuiltInDevice()) return;
    while (count > 0) {
        const auto piece = static_cast<std::size_t>(std::min<int64_t>(count, ZERO_CHUNK));
        writeRaw(ZEROS, piece);
        count -= static_cast<int64_t>(piece);
    }
}

}  // namespace memokit
