// One open file as the engines use it: its descriptor, its kind and the name
// it was opened by, and requests at explicit offsets, so that each caller
// keeps its own position. Two forms of request:
// - reporting (readAt, writeAt): the IoResult, for a caller that decides
//   itself which of its steps a failure belongs to; readFailureCode and
//   writeFailureCode give the code;
// - stopping (everything else): a failure throws FailureStop with its code
//   and the file's name; `sides`, when given, first hears which side of a
//   transfer failed.
// A file without offsets (a FIFO, a pipe) takes every request at its own
// pointer and ignores the offset given; a built-in device (NULL:, a
// terminal) takes every write and gives no bytes. Reads and writes give up
// when a signal handler interrupts them: only a stop signal does (the
// command line's watcher), and a FIFO or a full pipe that waits must not
// keep the program from it. Openings, changes of length and the kernel's
// copy between regular files, which never wait for a reader or a writer,
// are tried again.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/file_descriptor.h"
#include "core/posix_io.h"
#include "files/batched_writes.h"
#include "files/channel_name.h"
#include "files/errno_codes.h"
#include "files/mapped_window.h"

namespace memokit {

// What an existing file is opened for.
enum class ChannelAccess {
    // Reading and writing; when writing is refused for lack of permission or
    // on a read-only file system, reading only, and the first write then
    // stops with the code of that refusal (75 or 70).
    ReadWriteOrReadOnly,
    // Reading and writing, or a stop at the opening. A FIFO is opened for
    // writing only, and one without a reader stops the opening (53).
    ReadWrite,
    // A memo file or a source: as ReadWriteOrReadOnly, but what is no data
    // file (a FIFO, a socket, a character device) becomes a built-in device,
    // refused at the length query (5) like a terminal. Opened without
    // blocking, so that a FIFO without a writer is refused too.
    DataFile,
};

// Told which side of a bulk transfer failed, just before the failure stop,
// so that the caller can name its read step or its write step.
struct TransferSides {
    virtual ~TransferSides() = default;
    virtual void readFails() = 0;
    virtual void writeFails() = 0;
};

// Told of every change that a request makes to the file, so that a copy of
// some of its bytes kept above it (the channel's read window) stays true.
class FileChanges {
public:
    virtual ~FileChanges() = default;
    // `count` bytes of `data` now stand in the file at `offset`.
    virtual void written(int64_t offset, const char* data, std::size_t count) = 0;
    // `count` bytes at `offset` changed by other means (a copy, a clone).
    virtual void replaced(int64_t offset, int64_t count) = 0;
    // The length changed: any byte may be gone.
    virtual void resized() = 0;
};

class OpenFile {
public:
    // Opens the named file, creating it empty when nothing of that name
    // exists, or a built-in device for a device name. Never shortens a file.
    // A terminal is no data file: it becomes a built-in device, like KYBD:.
    static OpenFile open(const ChannelName& name, ChannelAccess access = ChannelAccess::ReadWriteOrReadOnly);
    // A file opened elsewhere (a temporary file as made, a file opened for
    // reading only): taking the descriptor over, not the name, keeps to that
    // very file. `path` names it in failures. Opened for reading only, it
    // refuses every write with 75.
    static OpenFile adopt(FileDescriptor fd, std::string path);

    OpenFile(OpenFile&&) noexcept = default;
    OpenFile& operator=(OpenFile&&) noexcept = default;

    bool isRegularFile() const { return kind_ == Kind::RegularFile; }
    // writeEach found the file cut while its writes were made: one behind
    // the cut may have lengthened it again.
    bool cutUnderWrites() const { return cutUnderWrites_; }
    bool isBuiltInDevice() const { return kind_ == Kind::BuiltInDevice; }
    // The file as opened, for failure lines; empty for a device name.
    const std::string& path() const { return path_; }
    bool sameFileAs(const OpenFile& other) const;
    // Who hears of the changes; nullptr for nobody.
    void watchChanges(FileChanges* watcher) { watcher_ = watcher; }

    // The length, asked of the file system at every call; code 5 on a
    // built-in device.
    int64_t length() const;
    // The start of the first hole at or after `from` (the file's end when
    // there is none): [from, dataEnd) holds data, and writing there takes no
    // new space. -1 where the file system cannot tell.
    int64_t dataEnd(int64_t from) const;
    // The start of the first data at or after `from` ([from, dataStart) is
    // a hole, zeros that take no space); `from` itself where the file system
    // cannot tell, the file's length when only a hole follows.
    int64_t dataStart(int64_t from) const;
    // Bytes that copies into this file shared with their source (a clone)
    // instead of copying them, so far.
    int64_t bytesShared() const { return shared_; }
    // A window that maps this file (see MappedWindow); on anything but a
    // regular file every cover() is refused. It must not outlive the file.
    MappedWindow window(MappedWindow::Access access) const {
        return MappedWindow(kind_ == Kind::RegularFile ? fd_.get() : -1, access);
    }
    // The file will be read on in order: a hint for the kernel's read-ahead,
    // which changes no result.
    void adviseSequentialReading() const;

