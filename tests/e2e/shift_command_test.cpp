// memoshift's command-line mode end to end, with no terminal: the same output
// as the dialogue makes of the same answers, usage errors that write nothing,
// the output that appears whole or not at all, the progress bar.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/held_writes.h"
#include "e2e/program_fixture.h"
#include "e2e/restricted_run.h"
#include "support/command_run.h"
#include "support/memo_patterns.h"
#include "support/test_support.h"

namespace memokit::test {
namespace {

namespace fs = std::filesystem;

// Sizes below are worked out from this: memo(10, 100) gives 10 whole blocks and a tail of 100
// bytes, so 10 * 512 + 100 = 5220 bytes, and the summaries and error messages are compared with
// such figures to the byte.
constexpr int BLOCK = 512;
// The name the program writes to when a run gives no -o. SOURCE sorts before it, which is why the
// expected listings below name SOURCE first.
const std::string OUTPUT = "NEWMEMO.DBT";
const std::string SOURCE = "MEMO.DBT";
// Directory iteration has no defined order, so the names are sorted by byte value to make two
// listings comparable with ==. Expected lists must be written in that order, capitals before small
// letters. Links, FIFOs and names starting with a dot are listed too, so a temporary file left
// behind shows up; subdirectories are not entered.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Adds the command-line run to the fixture. The tests work in dir_, and file names are given
// relative to it, so the names typed on the command line are the ones writeFile and readFile use.
class ShiftCommandTest : public ProgramTest {
protected:
    // Takes the arguments without the program's name, puts that in front, and returns once the run
    // has ended with its status and both output texts. The working directory is dir_ unless subdir
    // names one below it, and that one must already exist.
    CommandResult shift(std::vector<std::string> args, const std::string& subdir = "") {
        args.insert(args.begin(), MEMOSHIFT);
        CommandSetup setup;
        setup.cwd = subdir.empty() ? dir_.string() : path(subdir).string();
        return runCommand(args, setup);
    }
};

// ---------------------------------------------------------------------------
// Both ways: the same answers give the same output file.

TEST_F(ShiftCommandTest, CopiesByteForByteAsTheDialogue) {
    // Each case runs twice, in directories of its own: screenN is driven through the dialogue on a
    // pseudo-terminal, commandN by options. The two results are compared with each other and also
    // with a hand-built expectation, since both ways could be wrong in the same manner.
    struct Case {
        const char* what;
        std::string source;
        const char* mode;  // "I" or "D"
        std::string after;
        std::string quantity;
        std::string expected;
        // The default lets a row leave the last field out; such a case starts with no output file
        // at all.
        std::string existing = "";  // an earlier output, when not empty
    };
    // Three shapes of input: ten has a tail behind its last whole block, eight ends exactly on a
    // block boundary, and longer, 10273 bytes, exceeds the expected output of the rows that use
    // it. Old bytes left behind the copy would therefore show as a wrong size.
    const std::string ten = memo(10, 100);
    const std::string eight = memo(8, 0);
    const std::string longer(20 * BLOCK + 33, '\xee');
    // K names the block after which the change starts, and blocks(x, a, b) includes both ends.
    // Deleting 3 after 2 drops blocks 3, 4 and 5, so 0 to 2 and 6 to 9 remain. K = 2.5 gives that
    // same result, and K = -1 starts before block 0. The tail counts as one more block in a
    // delete: 5 after 5 takes blocks 6 to 9 and then the tail. Q = 2.5 becomes 2.
    const std::vector<Case> cases = {
        {"insert 2 after 5", ten, "I", "5", "2", blocks(ten, 0, 5) + zeros(2) + blocks(ten, 6, 9) + tail(ten)},
        {"delete 3 after 2", ten, "D", "2", "3", blocks(ten, 0, 2) + blocks(ten, 6, 9) + tail(ten)},
        {"delete 5 after 5: the tail goes too", ten, "D", "5", "5", blocks(ten, 0, 5)},
        {"no tail, insert 3 after 7", eight, "I", "7", "3", eight + zeros(3)},
        {"fractional K in an insert", ten, "I", "2.5", "1",
         blocks(ten, 0, 2) + zeros(1) + blocks(ten, 3, 9) + tail(ten), longer},
        {"fractional K in a delete", ten, "D", "2.5", "3", blocks(ten, 0, 2) + blocks(ten, 6, 9) + tail(ten)},
        {"K beyond the file", ten, "I", "12", "2", ten + zeros(2)},
        {"K far beyond the file, delete", ten, "D", "1E30", "2", ten},
        {"before block 0", ten, "I", "-1", "2", zeros(2) + ten},
        {"delete from block 0", ten, "D", "-1", "2", blocks(ten, 2, 9) + tail(ten)},
        {"Q 0", ten, "I", "5", "0", ten},
        {"Q negative in a delete", ten, "D", "3", "-2", ten},
        {"Q rounded half to even", ten, "I", "1", "2.5", blocks(ten, 0, 1) + zeros(2) + blocks(ten, 2, 9) + tail(ten)},
        {"a source of a tail only", memo(0, 100), "I", "0", "2", memo(0, 100) + zeros(2)},
        {"an earlier output longer than the copy", ten, "D", "5", "6", blocks(ten, 0, 5), longer},
    };
    // The dialogues end with a 2-second pause: they run side by side.
    std::vector<std::unique_ptr<PtySession>> sessions;
    // All sessions are started before the first answer is typed, so their closing pauses overlap
    // instead of adding up. The vector keeps them in case order, and index i ties a session to its
    // case and its directory.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const char* side : {"screen", "command"}) {
            const std::string sub = side + std::to_string(i);
            fs::create_directories(path(sub));
            writeFile(sub + "/" + SOURCE, cases[i].source);
            // The earlier output goes into both directories, so that both ways have to replace it.
            if (!cases[i].existing.empty()) writeFile(sub + "/" + OUTPUT, cases[i].existing);
        }
        PtySession::Options opts;
        opts.cwd = path("screen" + std::to_string(i)).string();
        sessions.push_back(std::make_unique<PtySession>(std::vector<std::string>{MEMOSHIFT}, opts));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        PtySession& s = *sessions[i];
        // The row is where the dialogue puts its question, and an answer is typed only after the
        // prompt stands there. The first element is spelled std::pair because the braced ones
        // behind it give the compiler no type to deduce.
        for (auto [row, text] : {std::pair{10, SOURCE}, {14, std::string(c.mode)}, {16, c.after}, {18, c.quantity}}) {
            EXPECT_TRUE(s.waitForText(row, "? ")) << c.what << "\n" << s.screenText();
            answer(s, text);
        }
    }
    // The command runs here while the session of the same case may still be in its closing pause.
    // The dialogue's output is read only after expectExit has seen that session end, for it need
    // not be complete earlier.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(i);
        const CommandResult r =
            shift({SOURCE, std::string(c.mode) == "I" ? "--insert" : "--delete", c.quantity, "--after", c.after},
                  "command" + n);
        EXPECT_EQ(r.status, 0) << r.err;
        expectExit(*sessions[i], 0, 15000);
        const std::string byDialogue = readFile("screen" + n + "/" + OUTPUT);
        const std::string byCommand = readFile("command" + n + "/" + OUTPUT);
        // The comparison is wrapped in EXPECT_TRUE so that a failure prints two sizes and not
        // kilobytes of binary data.
        EXPECT_TRUE(byCommand == byDialogue)
            << "the outputs differ: " << byCommand.size() << " and " << byDialogue.size() << " bytes";
        EXPECT_TRUE(byCommand == c.expected) << byCommand.size() << " bytes, expected " << c.expected.size();
        EXPECT_TRUE(readFile("command" + n + "/" + SOURCE) == c.source) << "the source changed";
        EXPECT_EQ(entries(path("command" + n)), (std::vector<std::string>{SOURCE, OUTPUT}))
            << "only the source and the output";
    }
}

