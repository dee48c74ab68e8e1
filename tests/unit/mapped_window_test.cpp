// Mapped windows over a file that another process cuts short under them:
// the accesses past the new end complete (zeros; stores go nowhere), the
// window tells where the first fault was, and the program lives on. A
// fault outside every window, or a SIGBUS sent by a process, still ends
// the program as before.
#include "files/mapped_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/file_descriptor.h"
#include "file_test_support.h"

namespace memokit {
namespace {

using test::patternBytes;
using test::readFile;
using test::writeFile;

const int64_t PAGE = ::sysconf(_SC_PAGESIZE);

struct Cut {
    const char* what;
    int64_t length;
};

// Cut at a page's start, inside a page, to nothing.
const Cut CUTS[] = {{"at a page", 2 * PAGE}, {"inside a page", 2 * PAGE + 100}, {"to nothing", 0}};

// The first page wholly past the file's end: the bytes of the last page
// behind the end are the kernel's zeros and fault nowhere.
int64_t firstLostPage(int64_t length) { return (length + PAGE - 1) / PAGE * PAGE; }

TEST(MappedWindowTest, AReaderOfAFileCutUnderItGetsZerosAndTheFault) {
    test::TempDir dir;
    const std::string bytes = patternBytes(static_cast<std::size_t>(6 * PAGE));
    for (const Cut& cut : CUTS) {
        SCOPED_TRACE(cut.what);
        writeFile(dir / "F", bytes);
        const FileDescriptor fd(::open((dir / "F").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.isOpen());
        MappedWindow window(fd.get(), MappedWindow::Access::Read);
        // From the second page on, so that the stretch starts at an offset.
        ASSERT_TRUE(window.cover(PAGE, static_cast<std::size_t>(5 * PAGE)));
        EXPECT_EQ(window.faultedAt(), -1);
        ASSERT_EQ(::truncate((dir / "F").c_str(), cut.length), 0);

        std::string seen(static_cast<std::size_t>(5 * PAGE), 'x');
        for (std::size_t i = 0; i < seen.size(); ++i)
            seen[i] = *window.at(PAGE + static_cast<int64_t>(i));
        const int64_t lost = std::max(firstLostPage(cut.length), PAGE);
        EXPECT_EQ(window.faultedAt(), lost);
        const auto kept = static_cast<std::size_t>(std::max<int64_t>(cut.length - PAGE, 0));
        EXPECT_TRUE(seen.substr(0, kept) == bytes.substr(static_cast<std::size_t>(PAGE), kept));
        EXPECT_EQ(seen.substr(kept), std::string(seen.size() - kept, '\0'));

        // A stretch mapped again starts without a fault, and sees the file as it is now.
        ASSERT_TRUE(window.cover(0, static_cast<std::size_t>(PAGE)));
        EXPECT_EQ(window.faultedAt(), -1);
        if (cut.length > 0) {
            EXPECT_EQ(*window.at(0), bytes[0]);
        }
        EXPECT_EQ(window.faultedAt(), -1);
    }
}

TEST(MappedWindowTest, StoresIntoAFileCutUnderThemStopAtTheFirstLostPage) {
    test::TempDir dir;
    const std::string bytes = patternBytes(static_cast<std::size_t>(4 * PAGE));
    const std::string ones(static_cast<std::size_t>(4 * PAGE), '\1');
    for (const Cut& cut : CUTS) {
        SCOPED_TRACE(cut.what);
        writeFile(dir / "F", bytes);
        const FileDescriptor fd(::open((dir / "F").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(fd.isOpen());
        MappedWindow window(fd.get(), MappedWindow::Access::ReadWrite);
        ASSERT_TRUE(window.cover(0, ones.size()));
        // Before the cut: every byte reaches the file.
        ASSERT_TRUE(window.store(10, ones.data(), 20));
        ASSERT_EQ(::truncate((dir / "F").c_str(), cut.length), 0);

        // From the middle of the first page over all four.
        EXPECT_FALSE(window.store(PAGE / 2, ones.data(), ones.size() - static_cast<std::size_t>(PAGE)));
        const int64_t lost = firstLostPage(cut.length);
        EXPECT_EQ(window.faultedAt(), lost);
        std::string expected = bytes.substr(0, static_cast<std::size_t>(cut.length));
        for (int64_t i = 10; i < 30 && i < cut.length; ++i)
            expected[static_cast<std::size_t>(i)] = '\1';
        for (int64_t i = PAGE / 2; i < cut.length; ++i)
            expected[static_cast<std::size_t>(i)] = '\1';
        EXPECT_TRUE(readFile(dir / "F") == expected) << "the file grew again or lost a stored byte";
    }
}

TEST(MappedWindowTest, AWindowOnADescriptorWithoutTheAccessIsRefused) {
    test::TempDir dir;
    writeFile(dir / "F", patternBytes(static_cast<std::size_t>(PAGE)));
    const FileDescriptor fd(::open((dir / "F").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.isOpen());
    MappedWindow window(fd.get(), MappedWindow::Access::ReadWrite);
    EXPECT_FALSE(window.cover(0, 1));
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(window.covers(0, 1));
}

void noteBusError(int) {}

TEST(MappedWindowTest, AFaultOutsideTheWindowsStillEndsTheProgram) {
    test::TempDir dir;
    writeFile(dir / "F", patternBytes(static_cast<std::size_t>(2 * PAGE)));
    // A mapping of the program's own, cut under it, while a window lives:
    // the handler must not take that fault for a window's (the program
    // would run on with a page of zeros, or spin on the fault for ever).
    const auto faultOutside = [&] {
        ::alarm(5);  // a spinning handler ends in SIGALRM, not in SIGBUS
        const FileDescriptor fd(::open((dir / "F").c_str(), O_RDWR | O_CLOEXEC));
        MappedWindow window(fd.get(), MappedWindow::Access::Read);
        if (!window.cover(0, static_cast<std::size_t>(PAGE))) ::_exit(3);
        void* own = ::mmap(nullptr, static_cast<std::size_t>(2 * PAGE), PROT_READ, MAP_SHARED, fd.get(), 0);
        if (own == MAP_FAILED || ::ftruncate(fd.get(), 0) != 0) ::_exit(3);
        const volatile char byte = static_cast<const volatile char*>(own)[PAGE];
        (void)byte;
        ::_exit(0);
    };
    // A SIGBUS that a process sends is no fault, even when it names a
    // window's page (rt_tgsigqueueinfo lets a process send itself any
    // address).
    const auto sentByAProcess = [&] {
        ::alarm(5);
        const FileDescriptor fd(::open((dir / "F").c_str(), O_RDONLY | O_CLOEXEC));
        MappedWindow window(fd.get(), MappedWindow::Access::Read);
        if (!window.cover(0, static_cast<std::size_t>(PAGE))) ::_exit(3);
        siginfo_t info{};
        info.si_signo = SIGBUS;
        info.si_code = SI_QUEUE;
        info.si_addr = window.at(0);
        ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGBUS, &info);
        ::_exit(0);
    };
    // Killed by SIGBUS; the sanitizers' own handler ends it with a report.
    const auto killedByTheFault = [](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) || (WIFEXITED(status) && WEXITSTATUS(status) == 1);
    };
    EXPECT_EXIT(faultOutside(), killedByTheFault, "");
    EXPECT_EXIT(sentByAProcess(), killedByTheFault, "");

    // The action that was there before the first window is back after the last.
    struct sigaction own {};
    own.sa_handler = noteBusError;
    ::sigemptyset(&own.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGBUS, &own, &before), 0);
    {
        const FileDescriptor fd(::open((dir / "F").c_str(), O_RDONLY | O_CLOEXEC));
        MappedWindow first(fd.get(), MappedWindow::Access::Read);
        MappedWindow second(fd.get(), MappedWindow::Access::Read);
        ASSERT_TRUE(first.cover(0, 1));
        ASSERT_TRUE(second.cover(0, 1));
        first.unmap();
        struct sigaction during {};
        ASSERT_EQ(::sigaction(SIGBUS, nullptr, &during), 0);
        EXPECT_NE(during.sa_handler, noteBusError) << "the handler went with a window while another lives";
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGBUS, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, noteBusError);
}

}  // namespace
}  // namespace memokit
