// Printer 0 on this system: the path in MEMOKIT_PRINTER, or one job for the
// print queue through the lp command (here a stand-in script on PATH).
#include "printer/printer_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/failure.h"
#include "file_test_support.h"
#include "printer/printer_channel.h"
#include "program/process_signals.h"
#include "support/case_names.h"

namespace memokit {
namespace {

using test::failureCodeOf;
using test::readFile;
using test::ScopedEnv;
using test::writeFile;

// Members are built top to bottom and destroyed in reverse, so the signal handling is in place
// before a test makes its printer. Each test gets its own directory, and the fixtures derived from
// this one build their paths from it.
class PrinterDeviceTest : public ::testing::Test {
protected:
    ProcessSignals signals;  // SIGPIPE and SIGXFSZ come back as failed writes
    test::TempDir dir;
};

TEST_F(PrinterDeviceTest, BytesAreAppendedToTheFileNamedByTheVariable) {
    writeFile(dir / "listing", "before\n");
    ScopedEnv printerPath(PRINTER_VARIABLE, (dir / "listing").c_str());
    PrinterChannel printer(makeSystemPrinter());
    printer.printString("======>");
    // Seven columns are used by now and 7 + 80 > 80, so a CR LF goes out before this item. Its
    // last character reaches column 80 and brings a second CR LF, and printEndOfLine adds the
    // third, which is why the expected text ends in two.
    printer.printString(std::string(80, static_cast<char>(175)));
    printer.printEndOfLine();
    EXPECT_TRUE(printer.finish());
    EXPECT_EQ(readFile(dir / "listing"), "before\n======>\r\n" + std::string(80, static_cast<char>(175)) + "\r\n\r\n");
}

TEST_F(PrinterDeviceTest, NothingIsOpenedBeforeTheFirstByte) {
    ::mkfifo((dir / "fifo").c_str(), 0600);
    ScopedEnv printerPath(PRINTER_VARIABLE, (dir / "missing").c_str());
    PrinterChannel printer(makeSystemPrinter());
    // If this call opened the printer, "missing" would be created, since a name that does not
    // exist yet becomes a file; the last check would then fail.
    printer.printString("");  // sends no byte
    // The path is read at the first byte, so a later setting still counts.
    writeFile(dir / "later", "");
    ::setenv(PRINTER_VARIABLE, (dir / "later").c_str(), 1);
    printer.printString("x");
    // The file is read while the channel is still open, so the byte must have reached it without
    // finish().
    EXPECT_EQ(readFile(dir / "later"), "x");
    EXPECT_FALSE(test::exists(dir / "missing"));
}

struct UnreachableCase {
    const char* description;
    const char* path;  // below the temporary directory
};

// The fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class UnreachablePrinterTest : public PrinterDeviceTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachablePrinterTest, StopsWithTheTimeOutCodeAndCreatesNothing) {
    // Fatal on failure: without the FIFO the name "fifo" would be free, and printing would create
    // an ordinary file there and succeed.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ScopedEnv printerPath(PRINTER_VARIABLE, (dir / GetParam().path).c_str());
    PrinterChannel printer(makeSystemPrinter());
    // A blocking open of a FIFO for writing waits until a reader comes. This case therefore also
    // shows that the printer does not wait: the test would hang instead of getting the code.
    EXPECT_EQ(failureCodeOf([&] { printer.printString("x"); }), FAIL_PRINTER_TIMEOUT) << GetParam().description;
    EXPECT_EQ(printer.column(), 0);
    // For "missing/printer" this is the parent directory, which must not be made on the way to the
    // file.
    EXPECT_FALSE(test::exists(dir / "missing"));
}

INSTANTIATE_TEST_SUITE_P(Paths, UnreachablePrinterTest,
                         ::testing::Values(UnreachableCase{"a directory that does not exist", "missing/printer"},
                                           UnreachableCase{"a FIFO without a reader", "fifo"},
                                           UnreachableCase{"a directory", "."}),
                         [](const auto& info) { return test::caseName(info.param.description); });

TEST_F(PrinterDeviceTest, ANameThatDoesNotExistYetBecomesAFileWithTheModeLessTheUmask) {
    ScopedEnv printerPath(PRINTER_VARIABLE, (dir / "new listing").c_str());
    // The umask belongs to the whole process, so it is changed only around the calls that open the
    // file. The open happens at the first byte, hence the restore can come before finish().
    const mode_t oldMask = ::umask(027);
    PrinterChannel printer(makeSystemPrinter());
    printer.printString("======>");
    printer.printEndOfLine();
    ::umask(oldMask);
    EXPECT_TRUE(printer.finish());
    EXPECT_EQ(readFile(dir / "new listing"), "======>\r\n");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "new listing").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask drops the file type bits and keeps the permissions. A mode of 0666 under umask 027
    // leaves 0640: the group loses write, others lose everything.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Under /dev a missing name is a device that is not there, however the
// name reaches it; a dangling link is not followed to create what it names.
TEST_F(PrinterDeviceTest, NamesUnderDevAndDanglingLinksAreNeverCreated) {
    // The process id keeps the name apart from real devices and from another run of the tests at
    // the same time.
    const std::string absent = "memokit-absent-" + std::to_string(::getpid());
    ASSERT_EQ(::symlink("/dev", (dir / "devices").c_str()), 0);
    ASSERT_EQ(::symlink(("/dev/" + absent).c_str(), (dir / "to-device").c_str()), 0);
    // A relative link target is resolved from the link's own directory, so a file created through
    // this link would appear as TARGET in the temporary directory, where the loop looks for it.
    ASSERT_EQ(::symlink("TARGET", (dir / "dangling").c_str()), 0);
    // The same absent device is reached directly, through "..", through a linked directory and
    // through a link to the device itself. The last name dangles outside /dev, so a check for /dev
    // alone would not cover it.
    const std::string names[] = {"/dev/" + absent, "/dev/../dev/" + absent, dir / ("devices/" + absent),
                                 dir / "to-device", dir / "dangling"};
    for (const std::string& name : names) {
        ScopedEnv printerPath(PRINTER_VARIABLE, name.c_str());
        PrinterChannel printer(makeSystemPrinter());
        EXPECT_EQ(failureCodeOf([&] { printer.printString("x"); }), FAIL_PRINTER_TIMEOUT) << name;
        EXPECT_FALSE(test::exists("/dev/" + absent)) << name;
        EXPECT_FALSE(test::exists(dir / "TARGET")) << name;
    }
    ::unlink(("/dev/" + absent).c_str());
}

TEST_F(PrinterDeviceTest, AFullDeviceIsOutOfPaperBeforeTheFirstByte) {
    // Linux lets /dev/full be opened but fails each write to it with ENOSPC, so the code comes
    // from the write and not from the open.
    ScopedEnv printerPath(PRINTER_VARIABLE, "/dev/full");
    PrinterChannel printer(makeSystemPrinter());
    EXPECT_EQ(failureCodeOf([&] { printer.printString("======>"); }), FAIL_OUT_OF_PAPER);
    EXPECT_EQ(printer.column(), 0);
}

TEST_F(PrinterDeviceTest, AFifoWithAReaderGetsTheBytesAndAReaderThatLeftIsATimeOut) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader has to be there before the first byte, or the printer would report a time-out.
    // O_NONBLOCK lets this open return at once although no writer exists yet.
    test::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader);
    ScopedEnv printerPath(PRINTER_VARIABLE, fifo.c_str());
    PrinterChannel printer(makeSystemPrinter());
    printer.printString("======>");
    printer.printEndOfLine();
    char received[64] = {};
    // Seven characters plus CR LF make 9 bytes. They are already in the pipe although finish() has
    // not been called.
    EXPECT_EQ(::read(reader.get(), received, sizeof received), 9);
    EXPECT_EQ(std::string(received, 9), "======>\r\n");
    // With the last reader closed the next write fails with EPIPE. It also raises SIGPIPE, which
    // would end the test program if the fixture's signals member did not turn it into a failed
    // write.
    reader.reset();
    EXPECT_EQ(failureCodeOf([&] { printer.printString("more"); }), FAIL_PRINTER_TIMEOUT);
}

