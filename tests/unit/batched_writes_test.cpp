// Batched writes: every request in order, the first that fails leaves the
// later ones undone, in the batches that try io_uring and pwrite against
// each other as in the ones after the faster way is chosen.
#include "files/batched_writes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/file_descriptor.h"
#include "file_test_support.h"

namespace memokit {
namespace {

using test::readFile;
using test::writeFile;

constexpr std::size_t BLOCK = 512;

TEST(BatchedWritesTest, EveryBatchWritesInOrderAndStopsAtTheFirstFailure) {
    test::TempDir dir;
    // Enough batches to cover the trial of both ways and the batches after it.
    constexpr std::size_t BATCHES = 3 * BatchedWrites::TRIAL_WRITES / BatchedWrites::DEPTH + 2;
    constexpr std::size_t BLOCKS = BATCHES * BatchedWrites::DEPTH;
    std::string expected(BLOCKS * BLOCK, 'x');
    writeFile(dir / "F", expected);
    const FileDescriptor fd(::open((dir / "F").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd.isOpen());

    BatchedWrites writes;
    const std::string fill(BLOCK, '\0');
    for (std::size_t batch = 0; batch < BATCHES; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        std::vector<WriteRequest> requests;
        // The fill of each block behind a byte that moves with the block.
        for (std::size_t i = 0; i < BatchedWrites::DEPTH; ++i) {
            const std::size_t block = batch * BatchedWrites::DEPTH + i;
            const std::size_t from = 1 + block % 300;
            requests.push_back({static_cast<int64_t>(block * BLOCK + from), fill.data(), BLOCK - from});
        }
        // Every third batch: a request that cannot be read from (EFAULT)
        // part way; it and the ones after it are not written.
        const bool failing = batch % 3 == 2;
        const std::size_t bad = 100 + batch;
        if (failing) requests[bad].data = nullptr;
        const BatchedWrites::Outcome outcome = writes.write(fd.get(), requests);
        const std::size_t written = failing ? bad : requests.size();
        EXPECT_EQ(outcome.failed, written);
        if (failing) {
            EXPECT_EQ(outcome.result.error, EFAULT);
        }
        for (std::size_t i = 0; i < written; ++i)
            expected.replace(static_cast<std::size_t>(requests[i].offset), requests[i].count, requests[i].count, '\0');
        EXPECT_TRUE(readFile(dir / "F") == expected) << "the file differs from the writes made";
    }
}

}  // namespace
}  // namespace memokit
