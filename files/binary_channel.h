// One open channel: a file open for reading and writing (or for reading
// only, when writing it is refused) with a byte position, or one of the
// built-in devices. Every write reaches the file at once; reads of a regular
// file are served from a shared ReadWindow, which makes them cheap without
// changing any result.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/file_descriptor.h"
#include "core/posix_io.h"
#include "files/channel_name.h"
#include "files/errno_codes.h"
#include "files/read_window.h"

namespace memokit {

inline constexpr int MAX_READ_COUNT = 32767;

// What an existing file is opened for.
enum class ChannelAccess {
    // Reading and writing; when writing is refused for lack of permission or
    // on a read-only file system, reading only, and the first write then
    // stops with the code of that refusal (75 or 70).
    ReadWriteOrReadOnly,
    // Reading and writing, or a stop at the opening.
    ReadWrite,
};

// Told which side of a bulk transfer failed, just before the failure stop,
// so that the caller can name its read step or its write step.
struct TransferSides {
    virtual ~TransferSides() = default;
    virtual void readFails() = 0;
    virtual void writeFails() = 0;
};

class BinaryChannel {
public:
    // Opens the named file, creating it empty when nothing of that name
    // exists, or a device channel for a device name. Never shortens a file.
    // A terminal is no data file: it becomes a device channel, like KYBD:.
    static BinaryChannel open(const ChannelName& name, ChannelAccess access = ChannelAccess::ReadWriteOrReadOnly);

    BinaryChannel(BinaryChannel&&) noexcept = default;
    BinaryChannel& operator=(BinaryChannel&&) noexcept = default;

    // Up to `count` (0 to 32767) bytes from the position on, fewer or none
    // at the end; the position moves past them.
    std::string readBytes(int count);
    // Overwrites and lengthens from the position; the empty string sets the
    // file's length to the position. A short write stops with code 61.
    void writeBytes(std::string_view bytes);

    // Rounds half to even; outside the signed 32-bit range: code 6.
    void setPosition(double position);
    // Code 5 on a device channel.
    int64_t getPosition() const;
    // Asked of the file system at every call; code 5 on a device channel.
    int64_t getLength() const;

    // Bulk forms whose results equal those of 512-byte readBytes and
    // writeBytes of non-empty pieces. copyTo copies min(maxBytes, bytes
    // left) from this position to dest's position; skip moves on as that
    // many dropped reads would; both return the count. Neither makes the
    // empty write: where the pieces would end with one, truncateAtPosition.
    // `sides`, when given, hears which side fails before the stop. Where
    // both files allow it and their offsets agree modulo 4096, copyTo shares
    // the extents (a clone) instead of copying bytes.
    int64_t copyTo(BinaryChannel& dest, int64_t maxBytes, TransferSides* sides = nullptr);
    int64_t skip(int64_t maxBytes, TransferSides* sides = nullptr);
    void writeZeros(int64_t count, TransferSides* sides = nullptr);
    // The empty write.
    void truncateAtPosition(TransferSides* sides = nullptr);
    // Length 0, the position stays; on anything but a regular file nothing.
    // Done so that closing the file later costs no flush of its data.
    void makeEmpty();

    // Requests at explicit offsets for the block scan, which keeps its own
    // position. readFresh always asks the file (never the read window):
    // the bytes as they stand now, up to `count`, fewer at the end; it
    // reports a failure instead of stopping. writeAt likewise; the read
    // window follows what it wrote.
    IoResult readFresh(int64_t offset, char* out, std::size_t count);
    // The file will be read on in order from here: a hint for the kernel's
    // read-ahead, which changes no result.
    void adviseSequentialReading() const;
    IoResult writeAt(int64_t offset, const char* data, std::size_t count);
    // No hole lies in [from, to): writing there takes no new space. False
    // where the file system cannot tell.
    bool holdsDataThroughout(int64_t from, int64_t to) const;
    // The start of the first hole at or after `from` (the file's end when
    // there is none): [from, dataEnd) holds data. -1 where the file system
    // cannot tell.
    int64_t dataEnd(int64_t from) const;
    // The failure codes of such results.
    static int readFailureCode(int error);
    static int writeFailureCode(const IoResult& written);
    // setPosition's rounding (halves to even); false outside the signed
    // 32-bit range (code 6) or below 0 (refused as a seek: code 51).
    static bool roundPosition(double position, int64_t& rounded);
    static int roundingFailureCode(double position);

    bool isRegularFile() const { return kind_ == Kind::RegularFile; }
    // The file as opened, for the failure line; empty for a device name.
    const std::string& path() const { return path_; }
    bool isBuiltInDevice() const { return kind_ == Kind::BuiltInDevice; }
    bool sameFileAs(const BinaryChannel& other) const;
    // Both channels are on the same file: one window keeps both reads true.
    void shareReadWindowWith(const BinaryChannel& other);

private:
    // Seekable: a file that is not regular but has offsets (/dev/full).
    // Stream: no offsets (a FIFO, a terminal).
    enum class Kind { BuiltInDevice, RegularFile, Seekable, Stream };

    BinaryChannel() = default;
    static BinaryChannel openFile(const ChannelName& name, ChannelAccess access);
    // Stops with the code of the refusal when the file is open for reading only.
    void checkWritable() const;

    int64_t offsetForIo() const { return kind_ == Kind::Stream ? -1 : position_; }
    // A failure of a request on this channel's file: the stop names the file.
    [[noreturn]] void failWithErrno(int error, FileRequest request) const;
    [[noreturn]] void fail(int code) const;
    // Writes straight to the file at the position and moves it on; a
    // failure or a short write stops the program.
    void writeRaw(const char* data, std::size_t count, TransferSides* sides = nullptr);
    std::size_t readRaw(char* buffer, std::size_t count, TransferSides* sides = nullptr);
    int64_t copyPieceByPiece(BinaryChannel& dest, int64_t maxBytes, TransferSides* sides);
    int64_t copyByFileRange(BinaryChannel& dest, int64_t maxBytes, TransferSides* sides);
    int64_t cloneAligned(BinaryChannel& dest, int64_t maxBytes);
    int64_t copyThroughBuffer(BinaryChannel& dest, int64_t maxBytes, TransferSides* sides);

    Kind kind_ = Kind::BuiltInDevice;
    std::string path_;  // the file as opened; empty for a device name
    FileDescriptor fd_;
    int64_t position_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // The errno that refused writing when the file was opened; 0 when writable.
    int writeRefusal_ = 0;
    std::shared_ptr<ReadWindow> window_;
    // The file system refused to share extents with this file once.
    bool cloneRefused_ = false;
};

}  // namespace memokit