    // Reporting forms. readAt: the bytes as they stand now, up to `count`,
    // fewer only at the end or at a failure. writeAt: all of them, or as far
    // as the failure or the full disk let it.
    IoResult readAt(int64_t offset, char* out, std::size_t count) const;
    IoResult writeAt(int64_t offset, const char* data, std::size_t count);
    // Writes in order, batched by `engine`, as writeAt of each one after the
    // other would leave them: the first one not written in full, with its
    // result, and none after it. None lengthens the file: one that would end
    // past the length the file has just then is not made (beyondEnd).
    BatchedWrites::Outcome writeEach(std::span<const WriteRequest> requests, BatchedWrites& engine);
    // The failure codes of their results: a read's errno; a write's errno,
    // or code 61 for a write cut short without one (a full disk).
    static int readFailureCode(int error);
    static int writeFailureCode(const IoResult& written);

    // Stopping forms. readOnce: one request, which a FIFO may answer with
    // fewer bytes than it will hold later; 0 at the end. writeAll: every
    // byte, or the stop (61 for a full disk).
    std::size_t readOnce(int64_t offset, char* out, std::size_t count, TransferSides* sides = nullptr);
    void writeAll(int64_t offset, const char* data, std::size_t count, TransferSides* sides = nullptr);

    // The bulk forms of the block copy, each with the bytes and the length
    // that 512-byte reads and writes of non-empty pieces give. copyTo copies
    // min(maxBytes, bytes left) from `from` to `dest` at `to`; skip counts
    // the bytes that many dropped reads would take; both return the count.
    // Where both files allow it and the offsets agree modulo 4096, copyTo
    // shares the extents (a clone) instead of copying bytes.
    int64_t copyTo(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides = nullptr);
    int64_t skip(int64_t from, int64_t maxBytes, TransferSides* sides = nullptr);
    void writeZeros(int64_t at, int64_t count, TransferSides* sides = nullptr);
    // The empty write: the file ends at `length`, cut or lengthened with
    // zeros. Anything but a regular file has no length to set: nothing.
    void setLength(int64_t length, TransferSides* sides = nullptr);
    // Length 0; on anything but a regular file nothing. Done so that
    // closing the file later costs no flush of its data.
    void makeEmpty();

private:
    // Seekable: a file that is not regular but has offsets (/dev/full).
    // Stream: no offsets (a FIFO, a terminal).
    enum class Kind { BuiltInDevice, RegularFile, Seekable, Stream };

    OpenFile() = default;
    static OpenFile openByName(const ChannelName& name, ChannelAccess access);
    static OpenFile onDescriptor(FileDescriptor opened, std::string path, int writeRefusal,
                                 ChannelAccess access = ChannelAccess::ReadWriteOrReadOnly);

    int64_t offsetForIo(int64_t offset) const { return kind_ == Kind::Stream ? -1 : offset; }
    // Stops with the code of the refusal when the file is open for reading only.
    void checkWritable() const;
    // A failure of a request on this file: the stop names the file.
    [[noreturn]] void failWithErrno(int error, FileRequest request) const;
    [[noreturn]] void fail(int code) const;
    void noteWritten(int64_t offset, const char* data, std::size_t count) const {
        if (watcher_ != nullptr) watcher_->written(offset, data, count);
    }
    void noteReplaced(int64_t offset, int64_t count) const {
        if (watcher_ != nullptr) watcher_->replaced(offset, count);
    }
    void noteResized() const {
        if (watcher_ != nullptr) watcher_->resized();
    }

    // copyTo's bytes of data, by the cheapest means the two files allow.
    int64_t copyData(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides);
    int64_t copyPieceByPiece(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides);
    int64_t copyByFileRange(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides);
    int64_t cloneAligned(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes);
    int64_t copyThroughBuffer(int64_t from, OpenFile& dest, int64_t to, int64_t maxBytes, TransferSides* sides);

    Kind kind_ = Kind::BuiltInDevice;
    std::string path_;  // the file as opened; empty for a device name
    FileDescriptor fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // The errno that refused writing when the file was opened; 0 when writable.
    int writeRefusal_ = 0;
    bool cutUnderWrites_ = false;
    FileChanges* watcher_ = nullptr;
    // The file system refused to share extents with this file once.
    bool cloneRefused_ = false;
    int64_t shared_ = 0;
};

}  // namespace memokit
