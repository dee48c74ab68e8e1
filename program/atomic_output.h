// The command line's output file, written whole or not at all: the copy goes
// to a file of its own in the output's directory, unnamed where the file
// system allows it (O_TMPFILE, so that even a SIGKILL leaves nothing behind),
// which takes the output's place only when the copy is complete. On a failure
// or a stop signal the output stays as it was.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_descriptor.h"
#include "files/channel_table.h"
#include "files/open_file.h"

namespace memokit::memoshift {

class AtomicOutput {
public:
    // Finds the output as opening it would (letter case, links followed to
    // the file itself) and makes the new file beside it. An output that
    // exists keeps its owner and group where the caller may set them, and
    // its permission bits, never set-user-ID, set-group-ID or sticky, with
    // no group write for a group that could not be kept; a new output gets
    // what a new file gets. An output that exists and is no regular file (a
    // FIFO, a device) has no directory entry to replace: it is written
    // directly. With `sync`, commit waits until the data and the directory
    // entry are on disk. Failures stop with the code of the failing request
    // (76 a missing directory, 75 no room or no permission for the file).
    AtomicOutput(std::string_view outputName, bool sync);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Opens channel `number` on what the copy writes to: the new file's own
    // descriptor (a duplicate; never its name, which something else may
    // hold by then), or the output itself when it is written directly.
    // Once only.
    void openOn(ChannelTable& channels, std::int16_t number);
    // The same as a file of its own, for a copy that runs without channels.
    // Once only, instead of openOn.
    OpenFile openFile();
    // The file that the output is once the copy is in place.
    const std::string& target() const { return target_; }

    // Puts the finished copy in place of the output: on disk first (with
    // `sync`), then under the output's name, then the directory on disk.
    void commit();

private:
    void keepOwnerAndMode(const struct stat& old);
    // An unnamed file gets a hidden name of its own for the rename.
    std::string linkUnnamed();

    std::string target_;
    std::string directory_;  // the output's directory, "" for the current one
    std::string writeName_;  // the named temporary file, or the output when direct
    FileDescriptor file_;    // the new file, kept open until commit
    bool sync_ = true;
    bool direct_ = false;
    bool unnamed_ = false;  // made with O_TMPFILE
    bool pending_ = false;  // a named temporary file to remove
};

}  // namespace memokit::memoshift