TEST(PrinterStatusTest, StatusBitsAreTestedInTheirOrder) {
    EXPECT_EQ(printerFailureForStatus(0), 0);
    EXPECT_EQ(printerFailureForStatus(0x80 | 0x40 | 0x10), 0) << "not busy, acknowledge, selected are not looked at";
    // Out of paper wins over an I/O error, and an I/O error over a time-out. The next two checks
    // take away the winning bit each time to show the one behind it.
    EXPECT_EQ(printerFailureForStatus(PRINTER_STATUS_OUT_OF_PAPER | PRINTER_STATUS_IO_ERROR | PRINTER_STATUS_TIME_OUT),
              FAIL_OUT_OF_PAPER);
    EXPECT_EQ(printerFailureForStatus(PRINTER_STATUS_IO_ERROR | PRINTER_STATUS_TIME_OUT), FAIL_DEVICE_IO);
    EXPECT_EQ(printerFailureForStatus(PRINTER_STATUS_TIME_OUT), FAIL_PRINTER_TIMEOUT);
}

TEST(PrinterStatusTest, AParallelPortRegisterBecomesThePrinterStatus) {
    const int ready = LP_PSELECD | LP_PERRORP;  // selected, error line high (no error)
    EXPECT_EQ(printerStatusFromPort(ready), 0u);
    EXPECT_EQ(printerStatusFromPort(ready | LP_PBUSY | LP_PACK), 0u);
    EXPECT_EQ(printerStatusFromPort(ready | LP_POUTPA), PRINTER_STATUS_OUT_OF_PAPER);
    // The error line is active low: LP_PERRORP missing from the register means an error, so a
    // value with only the select bit is not a ready printer.
    EXPECT_EQ(printerStatusFromPort(LP_PSELECD), PRINTER_STATUS_IO_ERROR);
    EXPECT_EQ(printerStatusFromPort(LP_PERRORP), PRINTER_STATUS_TIME_OUT) << "off-line";
}

