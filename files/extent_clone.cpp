/*
 * Asks the kernel, through the output's descriptor, to share extents, repeating the request while
 * signals interrupt it.
 */
#include "files/extent_clone.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace memokit {

int cloneFileRange(int sourceFd, int64_t sourceOffset, int64_t length, int destFd, int64_t destOffset) {
    file_clone_range range{};
    range.src_fd = sourceFd;
    range.src_offset = static_cast<__u64>(sourceOffset);
    // The kernel takes a length of 0 as everything up to the source's end.
    range.src_length = static_cast<__u64>(length);
    range.dest_offset = static_cast<__u64>(destOffset);
    while (::ioctl(destFd, FICLONERANGE, &range) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace memokit
