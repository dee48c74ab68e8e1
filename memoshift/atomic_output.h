// The command line's output file, written whole or not at all: the copy goes
// to a temporary file in the output's directory, which is renamed over the
// output only when the copy is complete. On a failure or a stop signal the
// temporary file is removed and the output stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_descriptor.h"
#include "files/channel_table.h"

namespace memokit::memoshift {

class AtomicOutput {
public:
    // Finds the output as opening it would (letter case, links followed to
    // the file itself) and makes the temporary file beside it, with the
    // output's permissions, or for a new output those a new file gets. An
    // output that exists and is no regular file (a FIFO, a device) has no
    // directory entry to replace: it is written directly. Failures stop with
    // the code of the failing request (76 a missing directory, 75 no room or
    // no permission for the temporary file).
    explicit AtomicOutput(std::string_view outputName);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // The name the copy writes to: the temporary file, or the output itself.
    const std::string& writeName() const { return writeName_; }
    // Opens channel `number` on what the copy writes to: the temporary
    // file's own descriptor, never its name again (something else may stand
    // there by then), or the output itself when it is written directly.
    // Once only.
    void openOn(ChannelTable& channels, std::int16_t number);
    // The file that the output is once the copy is in place.
    const std::string& target() const { return target_; }
    bool isDirect() const { return direct_; }

    // Puts the finished copy in place of the output.
    void commit();

private:
    std::string target_;
    std::string writeName_;
    FileDescriptor temporary_;  // until openOn hands it over
    bool direct_ = false;
    bool pending_ = false;  // a temporary file to remove
};

}  // namespace memokit::memoshift
