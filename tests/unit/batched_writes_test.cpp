// Batched writes: every request in order, the first that fails leaves the
// later ones undone, in the batches that try io_uring and pwrite against
// each other as in the ones after the faster way is chosen; stores into a
// mapping of the file end where those writes would.
#include "files/batched_writes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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
    // Open for writing only, which no mapping takes: the writes go by
    // io_uring and pwrite.
    const FileDescriptor fd(::open((dir / "F").c_str(), O_WRONLY | O_CLOEXEC));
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

// The same requests on a descriptor that can be mapped (stores) and on one
// that cannot (writes): the same outcome and the same file, where every
// request goes in, where one ends past the file's end, and under a file
// size limit that falls before, inside or behind a request.
TEST(BatchedWritesTest, StoresIntoAMappingEndWhereWritesEnd) {
    test::TempDir dir;
    constexpr std::size_t BLOCKS = 40;
    const std::string before = test::patternBytes(BLOCKS * BLOCK);
    const std::string fill(BLOCK, '\0');
    std::vector<WriteRequest> requests;
    // Every other block's fill, across pages and windows' worth of offsets.
    for (std::size_t block = 1; block < BLOCKS; block += 2) {
        const std::size_t from = 1 + block * 13 % 500;
        requests.push_back({static_cast<int64_t>(block * BLOCK + from), fill.data(), BLOCK - from});
    }
    struct Case {
        const char* what;
        int64_t length;  // the file is cut to this before the writes
        int64_t limit;   // RLIMIT_FSIZE, -1 for none
    };
    const int64_t inside = requests[7].offset + 100;
    const Case cases[] = {
        {"every request in", BLOCKS * BLOCK, -1},
        {"the file ends inside a request", inside, -1},
        {"the file ends at a request's end", requests[4].offset + static_cast<int64_t>(requests[4].count), -1},
        {"a limit inside a request", BLOCKS * BLOCK, inside},
        {"a limit at a request's start", BLOCKS * BLOCK, requests[9].offset},
        {"a limit behind the last request", BLOCKS * BLOCK, BLOCKS * BLOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In a child: the limit must not reach the test process. It writes
        // its outcome: failed index, bytes done, errno, beyond the end.
        const auto run = [&](int access, const std::string& name) {
            return test::exitCodeInChild([&] {
                if (c.limit >= 0) {
                    ::signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
                    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
                }
                const FileDescriptor fd(::open((dir / name).c_str(), access | O_CLOEXEC));
                if (!fd.isOpen()) return 98;
                BatchedWrites writes;
                const BatchedWrites::Outcome o = writes.write(fd.get(), requests);
                writeFile(dir / (name + ".outcome"), std::to_string(o.failed) + " " + std::to_string(o.result.done) +
                                                         " " + std::to_string(o.result.error) + " " +
                                                         std::to_string(o.beyondEnd));
                return 0;
            });
        };
        for (const char* name : {"MAPPED", "WRITTEN"}) {
            writeFile(dir / name, before);
            ASSERT_EQ(::truncate((dir / name).c_str(), c.length), 0);
        }
        ASSERT_EQ(run(O_RDWR, "MAPPED"), 0);
        ASSERT_EQ(run(O_WRONLY, "WRITTEN"), 0);
        EXPECT_EQ(readFile(dir / "MAPPED.outcome"), readFile(dir / "WRITTEN.outcome"));
        EXPECT_TRUE(readFile(dir / "MAPPED") == readFile(dir / "WRITTEN")) << "the files differ";
        EXPECT_FALSE(readFile(dir / "MAPPED") == before.substr(0, static_cast<std::size_t>(c.length)))
            << "nothing was written";
    }
}

}  // namespace
}  // namespace memokit
