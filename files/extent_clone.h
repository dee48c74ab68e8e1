// Sharing a range of one file's extents with another (a reflink clone), on
// the file systems that can: xfs, btrfs.
#pragma once

#include <cstdint>

namespace memokit {

// Makes `length` bytes of the output at `destOffset` share the source's
// extents from `sourceOffset`: afterwards they read as a copy. Offsets are
// multiples of the file system's block; so is the length, unless the range
// ends at the source's end. Returns 0, or the errno of the refusal.
int cloneFileRange(int sourceFd, int64_t sourceOffset, int64_t length, int destFd, int64_t destOffset);

}  // namespace memokit
