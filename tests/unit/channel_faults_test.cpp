// Real faults of the file system and the codes they stop the program with.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/failure.h"
#include "core/file_descriptor.h"
#include "file_test_support.h"
#include "files/channel_table.h"
#include "program/process_signals.h"
#include "support/case_names.h"

namespace memokit {
namespace {

using test::exitCodeInChild;
using test::failureCodeOf;
using test::patternBytes;
using test::readFile;
using test::writeFile;

// A child that cannot set up its fault exits with this, and the test is skipped.
constexpr int SETUP_FAILED = 254;

class ChannelFaultTest : public ::testing::Test {
protected:
    ProcessSignals signals;  // SIGPIPE and SIGXFSZ come back as failed writes
    void SetUp() override {
        ::mkdir((dir / "data").c_str(), 0755);
        writeFile(dir / "file.txt", "plain");
    }
    int openCode(const std::string& name) {
        ChannelTable table;
        return failureCodeOf([&] { table.openChannel(1, name); });
    }
    test::TempDir dir;
};

struct OpenFault {
    const char* description;
    const char* name;  // below the temporary directory
    int code;
};

class OpenFaultTest : public ChannelFaultTest, public ::testing::WithParamInterface<OpenFault> {};

TEST_P(OpenFaultTest, StopsWithTheCodeOfTheFault) {
    const OpenFault& fault = GetParam();
    EXPECT_EQ(openCode(dir / fault.name), fault.code) << fault.description;
    EXPECT_FALSE(test::exists(dir / "missing")) << "no directory is created";
    EXPECT_FALSE(test::exists(dir / "MISSING"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OpenFaultTest,
    ::testing::Values(OpenFault{"a directory of the path does not exist", "missing/memo.dbt", FAIL_PATH_NOT_FOUND},
                      OpenFault{"two directories of the path do not exist", "missing/deeper/x", FAIL_PATH_NOT_FOUND},
                      OpenFault{"a file stands where a directory is expected", "file.txt/memo.dbt",
                                FAIL_PATH_NOT_FOUND},
                      OpenFault{"the name is a directory", "data", FAIL_ACCESS_DENIED},
                      OpenFault{"the name is a directory, in other letters", "DATA", FAIL_ACCESS_DENIED},
                      OpenFault{"the name ends in a slash", "data/", FAIL_ACCESS_DENIED}),
    [](const auto& info) { return test::caseName(info.param.description); });

TEST_F(ChannelFaultTest, ASymbolicLinkLoopStopsWithCode76) {
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    EXPECT_EQ(openCode(dir / "loop"), FAIL_PATH_NOT_FOUND);
    EXPECT_EQ(openCode(dir / "loop/memo.dbt"), FAIL_PATH_NOT_FOUND);
}

TEST_F(ChannelFaultTest, ADanglingLinkCreatesTheFileItNames) {
    ASSERT_EQ(::symlink("TARGET.DBT", (dir / "link.dbt").c_str()), 0);
    EXPECT_EQ(openCode(dir / "link.dbt"), 0);
    EXPECT_TRUE(test::exists(dir / "TARGET.DBT"));
}

TEST_F(ChannelFaultTest, ASocketHasNoFileBehindItAndStopsWithCode53) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "SOCKET";
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(openCode(dir / "socket"), FAIL_FILE_NOT_FOUND);
    ::close(fd);
}

// The ways a channel writes into its file, each run on a channel opened on
// a file that may only be read. The file holds READ_ONLY_CONTENT.
const std::string READ_ONLY_CONTENT = patternBytes(1536);

struct WriteAttempt {
    const char* description;
    void (*action)(ChannelTable& table, const std::string& otherFile);
};

const WriteAttempt WRITE_ATTEMPTS[] = {
    {"a write of bytes", [](ChannelTable& t, const std::string&) { t.channel(1).writeBytes("y"); }},
    {"the empty write",
     [](ChannelTable& t, const std::string&) {
         t.channel(1).setPosition(512);
         t.channel(1).writeBytes("");
     }},
    {"making it empty", [](ChannelTable& t, const std::string&) { t.file(1).makeEmpty(); }},
    {"zero blocks", [](ChannelTable& t, const std::string&) { t.file(1).writeZeros(0, 512); }},
    {"a block copy into it",
     [](ChannelTable& t, const std::string& other) {
         t.openChannel(2, other);
         t.file(2).copyTo(0, t.file(1), 0, 512);
     }},
    {"a write at an offset, reported",
     [](ChannelTable& t, const std::string&) {
         const IoResult written = t.file(1).writeAt(100, "y", 1);
         if (written.done != 0) return;
         runTimeFailure(OpenFile::writeFailureCode(written));
     }},
};

// Opens `name` on channel 1, reads it whole (1 when that gives other bytes),
// then returns the code the attempt stops with.
int codeOfWriteAfterFullRead(const std::string& name, const WriteAttempt& attempt, const std::string& otherFile) {
    ChannelTable table;
    table.openChannel(1, name);
    if (table.channel(1).readBytes(32767) != READ_ONLY_CONTENT || table.channel(1).getLength() != 1536) return 1;
    return failureCodeOf([&] { attempt.action(table, otherFile); });
}

// Root may write any file: as root the child drops to an ordinary user
// (nobody) before the action, so that permissions count.
template <class Action>
int codeAsOrdinaryUser(Action&& action) {
    return exitCodeInChild([&] {
        if (::geteuid() == 0) {
            constexpr uid_t NOBODY = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
                ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
                return SETUP_FAILED;
            }
        }
        return action();
    });
}

TEST_F(ChannelFaultTest, AReadOnlyFileIsReadInFullAndEveryWriteStopsWithCode75) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // reachable for the ordinary user
    writeFile(dir / "RO.DBT", READ_ONLY_CONTENT);
    writeFile(dir / "OTHER.DBT", patternBytes(512, 2));
    ASSERT_EQ(::chmod((dir / "RO.DBT").c_str(), 0444), 0);
    for (const WriteAttempt& attempt : WRITE_ATTEMPTS) {
        const int code =
            codeAsOrdinaryUser([&] { return codeOfWriteAfterFullRead(dir / "ro.dbt", attempt, dir / "other.dbt"); });
        if (code == SETUP_FAILED) GTEST_SKIP() << "cannot run as an ordinary user here";
        EXPECT_EQ(code, FAIL_ACCESS_DENIED) << attempt.description;
        EXPECT_EQ(readFile(dir / "RO.DBT"), READ_ONLY_CONTENT) << attempt.description;
    }
}

TEST_F(ChannelFaultTest, AFileThatMustBeWrittenOrCannotBeReadStopsAtItsOpeningWithCode75) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    writeFile(dir / "RO.DBT", READ_ONLY_CONTENT);
    writeFile(dir / "WO.DBT", READ_ONLY_CONTENT);
    ASSERT_EQ(::chmod((dir / "RO.DBT").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((dir / "WO.DBT").c_str(), 0000), 0);
    const struct {
        const char* description;
        const char* name;
        ChannelAccess access;
    } cases[] = {
        {"a read-only output file", "ro.dbt", ChannelAccess::ReadWrite},
        {"a file without any permission", "wo.dbt", ChannelAccess::ReadWriteOrReadOnly},
        {"a file without any permission, written", "wo.dbt", ChannelAccess::ReadWrite},
    };
    for (const auto& c : cases) {
        const int code = codeAsOrdinaryUser([&] {
            ChannelTable table;
            return failureCodeOf([&] { table.openChannel(1, dir / c.name, c.access); });
        });
        if (code == SETUP_FAILED) GTEST_SKIP() << "cannot run as an ordinary user here";
        EXPECT_EQ(code, FAIL_ACCESS_DENIED) << c.description;
    }
}

TEST_F(ChannelFaultTest, AFullDeviceStopsAWriteWithCode61) {
    ChannelTable table;
    table.openChannel(1, "/dev/full");
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).writeBytes(std::string(512, 'x')); }), FAIL_DISK_FULL);
    EXPECT_EQ(failureCodeOf([&] { table.file(1).writeZeros(0, 512); }), FAIL_DISK_FULL);
}

