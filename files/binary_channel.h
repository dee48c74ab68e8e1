// A channel: an OpenFile with a byte position, read and written as the
// dialogues' file requests are defined (readBytes, writeBytes, setPosition,
// getPosition, getLength), one request at a time and without a buffer: every
// write is in the file at once, and a read sees every write before it.
// Reads of a regular file are served from a ReadWindow, which makes byte-
// at-a-time reads cheap without changing any result. The engines do not
// read or write through the channel: they make their requests to its file
// (file()) at offsets of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/file_descriptor.h"
#include "files/channel_name.h"
#include "files/open_file.h"
#include "files/read_window.h"

namespace memokit {

inline constexpr int MAX_READ_COUNT = 32767;

class BinaryChannel {
public:
    // The file opened as OpenFile::open and OpenFile::adopt do, at position 0.
    static BinaryChannel open(const ChannelName& name, ChannelAccess access = ChannelAccess::ReadWriteOrReadOnly);
    static BinaryChannel adopt(FileDescriptor fd, std::string path);

    BinaryChannel(BinaryChannel&&) noexcept = default;
    BinaryChannel& operator=(BinaryChannel&&) noexcept = default;

    // Up to `count` (0 to 32767, else code 5) bytes from the position on,
    // fewer or none at the end; the position moves past them.
    std::string readBytes(int count);
    // Overwrites and lengthens from the position, which moves past the
    // bytes; the empty string sets the file's length to the position. A
    // short write stops with code 61.
    void writeBytes(std::string_view bytes);

    // Rounds half to even; outside the signed 32-bit range: code 6; before
    // the file's start: code 51.
    void setPosition(double position);
    // Code 5 on a built-in device.
    int64_t getPosition() const;
    // Asked of the file system at every call; code 5 on a built-in device.
    int64_t getLength() const { return file_.length(); }

    OpenFile& file() { return file_; }
    const OpenFile& file() const { return file_; }
    bool isBuiltInDevice() const { return file_.isBuiltInDevice(); }
    // Both channels are on the same file: one window keeps both reads true.
    void shareReadWindowWith(const BinaryChannel& other);

private:
    explicit BinaryChannel(OpenFile file);

    OpenFile file_;
    int64_t position_ = 0;
    // Regular files only; the file tells it of every change.
    std::shared_ptr<ReadWindow> window_;
};

}  // namespace memokit