// Status, standard output and standard error are all compared exactly: the summary belongs on
// standard error, and standard output stays empty.
TEST_F(ShiftCommandTest, SummaryTellsWhatWasWrittenWhere) {
    const std::string ten = memo(10, 100);
    writeFile(SOURCE, ten);
    struct Case {
        std::vector<std::string> args;
        std::string summary;
    };
    // The figures follow from 5220 source bytes. Two blocks inserted give 12 * 512 + 100 = 6244.
    // Three deleted leave 7 * 512 + 100 = 3684. Six deleted after block 5 find only blocks 6 to 9
    // and the tail, so 4 * 512 + 100 = 2148 bytes go and 6 * 512 = 3072 stay. After 9.5 only the
    // 100 tail bytes are left to drop, which the summary calls 0 blocks and 100 bytes.
    const std::vector<Case> cases = {
        {{"--insert", "2", "--after", "5"},
         "memoshift: NEWMEMO.DBT written: 12 blocks and 100 bytes (6244 bytes); 2 zero blocks inserted after block 5 "
         "of memo.dbt"},
        {{"--delete", "3", "--after", "2.5", "-o", "short.dbt"},
         "memoshift: SHORT.DBT written: 7 blocks and 100 bytes (3684 bytes); 3 blocks (1536 bytes) of memo.dbt left "
         "out after block 2.5"},
        {{"--delete", "6", "--after", "5", "--output=cut.dbt"},
         "memoshift: CUT.DBT written: 6 blocks (3072 bytes); 4 blocks and 100 bytes (2148 bytes) of memo.dbt left out "
         "after block 5"},
        {{"--insert", "-3", "--after", "5", "-o", "SAME.DBT"},
         "memoshift: SAME.DBT written: 10 blocks and 100 bytes (5220 bytes); a plain copy of memo.dbt, nothing "
         "inserted"},
        // K past the last whole block: the copy as asked, with a warning before it.
        {{"--insert", "2", "--after", "10", "-o", "END.DBT"},
         "memoshift: memo.dbt: warning: block 10 lies beyond the last whole block, 9: the zero blocks go at the "
         "file's end\n"
         "memoshift: END.DBT written: 12 blocks and 100 bytes (6244 bytes); 2 zero blocks inserted after block 10 "
         "of memo.dbt"},
        {{"--delete", "1", "--after", "9.5", "-o", "END.DBT"},
         "memoshift: memo.dbt: warning: block 9.5 lies beyond the last whole block, 9: only the bytes behind it, "
         "if any, are left out\n"
         "memoshift: END.DBT written: 10 blocks (5120 bytes); 0 blocks and 100 bytes (100 bytes) of memo.dbt left "
         "out after block 9.5"},
    };
    // The source is named as typed; the output as the name rules found or made it.
    for (const Case& c : cases) {
        // The name is typed in small letters while the file on disk is MEMO.DBT, so each case also
        // depends on the program finding a name whatever its case.
        std::vector<std::string> args = {"memo.dbt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult r = shift(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.summary + "\n");
    }
}

// A failure names the file it happened on: a read of the source the source,
// never the output. And an output name near the length limit is written,
// since the temporary name beside it does not grow with it.
TEST_F(ShiftCommandTest, FailuresNameTheirFileAndLongOutputNamesAreWritten) {
    // /proc/self/mem: its first pages are never mapped, a read gives EIO.
    const CommandResult r = shift({"/proc/self/mem", "--insert", "1", "--after", "0", "-o", "OUT.DBT"});
    EXPECT_EQ(r.status, 57);
    EXPECT_EQ(r.err, "memoshift: /proc/self/mem: input/output error (error 57)\n");
    // The failed read must not leave an empty or partial output behind either.
    EXPECT_FALSE(fs::exists(path("OUT.DBT")));

    const std::string source = memo(3, 10);
    writeFile(SOURCE, source);
    // Common Linux file systems allow 255 bytes in a name. With 250 used, five are left, too few
    // for even the prefix .memoshift- to be joined to it.
    const std::string longName(250, 'L');
    const CommandResult written = shift({SOURCE, "--insert", "1", "--after", "0", "-o", longName});
    EXPECT_EQ(written.status, 0) << written.err;
    // K = 0 puts the zero block behind block 0, not in front of it: block 0, one block of zeros,
    // blocks 1 and 2, then the 10-byte tail.
    EXPECT_TRUE(readFile(longName) == blocks(source, 0, 0) + zeros(1) + blocks(source, 1, 2) + tail(source));
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().rfind(".memoshift-", 0), std::string::npos)
            << "a temporary file left";
}