TEST_F(ChannelFaultTest, TheEmptyWriteOnSomethingWithoutALengthChangesNothing) {
    ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0600), 0);
    ChannelTable table;
    table.openChannel(1, "/dev/full");
    table.openChannel(2, dir / "fifo");
    for (int16_t number : {1, 2}) {
        EXPECT_FALSE(table.file(number).isRegularFile());
        EXPECT_EQ(failureCodeOf([&] { table.channel(number).writeBytes(""); }), 0) << number;
        EXPECT_EQ(failureCodeOf([&] { table.file(number).makeEmpty(); }), 0) << number;
    }
    // What goes into the FIFO comes out of it.
    table.channel(2).writeBytes("through");
    EXPECT_EQ(table.channel(2).readBytes(100), "through");
}

TEST_F(ChannelFaultTest, NoFreeFileHandleStopsWithCode67) {
    writeFile(dir / "MEMO.DBT", "x");
    const int code = exitCodeInChild([&] {
        const rlimit none{3, 3};  // standard input, output and error only
        if (::setrlimit(RLIMIT_NOFILE, &none) != 0) return SETUP_FAILED;
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        ChannelTable table;
        return failureCodeOf([&] { table.openChannel(1, dir / "memo.dbt"); });
    });
    EXPECT_EQ(code, FAIL_TOO_MANY_FILES);
}

