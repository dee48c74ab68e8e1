#include "memocheck/repair_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/failure.h"
#include "core/file_descriptor.h"
#include "core/shell_quoting.h"
#include "core/steps.h"
#include "files/errno_codes.h"
#include "files/memo_file.h"
#include "program/atomic_output.h"
#include "program/block_copy.h"
#include "program/command_main.h"
#include "program/shift_request.h"

namespace memokit::memocheck {

namespace {

// A stop signal acts between the copy's steps.
class RepairSteps final : public RunSteps {
public:
    explicit RepairSteps(const StopSignals& stops) : stops_(stops) {}
    void step(int) override { stops_.check(); }
    void failingAt(int) override {}

private:
    const StopSignals& stops_;
};

// A file for one step between, beside the output: unnamed from the start
// where the file system allows it, so that even a SIGKILL leaves nothing
// behind; else named and its name gone at once.
OpenFile unnamedBeside(const std::string& target) {
    const std::string directory = target.substr(0, target.rfind('/') + 1);
    const int unnamed = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return OpenFile::adopt(FileDescriptor(unnamed), directory + ".memocheck-step");
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        runTimeFailure(failureCodeForErrno(errno, FileRequest::Create));
    }
    std::string name = directory + ".memocheck-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) runTimeFailure(failureCodeForErrno(errno, FileRequest::Create));
    FileDescriptor owned(fd);
    if (::unlink(name.c_str()) != 0) runTimeFailure(failureCodeForErrno(errno, FileRequest::Create));
    return OpenFile::adopt(std::move(owned), name);
}

std::string repairInto(OpenFile& memo, int64_t checkedLength, const std::vector<Edit>& repairs,
                       const std::string& output, const StopSignals& stops) {
    memoshift::AtomicOutput out(output, true);
    RepairSteps steps(stops);
    std::optional<OpenFile> between;
    OpenFile* source = &memo;
    for (std::size_t i = 0; i < repairs.size(); ++i) {
        memoshift::ShiftRequest request;
        request.fileName = source->path();
        request.blockCount = static_cast<double>(MemoFile{source->length()}.blockCount());
        request.mode = repairs[i].insert ? memoshift::ShiftMode::Insert : memoshift::ShiftMode::Delete;
        request.afterBlock = static_cast<float>(repairs[i].after);
        request.quantity = static_cast<std::int16_t>(repairs[i].count);
        OpenFile written = i + 1 == repairs.size() ? out.openFile() : unnamedBeside(out.target());
        memoshift::shiftBlocks(*source, written, request, steps);
        between = std::move(written);
        source = &*between;
    }
    between.reset();
    // A memo file that another program changed since it was checked (a
    // memo added, the file cut): the repairs were worked out for other
    // bytes, and the copy holds neither state.
    if (const int64_t now = memo.length(); now != checkedLength) {
        throw Refusal{shellEscaped(memo.path()) + ": its length changed from " + std::to_string(checkedLength) +
                      " to " + std::to_string(now) + " bytes since it was checked: " + shellEscaped(output) +
                      " is not written; check it again"};
    }
    out.commit();
    return out.target();
}

}  // namespace

std::string runRepairs(OpenFile& memo, int64_t checkedLength, const std::vector<Edit>& repairs,
                       const std::string& output, const StopSignals& stops) {
    try {
        return repairInto(memo, checkedLength, repairs, output, stops);
    } catch (const FailureStop& failure) {
        // The output's temporary files are the output's; never their names.
        if (!failure.file.empty() && failure.file == memo.path()) throw;
        throw FailureStop{failure.code, output};
    }
}

}  // namespace memokit::memocheck