struct WriteErrnoCase {
    int error;
    int code;
};

class PrinterWriteErrnoTest : public ::testing::TestWithParam<WriteErrnoCase> {};

TEST_P(PrinterWriteErrnoTest, MapsToTheDocumentedCode) {
    EXPECT_EQ(printerFailureForWriteErrno(GetParam().error), GetParam().code) << "errno " << GetParam().error;
}

// A full disk, a used-up quota and the file size limit all count as paper running out. EPIPE and
// ENXIO, which a FIFO without a reader gives, count as a time-out, and the other two as a device
// error. The errno names serve as test names because they hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterWriteErrnoTest,
    ::testing::Values(WriteErrnoCase{ENOSPC, FAIL_OUT_OF_PAPER}, WriteErrnoCase{EDQUOT, FAIL_OUT_OF_PAPER},
                      WriteErrnoCase{EFBIG, FAIL_OUT_OF_PAPER}, WriteErrnoCase{EPIPE, FAIL_PRINTER_TIMEOUT},
                      WriteErrnoCase{ENXIO, FAIL_PRINTER_TIMEOUT}, WriteErrnoCase{EIO, FAIL_DEVICE_IO},
                      WriteErrnoCase{EINVAL, FAIL_DEVICE_IO}),
    [](const auto& info) { return std::string(strerrorname_np(info.param.error)); });