// RLIMIT_FSIZE stands for a disk that fills up: with SIGXFSZ ignored the
// write comes back short, and the bytes before the limit stay in the file.
TEST_F(ChannelFaultTest, AWritePastTheFileSizeLimitStopsWithCode61AndKeepsTheBytesBefore) {
    const std::string block = patternBytes(512);
    const int code = exitCodeInChild([&] {
        const rlimit limit{1000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return SETUP_FAILED;
        ChannelTable table;
        table.openChannel(2, dir / "newmemo.dbt");
        table.channel(2).writeBytes(block);
        return failureCodeOf([&] { table.channel(2).writeBytes(block); });
    });
    EXPECT_EQ(code, FAIL_DISK_FULL);
    EXPECT_EQ(readFile(dir / "NEWMEMO.DBT"), (block + block).substr(0, 1000));
}

TEST_F(ChannelFaultTest, EveryWayOfLengtheningPastTheFileSizeLimitStopsWithCode61) {
    writeFile(dir / "SOURCE.DBT", patternBytes(4096));
    const std::vector<std::pair<const char*, void (*)(ChannelTable&)>> actions = {
        {"empty write past the limit",
         [](ChannelTable& t) {
             t.channel(2).setPosition(2000);
             t.channel(2).writeBytes("");
         }},
        {"zero blocks", [](ChannelTable& t) { t.file(2).writeZeros(0, 2048); }},
        {"block copy", [](ChannelTable& t) { t.file(1).copyTo(0, t.file(2), 0, 4096); }},
    };
    for (const auto& [description, action] : actions) {
        const auto run = action;  // clang 14 lambdas take no structured bindings
        const int code = exitCodeInChild([&] {
            const rlimit limit{1000, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return SETUP_FAILED;
            ChannelTable table;
            table.openChannel(1, dir / "source.dbt");
            table.openChannel(2, dir / "newmemo.dbt");
            table.file(2).makeEmpty();
            return failureCodeOf([&] { run(table); });
        });
        EXPECT_EQ(code, FAIL_DISK_FULL) << description;
    }
}

// An input/output error on the medium, through /proc/self/mem: a mapped
// page reads, the unmapped pages around it fail with EIO. A fault inside
// the read-ahead stretch must not fail a read of good bytes.
TEST_F(ChannelFaultTest, InputOutputErrorsStopWithCode57OnlyWhereTheyAre) {
    const int code = exitCodeInChild([&] {
        const long page = ::sysconf(_SC_PAGESIZE);
        auto* const base = reinterpret_cast<char*>(0x10000000);
        // One readable page in the middle of a 64 KiB stretch, nothing around it.
        void* mapped = ::mmap(base + 8 * page, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (mapped != base + 8 * page) return SETUP_FAILED;
        std::memset(mapped, 'm', static_cast<std::size_t>(page));
        ChannelTable table;
        table.openChannel(1, "/proc/self/mem");
        table.channel(1).setPosition(static_cast<double>(reinterpret_cast<std::uintptr_t>(mapped)));
        if (table.channel(1).readBytes(512) != std::string(512, 'm')) return 1;  // a fault before it
        table.channel(1).setPosition(static_cast<double>(reinterpret_cast<std::uintptr_t>(mapped) + page - 512));
        if (table.channel(1).readBytes(512) != std::string(512, 'm')) return 2;  // a fault after it
        return failureCodeOf([&] { table.channel(1).readBytes(1024); });         // at the unmapped page behind it
    });
    if (code == SETUP_FAILED) GTEST_SKIP() << "no page could be mapped at the test address";
    EXPECT_EQ(code, FAIL_DEVICE_IO);
}

bool writeWhole(const char* path, const std::string& text) {
    const FileDescriptor file(::open(path, O_WRONLY | O_CLOEXEC));
    return file.isOpen() && ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A mount namespace of its own for this process; an ordinary user gets it
// inside a user namespace of its own, as that namespace's root.
bool enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) == 0) return true;
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeWhole("/proc/self/setgroups", "deny") &&
           writeWhole("/proc/self/uid_map", "0 " + uid + " 1") && writeWhole("/proc/self/gid_map", "0 " + gid + " 1");
}

// The faults of a whole file system: a tmpfs of the wanted kind mounted in a
// private mount namespace of a child, so nothing outside it sees the mount.
template <class Action>
int codeOnPrivateMount(const std::string& where, const char* options, Action&& action) {
    return exitCodeInChild([&] {
        if (!enterPrivateMountNamespace()) return SETUP_FAILED;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return SETUP_FAILED;
        if (::mount("memokit-test", where.c_str(), "tmpfs", 0, options) != 0) return SETUP_FAILED;
        return action();
    });
}

TEST_F(ChannelFaultTest, AWriteProtectedDiskStopsACreationWithCode70) {
    const std::string disk = dir / "data";
    const int code = codeOnPrivateMount(disk, "size=1m", [&] {
        if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return SETUP_FAILED;
        ChannelTable table;
        return failureCodeOf([&] { table.openChannel(2, disk + "/newmemo.dbt"); });
    });
    if (code == SETUP_FAILED) GTEST_SKIP() << "no private tmpfs mount allowed here";
    EXPECT_EQ(code, FAIL_WRITE_PROTECTED);
}

// A file on a write-protected disk is read like any other; what would
// change it stops with code 70, and a file that must be written stops at
// its opening.
TEST_F(ChannelFaultTest, AFileOnAWriteProtectedDiskIsReadAndEveryWriteStopsWithCode70) {
    const std::string disk = dir / "data";
    const auto onProtectedDisk = [&](auto&& action) {
        return codeOnPrivateMount(disk, "size=1m", [&] {
            writeFile(disk + "/MEMO.DBT", READ_ONLY_CONTENT);
            writeFile(disk + "/OTHER.DBT", patternBytes(512, 2));
            if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return SETUP_FAILED;
            const int code = action();
            // Nothing of the file changed.
            return code != 0 && readFile(disk + "/MEMO.DBT") != READ_ONLY_CONTENT ? 2 : code;
        });
    };
    for (const WriteAttempt& attempt : WRITE_ATTEMPTS) {
        const int code =
            onProtectedDisk([&] { return codeOfWriteAfterFullRead(disk + "/memo.dbt", attempt, disk + "/other.dbt"); });
        if (code == SETUP_FAILED) GTEST_SKIP() << "no private tmpfs mount allowed here";
        EXPECT_EQ(code, FAIL_WRITE_PROTECTED) << attempt.description;
    }
    const int outputCode = onProtectedDisk([&] {
        ChannelTable table;
        return failureCodeOf([&] { table.openChannel(2, disk + "/memo.dbt", ChannelAccess::ReadWrite); });
    });
    EXPECT_EQ(outputCode, FAIL_WRITE_PROTECTED) << "a file that must be written";
}

TEST_F(ChannelFaultTest, AFullDiskStopsTheWriteWithCode61AndKeepsWhatWasWritten) {
    const std::string disk = dir / "data";
    const std::string content = patternBytes(512 * 1024);
    std::string written;
    const int code = codeOnPrivateMount(disk, "size=64k", [&] {
        ChannelTable table;
        table.openChannel(2, disk + "/newmemo.dbt");
        int result = 0;
        for (std::size_t at = 0; result == 0 && at < content.size(); at += 512) {
            result = failureCodeOf([&] { table.channel(2).writeBytes(content.substr(at, 512)); });
        }
        // Whatever made it to the disk is the start of what was written.
        const std::string kept = readFile(disk + "/NEWMEMO.DBT");
        if (kept.empty() || content.compare(0, kept.size(), kept) != 0) return 0;
        if (kept.size() != static_cast<std::size_t>(table.channel(2).getPosition())) return 0;
        return result;
    });
    if (code == SETUP_FAILED) GTEST_SKIP() << "no private tmpfs mount allowed here";
    EXPECT_EQ(code, FAIL_DISK_FULL);
}

TEST_F(ChannelFaultTest, ADirectoryWithoutRoomForANewEntryStopsWithCode75) {
    const std::string disk = dir / "data";
    const int code = codeOnPrivateMount(disk, "size=1m,nr_inodes=1", [&] {
        ChannelTable table;
        return failureCodeOf([&] { table.openChannel(2, disk + "/newmemo.dbt"); });
    });
    if (code == SETUP_FAILED) GTEST_SKIP() << "no private tmpfs mount allowed here";
    EXPECT_EQ(code, FAIL_ACCESS_DENIED);
}

}  // namespace
}  // namespace memokit
