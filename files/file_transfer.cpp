// The bulk forms of reading and writing used by the block copy: the same
// bytes as 512-byte pieces read and written one after the other, in far
// fewer system calls.
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/failure.h"
#include "files/errno_codes.h"
#include "files/extent_clone.h"
#include "files/memo_file.h"
#include "files/open_file.h"

namespace memokit {

namespace {

constexpr int64_t BUFFER_CHUNK = 1 << 20;
constexpr int64_t FILE_RANGE_CHUNK = 1 << 30;
constexpr std::size_t ZERO_CHUNK = 64 * 1024;
// Extents are shared in units of the file system's block: 4096 on xfs and btrfs.
constexpr int64_t CLONE_UNIT = 4096;
constexpr char ZEROS[ZERO_CHUNK] = {};

// No memory: std::bad_alloc, which the program run reports as code 7.
std::unique_ptr<char[]> transferBuffer(int64_t maxBytes) {
    return std::unique_ptr<char[]>(new char[std::min(maxBytes, BUFFER_CHUNK)]);
}

// Whether the file system of `fd` neither shares extents nor copies by
// itself (ext2/3/4, tmpfs): the kernel's copy is then a page cache copy.
bool copiesOnlyThroughPageCache(int fd) {
    constexpr unsigned long EXT_MAGIC = 0xEF53;
    constexpr unsigned long TMPFS_MAGIC = 0x01021994;
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    const auto type = static_cast<unsigned long>(info.f_type);
    return type == EXT_MAGIC || type == TMPFS_MAGIC;
}

}  // namespace

int64_t OpenFile::copyTo(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides) {
    if (maxBytes <= 0 || isBuiltInDevice()) return 0;
    if (dest.isBuiltInDevice()) return skip(from, maxBytes, sides);
    // Within one file a piece may be read after an earlier piece was written
    // over it, so only the piece sequence itself gives the same bytes.
    if (sameFileAs(dest)) return copyPieceByPiece(from, dest, to, maxBytes, sides);
    if (!isRegularFile() || !dest.isRegularFile()) return copyData(from, dest, to, maxBytes, sides);
    // A sparse source keeps its holes: where the output holds nothing yet,
    // a hole is made by the output's length alone, never written as zeros
    // (a 64 GiB file of holes takes no time and no space).
    int64_t total = 0;
    while (total < maxBytes) {
        const int64_t at = from + total;
        off_t data = ::lseek(fd_.get(), at, SEEK_DATA);
        if (data < 0 && errno != ENXIO) return total + copyData(at, dest, to + total, maxBytes - total, sides);
        const int64_t end = length();
        if (data < 0 || data > end) data = end;  // a hole to the end
        if (data > at) {
            const int64_t hole = std::min<int64_t>(data - at, maxBytes - total);
            const int64_t destAt = to + total;
            if (dest.length() <= destAt) {
                dest.setLength(destAt + hole, sides);
                total += hole;
                continue;
            }
            const int64_t copied = copyData(at, dest, destAt, hole, sides);
            total += copied;
            if (copied < hole) break;
            continue;
        }
        if (at >= end) break;
        const off_t holeAt = ::lseek(fd_.get(), at, SEEK_HOLE);
        int64_t span = maxBytes - total;
        if (holeAt > at) span = std::min<int64_t>(holeAt - at, span);
        const int64_t copied = copyData(at, dest, to + total, span, sides);
        total += copied;
        if (copied < span) break;
    }
    return total;
}

int64_t OpenFile::copyData(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides) {
    // Offsets that differ modulo the clone unit can never share an extent,
    // and some file systems share none at all; there a copy through a
    // buffer is faster than the kernel's own copy through the page cache,
    // which (for offsets that differ) meets every page of the output twice.
    if (isRegularFile() && dest.isRegularFile() && from % CLONE_UNIT == to % CLONE_UNIT &&
        !copiesOnlyThroughPageCache(dest.fd_.get())) {
        return copyByFileRange(from, dest, to, maxBytes, sides);
    }
    return copyThroughBuffer(from, dest, to, maxBytes, sides);
}

int64_t OpenFile::copyPieceByPiece(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides) {
    int64_t total = 0;
    while (total < maxBytes) {
        const auto want = static_cast<std::size_t>(std::min<int64_t>(BLOCK_SIZE, maxBytes - total));
        char piece[BLOCK_SIZE];
        const std::size_t got = readOnce(from + total, piece, want, sides);
        if (got == 0) break;
        dest.writeAll(to + total, piece, got, sides);
        total += static_cast<int64_t>(got);
    }
    return total;
}

// Shares the source's extents with the output where both offsets stand at
// the same place of a clone unit: the bytes are those of a copy, and no byte
// moves. Returns what it shared; 0 where the file system cannot.
int64_t OpenFile::cloneAligned(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes) {
    if (dest.cloneRefused_ || from % CLONE_UNIT != 0 || to % CLONE_UNIT != 0) return 0;
    const int64_t left = length() - from;
    int64_t count = std::min(maxBytes, left);
    // Only a range that ends at the source's end may end inside a unit.
    if (count < left) count -= count % CLONE_UNIT;
    if (count <= 0) return 0;
    if (cloneFileRange(fd_.get(), from, count, dest.fd_.get(), to) != 0) {
        // Not shareable here (ext4, tmpfs, two file systems, ...): copy instead.
        dest.cloneRefused_ = true;
        return 0;
    }
    dest.noteReplaced(to, count);
    dest.shared_ += count;
    return count;
}

int64_t OpenFile::copyByFileRange(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides) {
    int64_t total = 0;
    // The offsets agree modulo the clone unit (copyData sees to it): the
    // head up to the next unit is copied and the rest shared.
    while (total < maxBytes) {
        const int64_t shared = cloneAligned(from + total, dest, to + total, maxBytes - total);
        total += shared;
        if (shared > 0) continue;
        loff_t source = from + total;
        loff_t target = to + total;
        int64_t wanted = std::min(maxBytes - total, FILE_RANGE_CHUNK);
        if (!dest.cloneRefused_ && source % CLONE_UNIT != 0) {
            wanted = std::min<int64_t>(wanted, CLONE_UNIT - source % CLONE_UNIT);
        }
        const auto want = static_cast<std::size_t>(wanted);
        const ssize_t copied = ::copy_file_range(fd_.get(), &source, dest.fd_.get(), &target, want, 0);
        if (copied > 0) {
            dest.noteReplaced(to + total, copied);
            total += copied;
        } else if (copied == 0) {
            // The end of the source, or a file system that copies nothing
            // this way (a file whose length says 0): plain reads tell which.
            return total + copyThroughBuffer(from + total, dest, to + total, maxBytes - total, sides);
        } else if (errno == EINTR) {
            continue;
        } else {
            // Either this pair cannot be copied this way, or a read or a
            // write failed: plain reads and writes tell which side it was.
            return total + copyThroughBuffer(from + total, dest, to + total, maxBytes - total, sides);
        }
    }
    return total;
}

int64_t OpenFile::copyThroughBuffer(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides) {
    const std::unique_ptr<char[]> buffer = transferBuffer(maxBytes);
    int64_t total = 0;
    while (total < maxBytes) {
        const auto want = static_cast<std::size_t>(std::min(maxBytes - total, BUFFER_CHUNK));
        const std::size_t got = readOnce(from + total, buffer.get(), want, sides);
        if (got == 0) break;
        dest.writeAll(to + total, buffer.get(), got, sides);
        total += static_cast<int64_t>(got);
    }
    return total;
}

int64_t OpenFile::skip(int64_t from, int64_t maxBytes, TransferSides* sides) {
    if (maxBytes <= 0 || isBuiltInDevice()) return 0;
    if (isRegularFile()) return std::clamp<int64_t>(length() - from, 0, maxBytes);
    const std::unique_ptr<char[]> buffer = transferBuffer(maxBytes);
    int64_t total = 0;
    while (total < maxBytes) {
        const std::size_t got = readOnce(from + total, buffer.get(),
                                         static_cast<std::size_t>(std::min(maxBytes - total, BUFFER_CHUNK)), sides);
        if (got == 0) break;
        total += static_cast<int64_t>(got);
    }
    return total;
}

void OpenFile::writeZeros(int64_t at, int64_t count, TransferSides* sides) {
    if (isBuiltInDevice()) return;
    while (count > 0) {
        const auto piece = static_cast<std::size_t>(std::min<int64_t>(count, ZERO_CHUNK));
        writeAll(at, ZEROS, piece, sides);
        at += static_cast<int64_t>(piece);
        count -= static_cast<int64_t>(piece);
    }
}

}  // namespace memokit