// ---------------------------------------------------------------------------
// Refusals: nothing is written.

TEST_F(ShiftCommandTest, UsageErrorsAndNumbersOutOfRangeWriteNothing) {
    const std::string source = memo(6, 40);
    const std::string earlier(3 * BLOCK + 7, 'E');
    writeFile(SOURCE, source);
    writeFile("KEEP.DBT", earlier);
    // KEEP.DBT can now be reached under three names: its own, a symbolic link and a hard link. The
    // program has to see that source and output are one file although the names differ.
    fs::create_symlink("KEEP.DBT", path("ALIAS.DBT"));
    fs::create_hard_link(path("KEEP.DBT"), path("HARD.DBT"));
    // The link's target does not exist, so there is no file to compare. The case with target.dbt
    // as source still has to be refused as its own output and not reported as missing.
    fs::create_symlink("TARGET.DBT", path("DANGLING.DBT"));
    writeFile("BIG.DBT", "");
    // 9 GiB is 18874368 blocks, so block 16777217, used below, lies inside the file and the
    // refusal cannot come from its length. The shift is done in uintmax_t because 9 << 30 does not
    // fit an int.
    fs::resize_file(path("BIG.DBT"), std::uintmax_t{9} << 30);  // 2^24 blocks and more, sparse
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Part of the messages end with this hint. Those about a value out of range, a block number
    // that cannot be held exactly or a missing file do not, and the exact comparison checks that
    // difference as well.
    const std::string help = " (see memoshift --help)";
    // The status tells the kinds apart: 2 for a wrong command line, 6 for a number out of range,
    // 53 for a file not found. 32767.5 rounds half to even to 32768, one more than a signed 16-bit
    // integer holds, and 1E39 is above the largest single-precision value, about 3.4E38. Near 3
    // single-precision values lie about 2.4E-7 apart, so 2.99999999 turns into 3. The name with
    // control characters has to come out quoted, so that the message cannot drive the terminal.
    const std::vector<Case> cases = {
        {{"--insert", "1", "--after", "1"}, 2, "memoshift: no source file given" + help},
        {{SOURCE, "--insert", "1", "--delete", "1", "--after", "1"},
         2,
         "memoshift: either --insert or --delete, not both" + help},
        {{SOURCE, "--after", "1"}, 2, "memoshift: --insert Q or --delete Q is needed" + help},
        {{SOURCE, "--insert", "1"}, 2, "memoshift: --after K is needed" + help},
        {{SOURCE, "OTHER.DBT", "--insert", "1", "--after", "1"},
         2,
         "memoshift: one source file only, not also 'OTHER.DBT'" + help},
        {{SOURCE, "OTHER\x1b]0;PWNED\a\x1b[2J.DBT", "--insert", "1", "--after", "1"},
         2,
         "memoshift: one source file only, not also 'OTHER'$'\\033'']0;PWNED'$'\\a\\033''[2J.DBT'" + help},
        {{SOURCE, "--insert", "x", "--after", "1"}, 2, "memoshift: option '--insert' needs a number, not 'x'" + help},
        {{SOURCE, "--insert", "1", "--after", "99999999999999999999"},
         2,
         "memoshift: option '--after': '99999999999999999999' is beyond the numbers read (at most 18 digits, a "
         "power of ten from -306 to 306, &HFFFF at most)" +
             help},
        {{SOURCE, "--insert", "&H10000", "--after", "1"},
         2,
         "memoshift: option '--insert': '&H10000' is beyond the numbers read (at most 18 digits, a power of ten "
         "from -306 to 306, &HFFFF at most)" +
             help},
        {{SOURCE, "--insert", "1", "--after", ""}, 2, "memoshift: option '--after' needs a number, not ''" + help},
        {{SOURCE, "--insert", "1", "--after", "1", "-o", ""}, 2, "memoshift: the output name is empty" + help},
        {{SOURCE, "--insert", "1", "--after", "1", "--quiet"}, 2, "memoshift: unknown option '--quiet'" + help},
        {{SOURCE, "--insert", "1", "--after", "1", "-o", "lpt1:"},
         2,
         "memoshift: the output 'lpt1:' is a device name" + help},
        {{"newmemo.dbt", "--insert", "1", "--after", "1"},
         2,
         "memoshift: the source 'newmemo.dbt' is the output file" + help},
        {{"./NEWMEMO.DBT", "--insert", "1", "--after", "1"},
         2,
         "memoshift: the source './NEWMEMO.DBT' is the output file" + help},
        {{(dir_ / "NewMemo.Dbt").string(), "--insert", "1", "--after", "1"},
         2,
         "memoshift: the source '" + (dir_ / "NewMemo.Dbt").string() + "' is the output file" + help},
        {{"alias.dbt", "--delete", "1", "--after", "1", "-o", "KEEP.DBT"},
         2,
         "memoshift: the source 'alias.dbt' is the output file" + help},
        {{"HARD.DBT", "--delete", "1", "--after", "1", "-o", "ALIAS.DBT"},
         2,
         "memoshift: the source 'HARD.DBT' is the output file" + help},
        {{"target.dbt", "--delete", "1", "--after", "1", "-o", "DANGLING.DBT"},
         2,
         "memoshift: the source 'target.dbt' is the output file" + help},
        {{SOURCE, "--insert", "40000", "--after", "1"}, 6, "memoshift: --insert 40000: number out of range (error 6)"},
        {{SOURCE, "--delete", "32767.5", "--after", "1"},
         6,
         "memoshift: --delete 32767.5: number out of range (error 6)"},
        {{SOURCE, "--delete", "1", "--after", "1E39"}, 6, "memoshift: --after 1E39: number out of range (error 6)"},
        // A block number that single precision holds as another block of the source.
        {{SOURCE, "--delete", "1", "--after", "2.99999999"},
         2,
         "memoshift: --after 2.99999999 is held in single precision as 3, another block of MEMO.DBT (every whole "
         "block is exact up to 16777216, beyond it every second up to 33554432, every fourth up to 67108864 and so "
         "on); nothing is written"},
        {{"BIG.DBT", "--insert", "1", "--after", "16777217"},
         2,
         "memoshift: --after 16777217 is held in single precision as 16777216, another block of BIG.DBT (every "
         "whole block is exact up to 16777216, beyond it every second up to 33554432, every fourth up to 67108864 "
         "and so on); nothing is written"},
        {{"missing.dbt", "--insert", "1", "--after", "1"},
         53,
         "memoshift: missing.dbt: file or device not found (error 53)"},
        {{"-", "--insert", "1", "--after", "1"},
         2,
         "memoshift: '-' (standard input) cannot be a memo file, which is read by block number; ./- names a file "
         "called -" +
             help},
        {{SOURCE, "--insert", "1", "--after", "1", "-o", "-"},
         2,
         "memoshift: '-' (standard input) cannot be a memo file, which is read by block number; ./- names a file "
         "called -" +
             help},
    };
    // Taken after the setup and before the first run, so that the links and the big file count as
    // expected.
    const std::vector<std::string> before = entries(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandResult r = shift(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message + "\n") << "one line on standard error";
        EXPECT_EQ(entries(dir_), before) << "a file appeared";
        // KEEP.DBT is the file behind ALIAS.DBT and HARD.DBT, so this one read also covers writes
        // made through either of those names.
        EXPECT_TRUE(readFile("KEEP.DBT") == earlier);
    }
    EXPECT_TRUE(readFile(SOURCE) == source);
}

