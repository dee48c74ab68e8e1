/*
 * Checks how an errno value, together with the file request that met it, becomes a failure code.
 * Each row of the table is a test of its own, which passes both to failureCodeForErrno and
 * compares the result. The request matters: ENOSPC is FAIL_DISK_FULL for Write and Resize but
 * FAIL_ACCESS_DENIED for Create.
 */
#include "files/errno_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/failure.h"
#include "support/case_names.h"

namespace memokit {
namespace {

struct ErrnoCase {
    int error;
    FileRequest request;
    int code;
};

class ErrnoTableTest : public ::testing::TestWithParam<ErrnoCase> {};

// Goes into the test names, so each word must be made of letters, digits or underscores, as
// GoogleTest demands.
const char* requestName(FileRequest request) {
    switch (request) {
        case FileRequest::Open: return "open";
        case FileRequest::Create: return "create";
        case FileRequest::Read: return "read";
        case FileRequest::Write: return "write";
        case FileRequest::Seek: return "seek";
        case FileRequest::Resize: return "resize";
        case FileRequest::Length: return "length";
    }
    // Reached only by a value that is none of the enumerators; leaving out a default lets the
    // compiler warn when a new one has no case.
    return "request";
}

TEST_P(ErrnoTableTest, MapsToTheDocumentedCode) {
    const ErrnoCase& c = GetParam();
    EXPECT_EQ(failureCodeForErrno(c.error, c.request), c.code) << "errno " << c.error;
}

// A row is named by its errno and request alone, so the same pair must not come twice: GoogleTest
// refuses a doubled test name.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoTableTest,
    ::testing::Values(
        ErrnoCase{ENOENT, FileRequest::Create, FAIL_PATH_NOT_FOUND},
        ErrnoCase{ENOTDIR, FileRequest::Open, FAIL_PATH_NOT_FOUND},
        ErrnoCase{ELOOP, FileRequest::Open, FAIL_PATH_NOT_FOUND},
        ErrnoCase{ENAMETOOLONG, FileRequest::Create, FAIL_PATH_NOT_FOUND},
        ErrnoCase{ENXIO, FileRequest::Open, FAIL_FILE_NOT_FOUND},
        ErrnoCase{ENODEV, FileRequest::Open, FAIL_FILE_NOT_FOUND},
        ErrnoCase{EACCES, FileRequest::Open, FAIL_ACCESS_DENIED},
        ErrnoCase{EPERM, FileRequest::Resize, FAIL_ACCESS_DENIED},
        ErrnoCase{EISDIR, FileRequest::Open, FAIL_ACCESS_DENIED},
        ErrnoCase{ETXTBSY, FileRequest::Open, FAIL_ACCESS_DENIED},
        ErrnoCase{ENOSPC, FileRequest::Create, FAIL_ACCESS_DENIED},
        ErrnoCase{EDQUOT, FileRequest::Create, FAIL_ACCESS_DENIED},
        ErrnoCase{ENOSPC, FileRequest::Write, FAIL_DISK_FULL}, ErrnoCase{EDQUOT, FileRequest::Write, FAIL_DISK_FULL},
        ErrnoCase{ENOSPC, FileRequest::Resize, FAIL_DISK_FULL}, ErrnoCase{EFBIG, FileRequest::Write, FAIL_DISK_FULL},
        ErrnoCase{EFBIG, FileRequest::Resize, FAIL_DISK_FULL},
        ErrnoCase{EROFS, FileRequest::Create, FAIL_WRITE_PROTECTED},
        ErrnoCase{EMFILE, FileRequest::Open, FAIL_TOO_MANY_FILES},
        ErrnoCase{ENFILE, FileRequest::Create, FAIL_TOO_MANY_FILES},
        ErrnoCase{ENOMEM, FileRequest::Open, FAIL_OUT_OF_MEMORY},
        ErrnoCase{ENOMEDIUM, FileRequest::Open, FAIL_NOT_READY}, ErrnoCase{EMEDIUMTYPE, FileRequest::Open, FAIL_MEDIA},
        ErrnoCase{EBADMSG, FileRequest::Read, FAIL_MEDIA}, ErrnoCase{EUCLEAN, FileRequest::Read, FAIL_MEDIA},
        ErrnoCase{EIO, FileRequest::Read, FAIL_DEVICE_IO}, ErrnoCase{EIO, FileRequest::Write, FAIL_DEVICE_IO},
        ErrnoCase{EXDEV, FileRequest::Write, FAIL_RENAME_ACROSS}, ErrnoCase{EINVAL, FileRequest::Seek, FAIL_INTERNAL},
        ErrnoCase{EBADF, FileRequest::Read, FAIL_INTERNAL}, ErrnoCase{EOVERFLOW, FileRequest::Open, FAIL_INTERNAL}),
    [](const auto& info) {
        // Gives names such as ENOSPC_on_write. strerrorname_np is a glibc function and returns
        // null for a number it does not know, so a row needs a real errno constant.
        return std::string(strerrorname_np(info.param.error)) + "_on_" + requestName(info.param.request);
    });

}  // namespace
}  // namespace memokit
