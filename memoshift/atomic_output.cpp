#include "memoshift/atomic_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/failure.h"
#include "core/file_descriptor.h"
#include "files/channel_name.h"
#include "files/errno_codes.h"
#include "memoshift/output_name.h"

namespace memokit::memoshift {

namespace {
[[noreturn]] void failWith(int error, FileRequest request) { runTimeFailure(failureCodeForErrno(error, request)); }

// The permissions a new file gets: 0666 less the umask.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
}  // namespace

AtomicOutput::AtomicOutput(std::string_view outputName) : target_(whereOpeningLeads(outputName)) {
    struct stat info {};
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) failWith(EISDIR, FileRequest::Open);
    if (exists && !S_ISREG(info.st_mode)) {
        direct_ = true;
        writeName_ = target_;
        return;
    }
    const std::size_t slash = target_.rfind('/');
    const std::string directory = target_.substr(0, slash + 1);
    // A name of its own length, whatever the output's: a long output name
    // must not make the temporary one too long.
    std::string temporary = directory + ".memoshift-XXXXXX";
    // The channel layer reads names up to 255 bytes: a deep directory is
    // reached from the current one instead, when that is shorter.
    if (temporary.size() > MAX_NAME_LENGTH) {
        std::error_code error;
        const std::string relative = std::filesystem::relative(temporary, error).string();
        if (!error && relative.size() < temporary.size()) temporary = relative;
    }
    if (temporary.size() > MAX_NAME_LENGTH) runTimeFailure(FAIL_BAD_FILE_NAME);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) failWith(errno, FileRequest::Create);
    temporary_ = FileDescriptor(fd);
    pending_ = true;
    writeName_ = temporary;
    const mode_t mode = exists ? (info.st_mode & 07777) : newFileMode();
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::unlink(writeName_.c_str());
        failWith(error, FileRequest::Create);
    }
}

void AtomicOutput::openOn(ChannelTable& channels, std::int16_t number) {
    if (direct_) {
        channels.openChannel(number, writeName_);
    } else {
        channels.adoptChannel(number, std::move(temporary_), writeName_);
    }
}

AtomicOutput::~AtomicOutput() {
    if (pending_) ::unlink(writeName_.c_str());
}

void AtomicOutput::commit() {
    if (!pending_) return;
    if (::rename(writeName_.c_str(), target_.c_str()) != 0) failWith(errno, FileRequest::Write);
    pending_ = false;
}

}  // namespace memokit::memoshift