TEST_F(ShiftCommandTest, HelpAndVersionNeedNoTerminal) {
    const CommandResult help = shift({"--help"});
    EXPECT_EQ(help.status, 0);
    // Only key parts of the help are looked for, which leaves its wording and layout free to
    // change.
    for (const char* part : {"Usage: memoshift", "--insert Q", "--delete Q", "--after K", "-o, --output", "NEWMEMO.DBT",
                             "F1", "Exit status", "memoshift(1)"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(shift({"-h"}).out, help.out);
    EXPECT_EQ(shift({"--version"}).out, std::string("memoshift (memokit) ") + MEMOKIT_VERSION + "\n");
    EXPECT_EQ(shift({"-V"}).status, 0);
    // The directory was empty at the start, so neither option may create a file, not even the
    // default output.
    EXPECT_TRUE(entries(dir_).empty());
}

// ---------------------------------------------------------------------------
// The output: whole or not at all.

TEST_F(ShiftCommandTest, OutputReplacesTheFileALinkNamesAndKeepsItsPermissions) {
    const std::string ten = memo(10, 100);
    writeFile(SOURCE, ten);
    writeFile("TARGET.DBT", "old");
    // 0640 differs from the 0644 that a new file gets under the usual umask of 022, so permissions
    // that were not carried over would show.
    ASSERT_EQ(::chmod(path("TARGET.DBT").c_str(), 0640), 0);
    fs::create_symlink("TARGET.DBT", path("LINK.DBT"));
    CommandResult r = shift({SOURCE, "--insert", "1", "--after", "9", "-o", "link.dbt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(path("LINK.DBT"))) << "the link itself was replaced";
    // Block 9 is the last whole block, so the zero block goes between it and the tail.
    EXPECT_TRUE(readFile("TARGET.DBT") == blocks(ten, 0, 9) + zeros(1) + tail(ten));
    EXPECT_EQ(fs::status(path("TARGET.DBT")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A new output gets the permissions of a new file; no temporary file stays.
    const mode_t mask = ::umask(022);
    r = shift({SOURCE, "--delete", "1", "--after", "0"});
    ::umask(mask);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::status(path(OUTPUT)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"LINK.DBT", SOURCE, OUTPUT, "TARGET.DBT"}));

    // An output that is no regular file is written directly.
    r = shift({SOURCE, "--insert", "1", "--after", "0", "-o", "/dev/full"});
    EXPECT_EQ(r.status, 61);
    EXPECT_EQ(r.err, "memoshift: /dev/full: disk full or file size limit (error 61)\n");
}

// An output replaced in a directory others may write to: root keeps the old
// file's owner and group; nobody (who cannot) gets a file of its own without
// the old group's write; neither ever carries set-user-ID, set-group-ID or
// sticky over to its copy.
TEST_F(ShiftCommandTest, AReplacedOutputKeepsItsOwnerWhereAllowedAndNeverASetIdBit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own files of two users";
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);  // as /tmp: anyone may write
    const std::string ten = memo(10, 100);
    writeFile(SOURCE, ten);
    // The second half runs as another user, who must be able to read this source whatever umask
    // the tests run under.
    ASSERT_EQ(::chmod(path(SOURCE).c_str(), 0644), 0);
    struct stat info {};
    {
        SCOPED_TRACE("root replaces nobody's set-user-ID file");
        writeFile("FIXED.DBT", "");
        // The owner is changed before the mode because a chown may clear the set-user-ID and
        // set-group-ID bits, and the test needs both set.
        ASSERT_EQ(::chown(path("FIXED.DBT").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path("FIXED.DBT").c_str(), 06755), 0);
        // Q = 0 makes a plain copy, so the content can be compared with the source directly and
        // only owner and mode are of interest.
        const CommandResult r = shift({SOURCE, "--insert", "0", "--after", "999999", "-o", "FIXED.DBT"});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(::stat(path("FIXED.DBT").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
        // From 06755 the two set-ID bits go and 0755 stays. The mask 07777 includes the sticky
        // bit, so that one would show as well.
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_TRUE(readFile("FIXED.DBT") == ten);
    }
    // Skipping here keeps what the first half has already checked; only the run as an ordinary
    // user is left out.
    const auto prefix = ordinaryUserPrefix(dir_.string());
    if (!prefix) GTEST_SKIP() << NO_ORDINARY_USER;
    {
        SCOPED_TRACE("nobody replaces root's set-group-ID, group-writable file");
        // In a sticky directory only the owner of the file or of the directory, or root, may
        // replace a file. Without clearing that bit the run as nobody would fail before any
        // permission was carried over.
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // not sticky: anyone may replace any file
        writeFile("ROOTS.DBT", "old");
        ASSERT_EQ(::chmod(path("ROOTS.DBT").c_str(), 02775), 0);
        std::vector<std::string> argv = *prefix;
        argv.insert(argv.end(),
                    {reachableProgram(MEMOSHIFT), SOURCE, "--insert", "0", "--after", "99", "-o", "ROOTS.DBT"});
        PtySession::Options opts;
        opts.cwd = dir_.string();
        opts.stdinIsTty = false;
        opts.captureStderr = true;
        const RunResult r = runToExit(argv, opts);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        ASSERT_EQ(::stat(path("ROOTS.DBT").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        // The old mode was 02775. The set-group-ID bit goes, and so does the group's write bit,
        // since the new file no longer belongs to the group that had it.
        EXPECT_EQ(info.st_mode & 07777, 0755u) << "no set-group-ID, no write for a group not kept";
        EXPECT_TRUE(readFile("ROOTS.DBT") == ten);
    }
}

// The copy is written to an unnamed file: a SIGKILL in the middle leaves no
// file behind, and the old output as it was.
TEST_F(ShiftCommandTest, ASigkillDuringTheCopyLeavesNothingBehind) {
    const std::string earlier(2 * BLOCK, 'E');
    writeFile(OUTPUT, earlier);
    writeFile(SOURCE, memo(64, 10));
    // Holding the copy at its first write makes the moment of the kill certain. With a bare delay,
    // a copy of 64 blocks could be over before the signal came.
    const HeldWrites held;
    RunningCommand command({MEMOSHIFT, SOURCE, "--insert", "1", "--after", "3"},
                           CommandSetup{dir_.string(), held.env(), {}, {}});
    ASSERT_TRUE(held.waitHeld()) << "the copy never started";
    command.signal(SIGKILL);
    // A run ended by a signal is reported as 128 plus its number, as shells do, here 137. SIGKILL
    // cannot be caught, so no cleanup code ran and the listing below shows what is left without
    // any.
    EXPECT_EQ(command.finish(), 128 + SIGKILL);
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{SOURCE, OUTPUT}));
    EXPECT_TRUE(readFile(OUTPUT) == earlier);
}

// "written" only once the data and the directory entry are on disk, unless
// --no-sync.
TEST_F(ShiftCommandTest, TheOutputIsOnDiskBeforeItIsSaidToBeWritten) {
    writeFile(SOURCE, memo(8, 10));
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "default" : "--no-sync");
        // With false the run is not held: finish() follows without a release(). The helper serves
        // here only to record the sync calls.
        const HeldWrites held(false);
        std::vector<std::string> args = {MEMOSHIFT, SOURCE, "--insert", "1", "--after", "3"};
        if (!sync) args.push_back("--no-sync");
        RunningCommand command(args, CommandSetup{dir_.string(), held.env(), {}, {}});
        EXPECT_EQ(command.finish(), 0) << command.err();
        // The order counts. If the directory entry reached the disk before the data, a power cut
        // in between could leave the output's name on an incomplete file. With --no-sync the list
        // has to be empty, not merely shorter.
        const std::vector<std::string> expected =
            sync ? std::vector<std::string>{"fdatasync file", "fsync directory"} : std::vector<std::string>{};
        EXPECT_EQ(held.syncs(), expected);
    }
}

// Picks out the names that begin with the program's temporary prefix; rfind with position 0
// matches at the start only. The tests use it where other files in the directory do not matter.
std::vector<std::string> temporaryFiles(const fs::path& dir) {
    std::vector<std::string> found;
    for (const std::string& name : entries(dir)) {
        if (name.rfind(".memoshift-", 0) == 0) found.push_back(name);
    }
    return found;
}

// A sparse source keeps its holes: 1 GiB with data at its two ends copies
// into a file that takes no more space than the data.
TEST_F(ShiftCommandTest, TheHolesOfASparseSourceStayHoles) {
    constexpr std::int64_t SIZE = std::int64_t{1} << 30;
    const std::string head = memo(16, 0);
    const std::string end = memo(8, 0).substr(BLOCK);
    {
        writeFile(SOURCE, head);
        // Opening for both reading and writing keeps the head just written; output mode alone
        // would cut the file to nothing. Writing after a seek past the end leaves the hole. The
        // surrounding braces close the stream, and so flush it, before the program runs.
        std::fstream f(path(SOURCE), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(SIZE - static_cast<std::int64_t>(end.size()));
        f.write(end.data(), static_cast<std::streamsize>(end.size()));
    }
    const CommandResult r = shift({SOURCE, "--insert", "1", "--after", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(::stat(path(OUTPUT).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, SIZE + BLOCK);
    // st_blocks counts units of 512 bytes whatever the file system's own block size. The data
    // comes to about 12 KiB, so the limit of 1 MiB leaves ample room for rounding and still lies
    // far below the 1 GiB of a filled copy.
    EXPECT_LT(static_cast<std::int64_t>(info.st_blocks) * 512, 1 << 20) << "the holes were written as zeros";
    std::ifstream out(path(OUTPUT), std::ios::binary);
    std::string start(head.size() + BLOCK, '\0');
    out.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_TRUE(start == blocks(head, 0, 0) + zeros(1) + blocks(head, 1, 15));
    std::string last(end.size(), '\0');
    // The inserted block moves everything behind block 0 by 512 bytes, so the end is looked for
    // that much later than in the source.
    out.seekg(SIZE + BLOCK - static_cast<std::int64_t>(end.size()));
    out.read(last.data(), static_cast<std::streamsize>(last.size()));
    EXPECT_TRUE(last == end);
}

// A copy whose first write to a file waits until the test releases it.
const std::vector<std::string> HELD_COPY = {MEMOSHIFT, SOURCE, "--insert", "1", "--after", "3"};

TEST_F(ShiftCommandTest, AStopSignalLeavesTheOldOutputAndNoTemporaryFile) {
    const std::string earlier(5 * BLOCK + 3, 'E');
    // Both files are written anew and a new hold is set up for each signal, so no round depends on
    // what the one before left. The expected statuses are 143, 130 and 129.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        writeFile(OUTPUT, earlier);
        writeFile(SOURCE, memo(64, 10));
        const HeldWrites held;
        RunningCommand command(HELD_COPY, CommandSetup{dir_.string(), held.env(), {}, {}});
        ASSERT_TRUE(held.waitHeld()) << "the copy never started";
        command.signal(sig);
        // The signal's watcher has taken it well before the copy goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The copy has to go on for the program to reach the point where it acts on the signal;
        // this is the difference from the SIGKILL test, where the held process simply dies.
        held.release();
        const auto status = command.finish();
        // An empty result means the command did not end, and it must not be dereferenced below.
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 128 + sig) << command.err();
        EXPECT_EQ(command.err(), "") << "no summary after a signal";
        EXPECT_TRUE(readFile(OUTPUT) == earlier) << "the output changed";
        EXPECT_TRUE(temporaryFiles(dir_).empty()) << "a temporary file stayed";
    }
}

// A full file system: a small tmpfs in a private mount namespace of a child.
// An output FIFO whose reader never reads: the stop still acts.
// What is no file waits for ever or never ends: refused (5) at once, without
// waiting in open() for a FIFO's other side, and nothing is written.
TEST_F(ShiftCommandTest, WhatIsNoDataFileIsRefusedAndAnOutputFifoNeedsAReader) {
    writeFile(SOURCE, memo(8, 10));
    // Nobody opens the other end, so a plain open() of this FIFO would block for ever, for reading
    // and for writing alike. A program that did so would hang inside shift().
    ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // The same FIFO is refused differently by role: as a source it is the wrong kind of file,
    // error 5, while as an output it only lacks a reader and counts as not found, error 53. The
    // next test shows that with a reader it is accepted.
    const std::vector<Case> cases = {
        {{"FIFO", "--insert", "1", "--after", "1"}, 5, "memoshift: FIFO: is a FIFO, not a file (error 5)"},
        {{"/dev/zero", "--insert", "1", "--after", "1"},
         5,
         "memoshift: /dev/zero: is a character device, not a file (error 5)"},
        {{SOURCE, "--insert", "1", "--after", "1", "-o", "FIFO"},
         53,
         "memoshift: FIFO: file or device not found (error 53)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandResult r = shift(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message + "\n");
    }
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"FIFO", SOURCE}));
}

// A reader already waiting on the output FIFO gets the whole copy: the
// opening never lets it see an end of file before the copy is written.
TEST_F(ShiftCommandTest, AReaderWaitingOnTheOutputFifoGetsTheWholeCopy) {
    writeFile(SOURCE, memo(8, 10));
    // A run to a regular file gives the content the reader has to receive, so this test does not
    // depend on how the shift itself is computed.
    ASSERT_EQ(shift({SOURCE, "--insert", "1", "--after", "3", "-o", "OUT.DBT"}).status, 0);
    const std::string expected = readFile("OUT.DBT");
    ASSERT_EQ(::mkfifo(path("PIPE").c_str(), 0600), 0);
    std::string got;
    // The open blocks until a writer comes, then the loop reads up to the end of file. The string
    // is shared with the test without a lock, so it may be looked at only after join().
    std::thread reader([&got, fifo = path("PIPE").string()] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    });
    const HeldWrites held;  // holds the opening of the FIFO for writing
    RunningCommand command({MEMOSHIFT, SOURCE, "--insert", "1", "--after", "3", "-o", "PIPE"},
                           CommandSetup{dir_.string(), held.env(), {}, {}});
    // Only noted here and asserted after the join: leaving the test while the thread is still
    // joinable would end the whole test program through std::terminate.
    const bool wasHeld = held.waitHeld();
    // Time for a reader woken too early to read its end of file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.release();
    const auto status = command.finish();
    // A reader still waiting in open() (the run failed) is let go.
    if (const int writer = ::open(path("PIPE").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) {
        ::close(writer);
    }
    reader.join();
    ASSERT_TRUE(wasHeld) << "the FIFO was never opened for writing";
    EXPECT_EQ(status, 0) << command.err();
    EXPECT_TRUE(got == expected) << got.size() << " bytes read of " << expected.size();
}

// A source cut short or grown while it is copied gives a copy of neither
// state: the copy fails naming the source, and the old output stays.
TEST_F(ShiftCommandTest, ASourceThatChangesLengthDuringTheCopyFailsAndLeavesTheOldOutput) {
    const std::string earlier(3 * BLOCK + 1, 'E');
    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "grown" : "cut short");
        writeFile(SOURCE, memo(64, 10));
        writeFile("OUT.DBT", earlier);
        const HeldWrites held;
        RunningCommand command({MEMOSHIFT, SOURCE, "--insert", "1", "--after", "3", "-o", "OUT.DBT"},
                               CommandSetup{dir_.string(), held.env(), {}, {}});
        ASSERT_TRUE(held.waitHeld()) << "the copy never started";
        // The source changes after the program has started copying and before its first write goes
        // through. It had 64 * 512 + 10 = 32778 bytes; it now has 100 * 512 = 51200 or 5 * 512 =
        // 2560, the figures the message must name.
        fs::resize_file(path(SOURCE), grow ? 100 * BLOCK : 5 * BLOCK);
        held.release();
        EXPECT_EQ(command.finish(), 5);
        const std::string now = grow ? "51200" : "2560";
        EXPECT_EQ(command.err(), "memoshift: MEMO.DBT: its length changed during the copy, from 32778 bytes to " + now +
                                     " (error 5)\n");
        EXPECT_TRUE(readFile("OUT.DBT") == earlier) << "the output changed";
        EXPECT_TRUE(temporaryFiles(dir_).empty()) << "a temporary file stayed";
    }
}

TEST_F(ShiftCommandTest, AStopSignalActsWhileTheOutputWaits) {
    ASSERT_EQ(::mkfifo(path("PIPE").c_str(), 0600), 0);
    // Non-blocking, so that this open returns at once without a writer. It must come before the
    // command starts, since an output FIFO without a reader is refused. Nothing is read from it,
    // so the copy gets stuck once the FIFO is full.
    const Fd reader(::open(path("PIPE").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    // 8192 blocks are 4 MiB, while a Linux pipe holds 64 KiB by default.
    writeFile(SOURCE, memo(8192, 0));  // far more than the FIFO holds
    RunningCommand command({MEMOSHIFT, SOURCE, "--insert", "0", "--after", "1E30", "-o", "PIPE"},
                           CommandSetup{dir_.string(), {}, {}, {}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the FIFO fills
    // No status yet means the command is still running. Had it already ended, the signal would
    // prove nothing.
    ASSERT_FALSE(command.waitUnread(0).has_value()) << "the copy did not wait";
    command.signal(SIGTERM);
    // The limit is what the test is about: the reader stays open and idle, so the command can end
    // within three seconds only if the signal breaks its blocked write.
    const auto status = command.waitUnread(3000);
    ASSERT_TRUE(status.has_value()) << "the signal waited for the reader";
    EXPECT_EQ(*status, 128 + SIGTERM);
}

TEST_F(ShiftCommandTest, AFullFileSystemFailsWith61AndLeavesTheOldOutput) {
    constexpr int SETUP_FAILED = 254;
    const std::string source = memo(256, 10);  // 128 KiB, outside the small disk
    writeFile(SOURCE, source);
    fs::create_directories(path("disk"));
    const std::string disk = path("disk").string();
    const std::string earlier(10 * 1024, 'E');
    // The mount is made in a child so that the test process keeps its own view of the file system.
    // A failed assertion there would be recorded only in the child's copy of the test state, so
    // the child reports by exit status, and _exit keeps it from running on into the rest of the
    // test program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The recursive private setting comes before the mount because on many systems mounts are
        // shared, and the small disk would otherwise also appear outside the namespace. It
        // vanishes when the child ends.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("memokit-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            _exit(SETUP_FAILED);
        }
        // Written after the mount, so it lands on the 64 KiB disk and not in the directory
        // beneath. Its 10 KiB fit; the copy of 131594 bytes does not.
        writeFile("disk/" + OUTPUT, earlier);
        const CommandResult r = shift({SOURCE, "--insert", "1", "--after", "3", "-o", "disk/newmemo.dbt"});
        if (r.status != 61) _exit(1);
        if (r.err != "memoshift: disk/newmemo.dbt: disk full or file size limit (error 61)\n") _exit(2);
        if (readFile("disk/" + OUTPUT) != earlier) _exit(3);
        // The old output must be the only entry, so the partial copy has to be gone even though
        // the disk ran full.
        if (entries(disk) != std::vector<std::string>{OUTPUT}) _exit(4);
        _exit(0);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    // Without the right to make a namespace or a mount there is nothing to test, so this status
    // means a skip and not a failure.
    if (WEXITSTATUS(raw) == SETUP_FAILED) GTEST_SKIP() << "no private tmpfs mount allowed here";
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: not 61, 2: the message, 3: the old output changed, 4: a file stayed";
}

TEST_F(ShiftCommandTest, ProgressBarOnAStandardErrorTerminalOnly) {
    // Into a FIFO that the test drains slowly: the copy lasts, and no file
    // grows meanwhile. The source's name could drive the terminal: the bar
    // shows it quoted.
    const std::string source = "M\x1b[2J\x1b]0;PWNED\a.DBT";
    writeFile(source, memo(16384, 0));
    ASSERT_EQ(::mkfifo(path("PIPE").c_str(), 0600), 0);
    const std::vector<std::string> args = {MEMOSHIFT, source, "--insert", "0", "--after", "1E30", "-o", "PIPE"};
    const Fd reader(::open(path("PIPE").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    std::atomic<bool> draining{true};
    // At most 4096 bytes are taken every 5 ms, so the 16384 blocks, 8 MiB, need 2048 reads and
    // over ten seconds. That leaves time for the bar to appear and for the signal to arrive during
    // the copy. Reads that find nothing are ignored, and the thread serves both runs below.
    std::thread drain([&] {
        char buf[4096];
        while (draining.load()) {
            (void)!::read(reader.get(), buf, sizeof buf);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    {
        PtySession::Options opts;
        opts.cwd = dir_.string();
        // Standard input and output are taken off the terminal, which leaves standard error as the
        // only reason to show a bar.
        opts.stdinIsTty = false;
        opts.stdoutIsTty = false;
        PtySession s(args, opts);
        EXPECT_TRUE(s.waitFor([&] { return s.rowText(1).find("% [") != std::string::npos; }, 10000))
            << "no bar on the terminal\n"
            << s.screenText();
        EXPECT_NE(s.rowText(1).find("''[2J'$'\\033'']0;P"), std::string::npos) << "the bar names the source, quoted";
        // The raw bytes are searched as well, because a clear-screen sequence would leave no text
        // of its own on the screen.
        EXPECT_EQ(s.rawOutput().find("\x1b[2J"), std::string::npos);
        ::kill(s.pid(), SIGTERM);
        ASSERT_EQ(s.waitExit(), 128 + SIGTERM);
        EXPECT_EQ(s.rowText(1), padded("")) << "the bar is erased\n" << s.screenText();
    }
    {
        // The same copy with standard error in a file. It runs for 1.5 seconds, longer than the
        // bar needs to appear on a terminal, so an empty file means the bar was held back and not
        // merely late.
        RunningCommand command(args, CommandSetup{dir_.string(), {}, {}, path("errors.txt").string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well past the half second
        command.signal(SIGTERM);
        EXPECT_EQ(command.finish(), 128 + SIGTERM);
    }
    // The thread is stopped only after both commands have ended, since without it the second copy
    // would soon block on a full FIFO. The join comes before the reader's descriptor goes out of
    // scope.
    draining.store(false);
    drain.join();
    EXPECT_EQ(readFile("errors.txt"), "") << "a bar in a file";
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{source, "PIPE", "errors.txt"}));
}

}  // namespace
}  // namespace memokit::test
