// Files named on the command line: found with the programs' name rules, but
// never created (unlike an answer in the dialogue).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/channel_table.h"
#include "files/open_file.h"

namespace memokit {

// Opens channel `number` on the named file when it exists; a name that names
// nothing in an existing directory stops with FAIL_FILE_NOT_FOUND (53) and
// creates nothing. Every other failure is the channel's own (76 for a
// missing directory, 75 for a directory, ...). Device names open as devices.
void openExistingChannel(ChannelTable& channels, std::int16_t number, std::string_view name);

// Opens the named file for reading only, when it exists; nothing is created
// and nothing can be written through it. A name that names nothing (a
// dangling link included) stops with 53 in an existing directory, else with
// 76, and the stop names the file as typed; a directory stops with 75, and
// the other failures of the opening with their codes, naming the file found.
OpenFile openForReading(std::string_view name);

// The channel layer reads a name up to 255 bytes; a longer one would name
// another file.
bool fitsChannelName(std::string_view name);

// The failure's reason in words for a message about the named file: the
// code's meaning, except that a directory "is a directory" and a FIFO, a
// socket or a character device refused as a file says what it is.
std::string failureReasonFor(int code, std::string_view name);

}  // namespace memokit
