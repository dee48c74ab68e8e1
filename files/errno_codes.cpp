/*
 * Turns an errno into a failure code with one stateless switch, so the result depends on the two
 * arguments alone.
 */
#include "files/errno_codes.h"

#include <cerrno>

#include "core/failure.h"

namespace memokit {

int failureCodeForErrno(int error, FileRequest request) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG: return FAIL_PATH_NOT_FOUND;
        case ENXIO:
        case ENODEV: return FAIL_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY: return FAIL_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT: return request == FileRequest::Create ? FAIL_ACCESS_DENIED : FAIL_DISK_FULL;
        // Kept apart from ENOSPC: a Create that meets EFBIG still gives disk full, not access
        // denied.
        case EFBIG: return FAIL_DISK_FULL;
        case EROFS: return FAIL_WRITE_PROTECTED;
        case EMFILE:
        case ENFILE: return FAIL_TOO_MANY_FILES;
        case ENOMEM: return FAIL_OUT_OF_MEMORY;
        case ENOMEDIUM: return FAIL_NOT_READY;
        case EMEDIUMTYPE:
        case EBADMSG:
        case EUCLEAN: return FAIL_MEDIA;
        case EIO: return FAIL_DEVICE_IO;
        case EXDEV: return FAIL_RENAME_ACROSS;
        // An errno without a case lands here, EINVAL and even 0 included, so every input gets a
        // code.
        default: return FAIL_INTERNAL;
    }
}

}  // namespace memokit