// A stand-in for lp on PATH: it logs each start and copies its input (the
// job) to a file, or fails without reading anything.
class PrintQueueTest : public PrinterDeviceTest {
protected:
    // The directory must exist before the script is written, and the script needs its execute bit
    // to be started as a command. The body runs under /bin/sh with the fixture's PATH.
    void installLp(const std::string& body) {
        const std::string script = dir / "bin/lp";
        ::mkdir((dir / "bin").c_str(), 0755);
        writeFile(script, "#!/bin/sh\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
    }
    ScopedEnv noPath{PRINTER_VARIABLE, nullptr};
    // Only the test's own bin directory is searched, so a real lp on the system cannot be started.
    // The scripts must therefore use shell built-ins or full paths such as /bin/cat.
    ScopedEnv path{"PATH", (dir / "bin").c_str()};
    ScopedEnv job{"MEMOKIT_TEST_JOB", (dir / "job").c_str()};
    ScopedEnv log{"MEMOKIT_TEST_LOG", (dir / "log").c_str()};
};

TEST_F(PrintQueueTest, TheRunIsOneJobOfPlainTextHandedOverAtTheEnd) {
    // The log is appended to, so a second start would leave a second line. The exec makes cat take
    // the shell's place, and its exit status becomes that of lp.
    installLp("echo started >> \"$MEMOKIT_TEST_LOG\"; exec /bin/cat > \"$MEMOKIT_TEST_JOB\"");
    PrinterChannel printer(makeSystemPrinter());
    printer.printString("======>");
    printer.printString("a" + std::string(1, static_cast<char>(175)) + "b");
    printer.printEndOfLine();
    printer.printString(std::string(3, static_cast<char>(175)));
    EXPECT_TRUE(printer.finish());
    // Character 175 arrives as the UTF-8 pair C2 BB. The literal is split before "b" because a hex
    // escape takes in every hex digit that follows, and b is one.
    EXPECT_EQ(readFile(dir / "job"),
              "======>a\xC2\xBB"
              "b\r\n\xC2\xBB\xC2\xBB\xC2\xBB");
    EXPECT_EQ(readFile(dir / "log"), "started\n");
    // The column counts characters, not the six UTF-8 bytes they became.
    EXPECT_EQ(printer.column(), 3);
}

TEST_F(PrintQueueTest, TheJobCarriesItsTitleWhenOneIsGiven) {
    // The shell's printf repeats its format for each argument, so "[-t][-x y]" proves that a title
    // with a space and a leading dash stays one argument. Without arguments it prints "[]" once.
    installLp(
        "printf '[%s]' \"$@\" >> \"$MEMOKIT_TEST_LOG\"; echo >> \"$MEMOKIT_TEST_LOG\"; exec /bin/cat > /dev/null");
    for (const char* title : {"memoscan: memo.dbt", "-x y", ""}) {
        ::unlink((dir / "log").c_str());
        PrinterChannel printer(makeSystemPrinter());
        printer.setJobTitle(title);
        printer.printString("x");
        EXPECT_TRUE(printer.finish());
        EXPECT_EQ(readFile(dir / "log"), *title ? std::string("[-t][") + title + "]\n" : "[]\n") << title;
    }
}

TEST_F(PrintQueueTest, NoLpCommandIsATimeOutBeforeTheFirstByte) {
    // installLp is not called here, so PATH names a directory that does not exist.
    PrinterChannel printer(makeSystemPrinter());
    EXPECT_EQ(failureCodeOf([&] { printer.printString("x"); }), FAIL_PRINTER_TIMEOUT);
    EXPECT_TRUE(printer.finish()) << "no job was started";
}

TEST_F(PrintQueueTest, AnLpThatGoesAwayIsATimeOutAndTheJobIsNotAccepted) {
    installLp("exit 1");
    PrinterChannel printer(makeSystemPrinter());
    // More than a pipe holds, so the write meets the closed pipe.
    const std::string item(1 << 20, 'x');
    // Linux pipes hold 64 KiB by default and the item is 1 MiB, so the write cannot finish before
    // the script has exited.
    EXPECT_EQ(failureCodeOf([&] { printer.printString(item); }), FAIL_PRINTER_TIMEOUT);
    EXPECT_FALSE(printer.finish());
}

}  // namespace
}  // namespace memokit
