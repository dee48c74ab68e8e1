// memocheck end to end: real tables from Perl's XBase and planted faults
// from the tests' own writer, the text and JSON reports, the refusals of
// other kinds of file, file faults, and the repair round trip: a memo file
// damaged with memoshift, checked, repaired by running the memoshift command
// line memocheck prints, and found clean and read in full by dbfread.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/held_writes.h"
#include "e2e/program_fixture.h"
#include "support/command_run.h"
#include "support/dbf_writer.h"
#include "support/shell_command.h"

namespace memokit::test {
namespace {

namespace fs = std::filesystem;

// Block n of a memo file starts at byte n * 512. Block 0 is the file's header, so memos and the
// counts below begin at block 1.
constexpr std::size_t BLOCK = 512;
const std::string SCRIPTS = INTEROP_DIR;

// A dbfread installed as the package python3-dbfread belongs to /usr/bin/python3. Another python3
// that comes earlier on PATH may lack it, so the fixed path goes first.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text split at newlines, without a last empty entry for a closing newline: "a\nb" and
// "a\nb\n" both give two lines, "a\n\nb" gives three. Empty text gives no lines, so a caller
// checks for that before it reads the first.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Without this stop, npos + 1 would wrap to 0 and the loop would start again from the
        // front for ever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// File names of one directory, without descending into subdirectories. The set makes two listings
// comparable whatever order the directory gives. It shows files that came or went, not changed
// contents, which the tests compare through readFile.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The files of a test live in dir_. check runs memocheck there, jsonValue takes its JSON report
// apart, and runInShell runs memoshift lines such as those the report prints. makePeople and
// dbfread lean on Perl and Python, so tests that use them skip when the modules are missing.
class MemocheckTest : public ProgramTest {
protected:
    // Runs memocheck to its end, in the test's directory or in a subdirectory of it, so that
    // relative names are resolved from there. Standard error is kept apart from standard output,
    // as many tests demand that one of them is empty. The status is optional: it holds no value
    // when the run did not end.
    RunResult check(std::vector<std::string> arguments, const std::string& subdir = "") {
        arguments.insert(arguments.begin(), MEMOCHECK);
        PtySession::Options opts;
        opts.cwd = (subdir.empty() ? dir_ : path(subdir)).string();
        opts.stdoutIsTty = false;
        opts.captureStderr = true;
        return runToExit(std::move(arguments), opts, 30000);
    }

    // A value out of a JSON report, through Python's json module (which
    // also proves the document well-formed): `expression` over `d`.
    std::string jsonValue(const std::string& json, const std::string& expression) {
        // The report goes through a file, which the next call overwrites. report.json stays in the
        // test's directory, so a test that compares listings must not call this between the two.
        writeFile("report.json", json);
        // The expression travels as a program argument, so its own quotes need no escaping for
        // Python. print shows the result in Python's spelling: null becomes None, true becomes
        // True, several values separated by commas become a tuple in parentheses, and a string on
        // its own stands without quotes.
        const auto value = output(python() + " -c " +
                                  quoted("import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))") +
                                  " " + quoted(path("report.json").string()) + " " + quoted(expression));
        // An ASSERT cannot be used in a function that returns a value. After a failure the empty
        // string goes back, and the caller's comparison fails as well.
        EXPECT_TRUE(value.has_value()) << "not JSON, or no " << expression << ":\n" << json;
        std::string text = value.value_or("");
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // A memoshift command line run by the shell in the test's directory,
    // memoshift found on PATH as a user's shell finds it; true when it
    // exits with 0.
    bool runInShell(const std::string& command) {
        // The directory of the memoshift under test is put before the user's PATH, so an installed
        // memoshift cannot be run in its place. The command itself is passed unquoted: the shell
        // has to split it just as it would split a pasted line.
        const std::string bin = fs::path(MEMOSHIFT).parent_path().string();
        return succeeds("cd " + quoted(dir_.string()) + " && PATH=" + quoted(bin) + ":\"$PATH\" " + command);
    }

    // Perl's XBase table of the interoperability test: PEOPLE.DBF and
    // PEOPLE.DBT, 26 blocks with old text in some.
    bool makePeople() {
        // This loads the module and runs nothing, so the exit status alone tells whether the
        // module is there.
        if (!succeeds("perl -MXBase -e 1")) return false;
        return output("perl " + quoted(SCRIPTS + "/make_table.pl") + " " + quoted(dir_.string())).has_value();
    }

    // What the script prints about the table's memos, or no value when it fails. The tests don't
    // take it apart: they compare the output before the damage with the output after the repair.
    std::optional<std::string> dbfread(const std::string& table) {
        return output(python() + " " + quoted(SCRIPTS + "/read_memos.py") + " " + quoted(path(table).string()));
    }
};

// ---------------------------------------------------------------------------
// A healthy table.

// The blocks no memo spans, worked out here from the files alone: a memo
// runs from its block to the block of its first 26.
struct Unreferenced {
    // Block 0 is left out, being the header and not a place for memos.
    uint64_t blocks = 0;
    // Bytes from 33 to 126. Spaces, line ends and bytes above 126 do not count as text.
    uint64_t textBytes = 0;
};

// A second, independent count to hold against memocheck's. It suits the healthy PEOPLE table
// alone: the pointer must be a number inside the memo file with a 26 somewhere after it. If find
// gave npos, the loop over the blocks would run far past the end of spanned.
Unreferenced unreferencedOf(const std::string& dbf, const std::string& dbt) {
    // Two bytes, low byte first, as a table header stores its lengths. The casts matter where char
    // is signed: a byte such as 0xE1 would become negative and set all the higher bits of the
    // result.
    const auto little = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(dbf[at]) | static_cast<unsigned char>(dbf[at + 1])
                                                                                  << 8);
    };
    const std::size_t headerLength = little(8);
    const std::size_t recordLength = little(10);
    // Counted from the file's size, not from the header's record count. The division drops a lone
    // end byte: 12 records of 21 bytes and one byte more are 253 bytes, and 253 / 21 is 12.
    const std::size_t records = (dbf.size() - headerLength) / recordLength;
    // Rounded up, so that a last block cut short still counts: 1025 bytes are 3 blocks.
    const std::size_t blocks = (dbt.size() + BLOCK - 1) / BLOCK;
    std::vector<bool> spanned(blocks, false);
    for (std::size_t r = 0; r < records; ++r) {
        // The offset 11 is one byte for the deletion mark and ten for NAME. The mark itself is not
        // looked at, so the memo of a deleted record holds its blocks like any other.
        const std::string field = dbf.substr(headerLength + r * recordLength + 11, 10);  // NAME C10, NOTES M10
        // A blank field has no memo, and stoul would throw on it.
        if (field.find_first_not_of(' ') == std::string::npos) continue;
        const std::size_t first = std::stoul(field);
        // The search starts at the memo's first byte, and the division turns the position of the
        // 26 into its block. A memo of 511 bytes at block 3 has its first 26 at byte 1536 + 511 =
        // 2047, which is still block 3. Its second 26 falls into block 4, which therefore counts
        // as unreferenced, with no printable bytes.
        const std::size_t end = dbt.find('\x1a', first * BLOCK) / BLOCK;
        for (std::size_t b = first; b <= end; ++b)
            spanned[b] = true;
    }
    Unreferenced out;
    for (std::size_t b = 1; b < blocks; ++b) {
        if (spanned[b]) continue;
        ++out.blocks;
        // The comparison adds 0 or 1. A byte above 127 is left out whether char is signed
        // (negative, below 32) or unsigned (above 126).
        for (char c : dbt.substr(b * BLOCK, BLOCK))
            out.textBytes += c > 32 && c <= 126;
    }
    return out;
}

TEST_F(MemocheckTest, AnXBaseTableIsHealthyAndItsOldTextIsCounted) {
    if (!makePeople()) GTEST_SKIP() << "Perl's XBase module (libdbd-xbase-perl) is missing";
    const std::string dbf = readFile("PEOPLE.DBF");
    const std::string dbt = readFile("PEOPLE.DBT");
    const Unreferenced expected = unreferencedOf(dbf, dbt);
    // Without old text the comparisons below would hold for a program that counts nothing.
    ASSERT_GT(expected.textBytes, 0u) << "the table has old text";

    const RunResult text = check({"PEOPLE.DBF"});
    ASSERT_EQ(text.status, 0) << text.stdoutText << text.stderrText;
    EXPECT_EQ(text.stderrText, "");
    const auto report = lines(text.stdoutText);
    ASSERT_FALSE(report.empty());
    // The deleted record is among the 12, and its memo field counts too: 10 memos and 2 empty
    // fields make up the 12 fields.
    EXPECT_EQ(report[0], "PEOPLE.DBF: 12 records (1 deleted), 10 memos, 2 empty memo fields, 0 problems, " +
                             std::to_string(expected.blocks) + " unreferenced blocks with " +
                             std::to_string(expected.textBytes) + " printable bytes");
    // In a healthy report the lines after the first may tell of old text and of nothing else.
    // rfind with position 0 looks at the start of the line alone, so 0 means that the line begins
    // with these words.
    for (std::size_t i = 1; i < report.size(); ++i) {
        EXPECT_EQ(report[i].rfind("unreferenced block", 0), 0u) << report[i];
    }

    const RunResult json = check({"PEOPLE.DBF", "--json"});
    ASSERT_EQ(json.status, 0) << json.stderrText;
    const std::string& d = json.stdoutText;
    // These are the same facts as in the text report, plus the two signs of health: an empty list
    // of problems and no misalignment.
    EXPECT_EQ(jsonValue(d, "d['records'], d['memos'], d['deleted_records'], d['problems'], d['misalignment']"),
              "(12, 10, 1, [], None)");
    EXPECT_EQ(jsonValue(d, "d['unreferenced_blocks'], d['unreferenced_text_bytes']"),
              "(" + std::to_string(expected.blocks) + ", " + std::to_string(expected.textBytes) + ")");
    EXPECT_EQ(jsonValue(d, "sum(r['text_bytes'] for r in d['unreferenced'])"), std::to_string(expected.textBytes));
    // Listed ranges must hold text, whereas d['unreferenced_blocks'] also counts blocks without
    // any. The text bytes of the ranges therefore add up to the total, but their blocks need not.
    EXPECT_EQ(jsonValue(d, "all(r['from'] <= r['to'] and r['text_bytes'] > 0 for r in d['unreferenced'])"), "True");
}

TEST_F(MemocheckTest, NamesAreFoundInAnyLetterCase) {
    if (!makePeople()) GTEST_SKIP() << "Perl's XBase module (libdbd-xbase-perl) is missing";
    // The memo file is now spelled unlike both the table on disk and the name typed below. The
    // report is expected to show the table's name as the directory has it, PEOPLE.DBF, not the
    // People.Dbf of the command line.
    fs::rename(path("PEOPLE.DBT"), path("people.dbt"));
    RunResult result = check({"People.Dbf"});
    EXPECT_EQ(result.status, 0) << result.stderrText;
    EXPECT_TRUE(contains(result.stdoutText, "PEOPLE.DBF: 12 records")) << result.stdoutText;

    fs::create_directories(path("elsewhere"));
    fs::rename(path("people.dbt"), path("elsewhere/Notes.Memo"));
    // A name given with --memo is resolved from the working directory, not from the table's: the
    // table lies one level up, the memo file beside the running program.
    result = check({"../PEOPLE.DBF", "--memo", "NOTES.MEMO"}, "elsewhere");
    EXPECT_EQ(result.status, 0) << result.stderrText;
    // The same pair from the other side, with the --memo=FILE form and the options before the
    // table. The JSON keeps the directory as it was given and shows the file name as it is on
    // disk.
    result = check({"--json", "--memo=elsewhere/notes.memo", "people.dbf"});
    EXPECT_EQ(result.status, 0) << result.stderrText;
    EXPECT_EQ(jsonValue(result.stdoutText, "d['memo']"), "elsewhere/Notes.Memo");
}

// ---------------------------------------------------------------------------
// Planted faults.

DbfTable notesTable(const std::vector<DbfRecord>& records) {
    DbfTable table;
    table.fields = {{"NAME", 'C', 8}, {"NOTES", 'M', 10}};
    table.records = records;
    return table;
}

// notes is the raw text of the memo field. Tests pass memoPointer(n) for a block number, an empty
// string for no memo, or any other text to plant a bad pointer.
DbfRecord row(const std::string& name, const std::string& notes, bool deleted = false) {
    return {deleted, {name, notes}};
}

TEST_F(MemocheckTest, PlantedFaultsAreNamedByRecordAndField) {
    MemoFileBuilder memo;
    const uint32_t a = memo.memo(memoText(100, 1));   // 1
    const uint32_t b = memo.memo(memoText(1100, 2));  // 2-4
    const std::string oldText = memoText(400, 3);
    memo.block(oldText);  // 5: old text without an end
    // Counted by the same rule as the printable bytes of the report, 33 to 126, so the expected
    // lines follow whatever text memoText makes.
    const auto oldBytes =
        std::to_string(std::count_if(oldText.begin(), oldText.end(), [](char ch) { return ch > 32 && ch <= 126; }));
    const uint32_t c = memo.memo(memoText(50, 4));  // 6
    // The header is made to say that block 3 is the next free one, although the memo at block 6 is
    // in use. A program that trusted it would write new memos over old ones.
    writeFile("FAULTS.DBT", memo.bytes(3));
    // Of the nine fields, a pointer of 0 (HEADER) and a blank one (BLANK) are the 2 empty ones,
    // LETTERS is no number, and the other six count as memos even where their pointer is wrong.
    // INSIDE points to block 3, the middle of the memo at blocks 2 to 4.
    DbfTable table = notesTable({
        row("ONE", memoPointer(a)),
        row("BEYOND", memoPointer(90)),
        row("HEADER", memoPointer(0), true),
        row("SHARED", memoPointer(a)),
        row("INSIDE", memoPointer(b + 1)),
        row("LETTERS", "   12ab   "),
        row("TWO", memoPointer(b)),
        row("BLANK", ""),
        row("THREE", memoPointer(c)),
    });
    // The header claims two records more than the nine that the file holds.
    table.recordCount = 11;
    writeFile("FAULTS.DBF", table.bytes());

    const RunResult result = check({"FAULTS.DBF"});
    ASSERT_EQ(result.status, 1) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    const auto report = lines(result.stdoutText);
    // Seven problems: one for the table, one for the memo header, and records 2, 4, 5, 6 and 9.
    // Record 5 is measured against record 7, which comes later in the table, so overlaps can't be
    // found by looking back over earlier records alone.
    const std::vector<std::string> expected = {
        "FAULTS.DBF: 9 records (1 deleted), 6 memos, 2 empty memo fields, 7 problems, 1 unreferenced block with " +
            oldBytes + " printable bytes",
        "table: the header counts 11 records, the file holds 9",
        "memo header: next free block 3 is not above block 6, where the highest memo in use ends",
        "record 2 NOTES: block 90 lies beyond the memo file, whose last block is 6",
        "record 4 NOTES: block 1 is also the memo of record 1 NOTES",
        "record 5 NOTES: block 3 lies inside the memo of record 7 NOTES (up to block 4)",
        "record 6 NOTES: not a block number: \"   12ab   \"",
        // The old text before it has lost its end: no memo can start there.
        "record 9 NOTES: block 6 is not the start of a memo: no memo ends before it",
        "unreferenced block 5: " + oldBytes + " printable bytes of old text",
        // No shift explains the memos not found: those around them may read a neighbour's.
        "in doubt: no shift explains the memos not found at their pointers; the memo of records 1, 4, 5, 7, 9 may "
        "be a neighbour's or none",
    };
    EXPECT_EQ(report, expected) << result.stdoutText;

    const RunResult json = check({"FAULTS.DBF", "--json"});
    ASSERT_EQ(json.status, 1);
    // Problems of a whole file have no record or field, hence None. block is the number at fault
    // where there is one: 3 for the header's next free block, 90 for the pointer beyond the file,
    // and None for text that is no number.
    EXPECT_EQ(jsonValue(json.stdoutText,
                        "[(p['kind'], p['record'], p['field'], p['block'], p['deleted']) "
                        "for p in d['problems']]"),
              "[('short_record_count', None, None, None, False), ('next_free_too_low', None, None, 3, False), "
              "('beyond_file', 2, 'NOTES', 90, False), ('shared', 4, 'NOTES', 1, False), "
              "('overlap', 5, 'NOTES', 3, False), ('not_a_block_number', 6, 'NOTES', None, False), "
              "('not_a_memo_start', 9, 'NOTES', 6, False)]");
    // Faults that no shift explains must not lead to a repair being offered.
    EXPECT_EQ(jsonValue(json.stdoutText, "d['memos'], d['empty_memo_fields'], d['shifts'], d['repairs']"),
              "(6, 2, [], [])");
    EXPECT_EQ(jsonValue(json.stdoutText, "d['unreferenced']"),
              "[{'from': 5, 'to': 5, 'text_bytes': " + oldBytes + "}]");
}

TEST_F(MemocheckTest, AMemoWithoutAnEndIsAProblem) {
    MemoFileBuilder memo;
    const uint32_t a = memo.memo(memoText(100));
    // Exactly one full block without a 26, so the search for the end has to go on into block 3,
    // and it finds none there either.
    const uint32_t b = memo.block(memoText(512));
    memo.block(memoText(200));  // no 26 up to the file's end
    writeFile("OPEN.DBT", memo.bytes());
    writeFile("OPEN.DBF", notesTable({row("A", memoPointer(a)), row("B", memoPointer(b))}).bytes());
    const RunResult result = check({"OPEN.DBF"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.stdoutText, "record 2 NOTES: the memo from block 2 has no end before the file's end"))
        << result.stdoutText;
}

// A sparse memo file of 1 TiB, nearly all of it a hole: the holes are zeros
// that need no reading, so the check ends at once (reading them would take
// minutes) with the same counts.
TEST_F(MemocheckTest, TheHolesOfASparseMemoFileAreNotRead) {
    MemoFileBuilder memo;
    const uint32_t a = memo.memo(memoText(100));
    writeFile("SPARSE.DBT", memo.bytes());
    // Growing the file this way writes no data. On a file system with sparse files the new part
    // takes up no space and reads as zeros.
    fs::resize_file(path("SPARSE.DBT"), std::uintmax_t{1} << 40);
    writeFile("SPARSE.DBF", notesTable({row("A", memoPointer(a))}).bytes());
    const RunResult result = check({"SPARSE.DBF"});
    // No value here means that the run was still going at the time limit, which is how reading the
    // whole hole would show itself.
    ASSERT_TRUE(result.status.has_value()) << "the check did not end";
    EXPECT_EQ(*result.status, 0) << result.stderrText;
    const std::uint64_t blocks = (std::uint64_t{1} << 40) / BLOCK;
    // 2^40 / 512 is 2147483648 blocks. Two of them are not unreferenced, the header in block 0 and
    // the memo in block 1, which leaves 2147483646.
    EXPECT_TRUE(contains(result.stdoutText, std::to_string(blocks - 2) + " unreferenced blocks with 0 printable bytes\n"))
        << result.stdoutText;
    // Said once: the first line tells that none of them holds any.
    EXPECT_FALSE(contains(result.stdoutText, "without printable bytes")) << result.stdoutText;
}

// A table or memo file that another process cuts while memocheck reads it:
// what was read no longer tells what the file holds, so it is refused, not
// reported on. The first read of the file's records (past the table's
// header, or from the memo file's start) waits until the file is cut. The
// memo file is longer than its first piece of 256 KiB, after which it is
// mapped: cut there, inside a page and inside a piece's last page (whose
// bytes behind the end read as zeros, without a fault).
TEST_F(MemocheckTest, AFileCutWhileItIsReadIsRefused) {
    MemoFileBuilder memo;
    std::vector<DbfRecord> rows;
    // A memo of 700 bytes takes two blocks, so 700 of them and the header make 1401 blocks, about
    // 700 KiB.
    for (int i = 0; i < 700; ++i)
        rows.push_back(row("R" + std::to_string(i), memoPointer(memo.memo(memoText(700, i)))));
    const std::string dbf = notesTable(rows).bytes();
    const std::string dbt = memo.bytes();
    // The farthest cut is at 512 KiB less 100 bytes. The file must be longer than that, or
    // resizing would lengthen it.
    ASSERT_GT(dbt.size(), std::size_t{600} << 10);
    const std::size_t headerLength = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    struct Case {
        const char* file;
        // The offset from which a read is held. For the table, 1 lets the read of the header at
        // offset 0 pass and catches the next one.
        long long holdFrom;
        std::size_t cutTo;
        std::size_t length;
    };
    // The table is cut 300 bytes into its records, which is 15 whole records of 19 bytes and part
    // of the next. The memo file is cut at byte 2660, in the first piece; at 300100, which is
    // 37956 bytes past the first 256 KiB; and at 524188, 100 bytes short of 512 KiB.
    const Case cases[] = {
        {"T.DBF", 1, headerLength + 300, dbf.size()},
        {"T.DBT", 0, 5 * BLOCK + 100, dbt.size()},
        {"T.DBT", 0, 300'100, dbt.size()},
        {"T.DBT", 0, (512 << 10) - 100, dbt.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Both files are written anew, since the case before left one of them cut.
        writeFile("T.DBF", dbf);
        writeFile("T.DBT", dbt);
        HeldWrites held(false);
        held.holdReadOf(path(c.file), c.holdFrom);
        // The program runs beside the test, with the environment that makes its read wait. The
        // order is what counts: wait until the read is held, cut the file, then release. A cut
        // made earlier would just give the program a shorter file from the start.
        RunningCommand command({MEMOCHECK, "T.DBF"}, CommandSetup{dir_.string(), held.env(), {}, {}});
        ASSERT_TRUE(held.waitHeld()) << "the file was never read";
        fs::resize_file(path(c.file), c.cutTo);
        held.release();
        // Status 2 is a refusal, unlike status 1, which reports faults found in the files.
        EXPECT_EQ(command.finish(), 2);
        EXPECT_EQ(command.out(), "") << "nothing else is claimed";
        EXPECT_EQ(command.err(), "memocheck: " + std::string(c.file) + ": the file got shorter while it was read (" +
                                     std::to_string(c.cutTo) + " of " + std::to_string(c.length) +
                                     " bytes): check it again\n");
    }
}

// ---------------------------------------------------------------------------
// The repair round trip.

struct RoundTrip {
    const char* name;
    // True when the damage puts blocks in, false when it takes them out.
    bool damageInserts;
    const char* damageAfter;
    const char* damageCount;
    // The block in a table's pointer less the block where the memo now lies: 1 when a block was
    // lost, -2 when two were put in. Its sign also gives the repair, insert for a positive shift
    // and delete for a negative one.
    int shift;
    // A block number as the table's pointers have it, not the place in the damaged file.
    uint64_t fromBlock;
    // The block behind which the repair works, counted in the damaged file.
    uint64_t after;
};

class MemocheckRepairTest : public MemocheckTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(MemocheckRepairTest, TheAnswersGivenRepairTheMemoFile) {
    const RoundTrip& c = GetParam();
    if (!makePeople()) GTEST_SKIP() << "Perl's XBase module (libdbd-xbase-perl) is missing";
    if (!succeeds(python() + " -c 'import dbfread'")) GTEST_SKIP() << "dbfread (python3-dbfread) is missing";
    // Taken before the damage: this is the reading that the repaired table has to give again.
    const auto memosBefore = dbfread("PEOPLE.DBF");
    ASSERT_TRUE(memosBefore.has_value());
    const std::string original = readFile("PEOPLE.DBT");

    ASSERT_TRUE(runInShell(std::string("memoshift PEOPLE.DBT ") + (c.damageInserts ? "--insert " : "--delete ") +
                           c.damageCount + " --after " + c.damageAfter + " -o DAMAGED.DBT"));
    fs::rename(path("DAMAGED.DBT"), path("PEOPLE.DBT"));

    const RunResult text = check({"PEOPLE.DBF"});
    ASSERT_EQ(text.status, 1) << text.stdoutText << text.stderrText;
    const RunResult json = check({"PEOPLE.DBF", "--json"});
    ASSERT_EQ(json.status, 1);
    const std::string& d = json.stdoutText;
    // This ends the test early when there is no misalignment: the expressions below index into it,
    // which Python cannot do with None.
    ASSERT_NE(jsonValue(d, "d['misalignment']"), "None") << text.stdoutText;
    EXPECT_EQ(jsonValue(d, "d['misalignment']['shift'], d['misalignment']['from_block']"),
              "(" + std::to_string(c.shift) + ", " + std::to_string(c.fromBlock) + ")");
    ASSERT_EQ(jsonValue(d, "len(d['repairs'])"), "1") << text.stdoutText;
    const std::string mode = jsonValue(d, "d['repairs'][0]['mode']");
    const std::string after = jsonValue(d, "d['repairs'][0]['after']");
    const std::string count = jsonValue(d, "d['repairs'][0]['count']");
    EXPECT_EQ(mode, c.shift > 0 ? "insert" : "delete");
    EXPECT_EQ(count, std::to_string(std::abs(c.shift)));
    EXPECT_EQ(after, std::to_string(c.after));
    // The first shift, as the callers of one read it, says the same.
    EXPECT_EQ(jsonValue(d, "d['misalignment']['repair']['after'], d['misalignment']['repair']['count']"),
              "(" + after + ", " + count + ")");
    // The suggested place has to lie within the range that the report itself gives, ends included.
    EXPECT_EQ(jsonValue(d,
                        "d['misalignment']['after_range'][0] <= d['misalignment']['repair']['after'] <= "
                        "d['misalignment']['after_range'][1]"),
              "True");
    const std::string repair = "memoshift PEOPLE.DBT --" + mode + " " + count + " --after " + after;
    // The newline in front makes sure that the repair starts a line of its own and is not part of
    // another one.
    EXPECT_TRUE(contains(text.stdoutText, "\nrepair: " + repair + "\n")) << text.stdoutText;
    EXPECT_EQ(jsonValue(d, "d['repairs'][0]['command']"), repair);

    // The repair exactly as printed, run by the shell: it writes NEWMEMO.DBT.
    const std::string lead = "\nrepair: ";
    const std::size_t at = text.stdoutText.find(lead);
    ASSERT_NE(at, std::string::npos) << text.stdoutText;
    const std::size_t from = at + lead.size();
    // The rest of the line after the lead, without its newline. The command is taken from the
    // report, not from the pieces put together above, so that what runs is what a user would copy.
    const std::string printed = text.stdoutText.substr(from, text.stdoutText.find('\n', from) - from);
    ASSERT_TRUE(runInShell(printed)) << printed;
    // The repaired file takes the name that belongs to the table, so both memocheck and dbfread
    // find it without being told.
    fs::rename(path("NEWMEMO.DBT"), path("PEOPLE.DBT"));

    const RunResult again = check({"PEOPLE.DBF"});
    EXPECT_EQ(again.status, 0) << again.stdoutText << again.stderrText;
    EXPECT_TRUE(contains(again.stdoutText, " 0 problems, ")) << again.stdoutText;
    const auto memosAfter = dbfread("PEOPLE.DBF");
    ASSERT_TRUE(memosAfter.has_value()) << "dbfread fails on the repaired table";
    EXPECT_EQ(*memosAfter, *memosBefore);
    // Taking out the added blocks must give back the original byte for byte. After a lost block
    // that can't be asked: block 4 held a 26, and the block put in its place holds zeros, so there
    // only the memos are compared.
    if (c.shift < 0) {
        EXPECT_EQ(readFile("PEOPLE.DBT"), original) << "the inserted blocks are gone again";
    }
}

// With block 4 gone, the memo that the table seeks at block 5 lies at 4, so the shift is 5 - 4 =
// 1. With two blocks added behind block 12, what belongs at block 14 lies at 16, and the shift is
// 14 - 16 = -2.
INSTANTIATE_TEST_SUITE_P(Damage, MemocheckRepairTest,
                         ::testing::Values(
                             // Block 4, the lone second 26 of the 511-byte memo at block 3, lost.
                             RoundTrip{"OneBlockLost", false, "3", "1", 1, 5, 3},
                             // Two zero blocks behind the memo that ends at block 12.
                             RoundTrip{"TwoBlocksTooMany", true, "12", "2", -2, 14, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemocheckTest, RepairRunsEveryRepairInOrderAndChecksTheResult) {
    if (!makePeople()) GTEST_SKIP() << "Perl's XBase module (libdbd-xbase-perl) is missing";
    if (!succeeds(python() + " -c 'import dbfread'")) GTEST_SKIP() << "dbfread (python3-dbfread) is missing";
    const auto memosBefore = dbfread("PEOPLE.DBF");
    ASSERT_TRUE(memosBefore.has_value());
    // Two damages: two zero blocks behind block 12, then block 4 lost.
    const std::string shift = quoted(MEMOSHIFT);
    // The two zero blocks first lie at 13 and 14. Taking out block 4 moves them to 12 and 13, so
    // in the damaged file they follow block 11, not 12.
    ASSERT_TRUE(succeeds("cd " + quoted(dir_.string()) + " && " + shift +
                         " PEOPLE.DBT --insert 2 --after 12 -o A.DBT && " + shift +
                         " A.DBT --delete 1 --after 3 -o PEOPLE.DBT && rm A.DBT"));
    const std::string damaged = readFile("PEOPLE.DBT");
    // Taken after the damage, when A.DBT is gone again, so that any file more at the end comes
    // from memocheck.
    const auto before = listing(dir_);

    const RunResult result = check({"PEOPLE.DBF", "--repair", "FIXED.DBT"});
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    const auto report = lines(result.stdoutText);
    std::vector<std::string> repairs;
    for (const std::string& line : report) {
        // The prefix "repair" catches the "repair:" lines as well as the "repaired:" line.
        if (line.rfind("repair", 0) == 0) repairs.push_back(line);
    }
    // The repair nearer the end runs first. Deleting behind block 11 moves nothing before it, so
    // "--after 3" still names the right place in the next step. The other way round, the inserted
    // block would push the zero blocks on to 13 and 14. The last command has no -o and so writes
    // memoshift's usual output, NEWMEMO.DBT.
    const std::vector<std::string> expected = {
        "repair: memoshift PEOPLE.DBT --delete 2 --after 11 -o NEWMEMO-1.DBT",
        "repair: memoshift NEWMEMO-1.DBT --insert 1 --after 3",
        "repaired: FIXED.DBT written (2 repairs run); its check:",
    };
    EXPECT_EQ(repairs, expected) << result.stdoutText;
    // The second report is about the repaired file, though it carries the table's name.
    EXPECT_TRUE(contains(result.stdoutText, "its check:\nPEOPLE.DBF: 12 records (1 deleted), 10 memos, "
                                            "2 empty memo fields, 0 problems, "))
        << result.stdoutText;
    // The memo file is only read; nothing but the output is left.
    EXPECT_EQ(readFile("PEOPLE.DBT"), damaged);
    auto after = listing(dir_);
    // With the output taken out, the listing must be as before. In particular, the NEWMEMO-1.DBT
    // of the printed commands must not stay behind.
    after.erase("FIXED.DBT");
    EXPECT_EQ(after, before);

    // The printed commands do what --repair did.
    ASSERT_TRUE(succeeds("cd " + quoted(dir_.string()) + " && " + shift +
                         " PEOPLE.DBT --delete 2 --after 11 -o NEWMEMO-1.DBT && " + shift +
                         " NEWMEMO-1.DBT --insert 1 --after 3"));
    // The last printed command wrote NEWMEMO.DBT, and it must match the output of --repair byte
    // for byte.
    EXPECT_EQ(readFile("NEWMEMO.DBT"), readFile("FIXED.DBT"));
    fs::rename(path("FIXED.DBT"), path("PEOPLE.DBT"));
    EXPECT_EQ(dbfread("PEOPLE.DBF"), memosBefore);
}

TEST_F(MemocheckTest, RepairWritesNothingWithoutARepairAndNeverTheInputs) {
    if (!makePeople()) GTEST_SKIP() << "Perl's XBase module (libdbd-xbase-perl) is missing";
    const std::string memo = readFile("PEOPLE.DBT");
    RunResult result = check({"PEOPLE.DBF", "--repair", "FIXED.DBT", "--json"});
    EXPECT_EQ(result.status, 0) << result.stderrText;
    // A healthy table is not an error: the status stays 0, and the report gives the reason why
    // there is no output.
    EXPECT_EQ(jsonValue(result.stdoutText, "d['repaired']"), "{'output': None, 'why_not': 'nothing to repair'}");
    EXPECT_FALSE(fs::exists(path("FIXED.DBT")));
    // The memo file, the same file in other letters, and the table. This table is healthy, yet the
    // status is 2 and not 0, so a bad output name is refused even when there is nothing to repair.
    for (const char* output : {"PEOPLE.DBT", "people.dbt", "PEOPLE.DBF"}) {
        result = check({"PEOPLE.DBF", "--repair", output});
        EXPECT_EQ(result.status, 2) << output;
        EXPECT_TRUE(contains(result.stderrText, "which is only ever read")) << result.stderrText;
    }
    EXPECT_EQ(readFile("PEOPLE.DBT"), memo);
}

// Ten memos of one to three blocks, block 4 of their file lost: a repair that
// inserts one block puts them back.
struct LostBlock {
    std::string dbf;
    std::string dbt;
};

// The texts are 300, 750 and 1200 bytes long in turn, which take 1, 2 and 3 blocks. R0 has block
// 1, R1 has 2 and 3, R2 has 4 to 6, and R3 starts at 7.
LostBlock lostBlock() {
    MemoFileBuilder memo;
    std::vector<DbfRecord> rows;
    for (unsigned i = 0; i < 10; ++i)
        rows.push_back(row("R" + std::to_string(i), memoPointer(memo.memo(memoText(300 + 450 * (i % 3), i)))));
    std::string dbt = memo.bytes();
    // Bytes 2048 to 2559 go, the first block of R2's memo. From R3 on, memos lie one block before
    // their pointers: R3's pointer says 7, and its memo is at 6. An inserted block brings the
    // positions back, not the text that was lost.
    dbt.erase(4 * BLOCK, BLOCK);
    return {notesTable(rows).bytes(), dbt};
}

// The repair's output is read back to be checked: an output that is no file
// is refused before anything is written, and a failure names the output.
TEST_F(MemocheckTest, RepairOutputsThatCannotBeWrittenAndCheckedAreRefused) {
    const LostBlock files = lostBlock();
    writeFile("T.DBF", files.dbf);
    writeFile("T.DBT", files.dbt);
    fs::create_directory(path("dir"));
    // Opening a FIFO to write waits for a reader, and here there is none. The program has to look
    // at the kind of file before it opens it, or the run would hang.
    ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
    const auto before = listing(dir_);
    struct Case {
        const char* output;
        int status;
        std::string says;
    };
    // A name that is wrong as an argument gives status 2. A name that the file system can't serve
    // gives the number of the error, which the message repeats.
    const Case cases[] = {
        {"-", 2,
         "memocheck: '-' (standard output) cannot be the repair's output, which is read back to be checked; ./- names "
         "a file called - (see memocheck --help)"},
        {"FIFO", 5, "memocheck: FIFO: is a FIFO, not a file (error 5)"},
        {"/dev/full", 5, "memocheck: /dev/full: is a character device, not a file (error 5)"},
        {"dir", 75, "memocheck: dir: is a directory (error 75)"},
        {"nodir/F.DBT", 76, "memocheck: nodir/F.DBT: a directory of the path does not exist (error 76)"},
        // Cut to 255 bytes by the name rules, it would name another file.
        {"", 2, "memocheck: the repair's output name is longer than 255 bytes (see memocheck --help)"},
    };
    for (const Case& c : cases) {
        // The empty entry in the table stands for a name of 300 letters F, longer than the limit
        // of 255 bytes.
        const std::string output = *c.output != '\0' ? c.output : std::string(300, 'F');
        const RunResult result = check({"T.DBF", "--repair", output});
        EXPECT_EQ(result.status, c.status) << c.output;
        EXPECT_EQ(result.stderrText, c.says + "\n");
    }
    // No output and no temporary file may appear in any of the cases.
    EXPECT_EQ(listing(dir_), before);
    EXPECT_EQ(readFile("T.DBT"), files.dbt);
}

// A stop signal that comes while the last piece of the memo file is read,
// after which the check has no more pieces to stop at: it stops all the
// same, before any report (before: the report came, status 1). The memo
// file's read waits until the signal is taken.
TEST_F(MemocheckTest, AStopDuringTheLastReadEndsTheCheckWithoutAReport) {
    const LostBlock files = lostBlock();
    writeFile("T.DBF", files.dbf);
    writeFile("T.DBT", files.dbt);
    // Both files are only read here, so one pair serves both signals.
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        HeldWrites held(false);
        held.holdReadOf(path("T.DBT"), 0);
        RunningCommand command({MEMOCHECK, "T.DBF"}, CommandSetup{dir_.string(), held.env(), {}, {}});
        ASSERT_TRUE(held.waitHeld()) << "the memo file was never read";
        // A signal takes effect a moment after it is sent. If the read were released at once, the
        // program could finish its report before it had noticed the stop.
        command.signal(sig);
        // The signal's watcher has taken it well before the read goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held.release();
        // 128 plus the number of the signal, as a shell reports it: 143 for SIGTERM and 130 for
        // SIGINT.
        EXPECT_EQ(command.finish(), 128 + sig) << command.out();
        EXPECT_EQ(command.out(), "");
    }
}

// A stop signal during the repair, or a memo file that another program
// changes meanwhile: the output stays as it was, and no temporary file is
// left. The repair's first write waits until the test has acted.
TEST_F(MemocheckTest, ARepairStoppedOrOvertakenLeavesTheOutputAsItWas) {
    const LostBlock files = lostBlock();
    writeFile("T.DBF", files.dbf);
    writeFile("T.DBT", files.dbt);
    // The output is named as the name rules made it.
    const RunResult plain = check({"T.DBF", "--repair", "fixed.dbt"});
    ASSERT_EQ(plain.status, 0) << plain.stdoutText << plain.stderrText;
    EXPECT_TRUE(contains(plain.stdoutText, "\nrepaired: FIXED.DBT written (1 repair run); its check:\n"))
        << plain.stdoutText;
    const std::string earlier = "an earlier output";
    struct Case {
        const char* name;
        int signal;  // 0: the memo file gets a block more
    };
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"memo file grown", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The memo file is set back to its damaged state, and a recognisable earlier output is put
        // in the place of the new one, so that a change to it can be seen.
        writeFile("T.DBT", files.dbt);
        writeFile("FIXED.DBT", earlier);
        const auto before = listing(dir_);
        // Unlike in the tests above, it is a write that waits here, not a read. The check is then
        // over and the copy has begun, which is when a temporary file could be left behind.
        const HeldWrites held;
        RunningCommand command({MEMOCHECK, "T.DBF", "--repair", "FIXED.DBT"},
                               CommandSetup{dir_.string(), held.env(), {}, {}});
        ASSERT_TRUE(held.waitHeld()) << "the repair never started";
        if (c.signal != 0) {
            command.signal(c.signal);
            // The signal's watcher has taken it well before the copy goes on.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } else {
            // One block of zeros more changes the length but none of the bytes that were checked.
            // The repair has to notice that the file is not the one it was worked out for.
            writeFile("T.DBT", files.dbt + std::string(BLOCK, '\0'));
        }
        held.release();
        const auto status = command.finish();
        if (c.signal != 0) {
            // A stop that was asked for is not an error, so nothing is said on standard error. The
            // status alone tells of it.
            EXPECT_EQ(status, 128 + c.signal) << command.err();
            EXPECT_EQ(command.err(), "");
        } else {
            EXPECT_EQ(status, 2);
            EXPECT_EQ(command.err(), "memocheck: T.DBT: its length changed from " + std::to_string(files.dbt.size()) +
                                         " to " + std::to_string(files.dbt.size() + BLOCK) +
                                         " bytes since it was checked: FIXED.DBT is not written; check it again\n");
        }
        EXPECT_EQ(command.out(), "") << "no report of a repair not made";
        // Compared inside EXPECT_TRUE, so that a failure does not print a whole memo file.
        EXPECT_TRUE(readFile("FIXED.DBT") == earlier) << "the output changed";
        EXPECT_EQ(listing(dir_), before) << "a temporary file stayed";
    }
}

// ---------------------------------------------------------------------------
// Other kinds of file, and faults.

struct OtherKindCase {
    const char* name;
    std::string table;
    std::string memo;
    std::string says;
    std::uintmax_t sparseLength = 0;  // the memo file made this long with a hole, when not 0
};

// One memo at block 1, the block that the tables below point to. Beside it, a refusal can come
// only from the table or from the length given to the file.
std::string healthyMemo() {
    MemoFileBuilder memo;
    memo.memo(memoText(100));
    return memo.bytes();
}

// A sound table in which the version byte alone, the first of the file, is changed.
std::string withVersion(int version) {
    std::string bytes = notesTable({row("A", memoPointer(1))}).bytes();
    bytes[0] = static_cast<char>(version);
    return bytes;
}

std::vector<OtherKindCase> otherKinds() {
    // These two break one length each. The first gives the memo field 4 bytes in place of 10. The
    // second states records of 30 bytes, while the fields add up to 1 + 8 + 10 = 19.
    DbfTable fourByteMemo = notesTable({row("A", "1")});
    fourByteMemo.fields[1].length = 4;
    DbfTable wrongLength = notesTable({row("A", memoPointer(1))});
    wrongLength.recordLength = 30;
    MemoFileBuilder dbase4;
    // The length of 8 has to be given, because the header contains zero bytes and a string made
    // from the bare literal would end at the first of them.
    dbase4.block(std::string("\xff\xff\x08\x00\x10\x00\x00\x00", 8) + "dBase IV memo");
    std::string garbage;
    for (int i = 0; i < 700; ++i)
        garbage += static_cast<char>((i * 151 + 7) % 256);
    // 0x83 is the version byte of a dBase III Plus table with a memo file. The garbage gets past
    // the version check with it and has to be refused for what follows.
    garbage[0] = '\x83';
    // The two truncated tables end in different places: 20 bytes are fewer than the 32 of the
    // fixed header, and 70 hold that header but not both field descriptors, which reach to byte
    // 96. In the last case 2^41 / 512 is 4294967296 blocks, one more than the largest 32-bit
    // number.
    return {
        {"DbaseIV", withVersion(0x8B), healthyMemo(),
         "version byte 0x8B (dBase IV with memo) is not a dBase III Plus table"},
        {"FoxPro", withVersion(0xF5), healthyMemo(), "version byte 0xF5 (FoxPro with memo)"},
        {"MemoFieldNotTenBytes", fourByteMemo.bytes(), healthyMemo(), "is a memo field of 4 bytes, not 10"},
        {"RecordLengthMismatch", wrongLength.bytes(), healthyMemo(), "record length 30 does not match the fields"},
        {"Truncated", withVersion(0x83).substr(0, 20), healthyMemo(), "too short for a table header"},
        {"TruncatedDescriptors", withVersion(0x83).substr(0, 70), healthyMemo(), "the file only 70"},
        {"Garbage", garbage, healthyMemo(), "not a dBase III Plus table"},
        {"DbaseIVMemoFile", notesTable({row("A", memoPointer(1))}).bytes(), dbase4.bytes(),
         "block 1 carries the dBase IV block header (FF FF 08 00)"},
        // Blocks past 2^32 - 1 cannot be told apart in 32 bits (2 TiB, sparse).
        {"MoreBlocksThanAHeaderCounts", notesTable({row("A", memoPointer(1))}).bytes(), healthyMemo(),
         "T.DBT: " + std::to_string(std::uint64_t{1} << 32) + " blocks, more than the " +
             std::to_string(UINT32_MAX) + " that a memo file's header can count",
         std::uintmax_t{1} << 41},
    };
}

class MemocheckOtherKindTest : public MemocheckTest, public ::testing::WithParamInterface<OtherKindCase> {};

TEST_P(MemocheckOtherKindTest, IsOneLineOnStandardErrorAndStatusTwo) {
    writeFile("T.DBF", GetParam().table);
    writeFile("T.DBT", GetParam().memo);
    // The healthy memo stays at the front, and the rest of the length is a hole that takes up
    // hardly any space.
    if (GetParam().sparseLength != 0) fs::resize_file(path("T.DBT"), GetParam().sparseLength);
    const RunResult result = check({"T.DBF"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.stdoutText, "") << "nothing else is claimed";
    EXPECT_EQ(lines(result.stderrText).size(), 1u) << result.stderrText;
    // "T.DB" fits both T.DBF and T.DBT, since the file at fault differs from case to case.
    EXPECT_EQ(result.stderrText.rfind("memocheck: T.DB", 0), 0u) << result.stderrText;
    EXPECT_TRUE(contains(result.stderrText, GetParam().says)) << result.stderrText;
}

// The names become parts of test names, for which googletest takes letters, digits and
// underscores, not spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Files, MemocheckOtherKindTest, ::testing::ValuesIn(otherKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemocheckTest, ATableWithoutMemoFieldsSaysSoAndNeedsNoMemoFile) {
    DbfTable table;
    // The version byte of a table without a memo file.
    table.version = 0x03;
    table.fields = {{"NAME", 'C', 10}};
    table.records = {{false, {"SMITH"}}, {false, {"JONES"}}};
    writeFile("PLAIN.DBF", table.bytes());
    // There is no PLAIN.DBT. That must not matter, as nothing in the table could point into it.
    RunResult result = check({"PLAIN.DBF"});
    EXPECT_EQ(result.status, 0) << result.stderrText;
    EXPECT_EQ(result.stdoutText, "PLAIN.DBF: 2 records, no memo fields: nothing to check\n");
    result = check({"PLAIN.DBF", "--json"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(jsonValue(result.stdoutText,
                        "d['memo_fields'], d['memos'], d['problems'], d['copied_memos'], d['broken_memo_rests'], "
                        "d['shifts'], d['repairs'], d['lost_tail'], d['missing_blocks'], d['misalignment']"),
              "([], 0, [], [], [], [], [], None, None, None)");
    // Every key of a table with memos is there, zero or empty.
    MemoFileBuilder memo;
    // No memo is added, so the file has nothing that a pointer could lead to. The one record of
    // FULL.DBF has an empty memo field.
    writeFile("FULL.DBT", memo.bytes());
    writeFile("FULL.DBF", notesTable({row("A", "")}).bytes());
    const RunResult full = check({"FULL.DBF", "--json"});
    EXPECT_EQ(full.status, 0) << full.stdoutText;
    // sorted(d) lists the names of the keys. Both reports must have the same ones, so that a
    // reader of the JSON needs no special case for tables without memos.
    EXPECT_EQ(jsonValue(result.stdoutText, "sorted(d)"), jsonValue(full.stdoutText, "sorted(d)"));
    EXPECT_FALSE(fs::exists(path("PLAIN.DBT")));
}

// Names from outside never drive the terminal: quoted in the text report and
// in the failure line, valid UTF-8 as it stands in JSON.
TEST_F(MemocheckTest, TableNamesAreQuotedInTheReportAndKeptInJson) {
    DbfTable table;
    table.version = 0x03;
    table.fields = {{"NAME", 'C', 10}};
    table.records = {{false, {"SMITH"}}};
    // To a terminal these bytes are commands: the first sequence sets the window's title, up to
    // the bell character, and the second clears the screen.
    const std::string hostile = "T\x1b]0;PWNED\a\x1b[2J.DBF";
    writeFile(hostile, table.bytes());
    RunResult result = check({hostile});
    // The name comes back in the shell's quoting, with control bytes written as escapes inside
    // $'...'. The output holds no raw escape byte, and the quoted name can still be pasted into
    // bash to reach the file.
    EXPECT_EQ(result.status, 0) << result.stderrText;
    EXPECT_EQ(result.stdoutText,
              "'T'$'\\033'']0;PWNED'$'\\a\\033''[2J.DBF': 1 record, no memo fields: nothing to check\n");
    result = check({"missing\x1b[2J.DBF"});
    EXPECT_EQ(result.status, 53);
    EXPECT_EQ(result.stderrText, "memocheck: 'missing'$'\\033''[2J.DBF': file or device not found (error 53)\n");

    // The same word in two encodings: é as the two bytes C3 A9 of UTF-8, and as the single byte
    // E9, which is not valid UTF-8 here.
    writeFile("caf\xc3\xa9.DBF", table.bytes());
    writeFile("caf\xe9.DBF", table.bytes());
    result = check({"caf\xc3\xa9.DBF", "--json"});
    EXPECT_NE(result.stdoutText.find("\"table\": \"caf\xc3\xa9.DBF\""), std::string::npos) << result.stdoutText;
    result = check({"caf\xe9.DBF", "--json"});
    EXPECT_NE(result.stdoutText.find("\"table\": \"caf\\u00e9.DBF\""), std::string::npos) << result.stdoutText;
    EXPECT_EQ(jsonValue(result.stdoutText, "d['table'] == 'caf\\xe9.DBF'"), "True");
}


TEST_F(MemocheckTest, MissingFilesAreNotFoundAndNothingIsCreated) {
    writeFile("ONLY.DBF", notesTable({row("A", memoPointer(1))}).bytes());
    // No data files: a FIFO without a writer is refused, not waited for.
    ASSERT_EQ(::mkfifo(path("FIFO.DBF").c_str(), 0600), 0);
    const auto before = listing(dir_);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    // The status repeats the error number in the message. ONLY.DBF appears both as a table whose
    // memo file is missing and, with a slash behind it, as a file used like a directory.
    const Case cases[] = {
        {{"NONE.DBF"}, 53, "memocheck: NONE.DBF: file or device not found (error 53)"},
        {{"ONLY.DBF"}, 53, "memocheck: ONLY.DBT: file or device not found (error 53)"},
        {{"ONLY.DBF", "--memo", "OTHER.DBT"}, 53, "memocheck: OTHER.DBT: file or device not found (error 53)"},
        {{"nodir/ONLY.DBF"}, 76, "memocheck: nodir/ONLY.DBF: a directory of the path does not exist (error 76)"},
        {{"ONLY.DBF/"}, 76, "memocheck: ONLY.DBF/: a file stands where the path needs a directory (error 76)"},
        {{"."}, 75, "memocheck: .: is a directory (error 75)"},
        {{"FIFO.DBF"}, 5, "memocheck: FIFO.DBF: is a FIFO, not a file (error 5)"},
        {{"ONLY.DBF", "--memo", "/dev/zero"}, 5, "memocheck: /dev/zero: is a character device, not a file (error 5)"},
    };
    for (const Case& c : cases) {
        const RunResult result = check(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments[0];
        EXPECT_EQ(result.stderrText, std::string(c.says) + "\n");
        EXPECT_EQ(result.stdoutText, "");
    }
    // A missing memo file must not be made by the attempt to open it.
    EXPECT_EQ(listing(dir_), before);
}

TEST_F(MemocheckTest, BothFilesAreOnlyRead) {
    MemoFileBuilder memo;
    const uint32_t a = memo.memo(memoText(100));
    // The header names block 1 as free although the memo stands there, and record 2 points to
    // block 7, past the file's end.
    writeFile("R.DBT", memo.bytes(1));  // a fault, so that a writer would have something to fix
    writeFile("R.DBF", notesTable({row("A", memoPointer(a)), row("B", memoPointer(7))}).bytes());
    // Without write permission, an open for writing fails for an ordinary user. Root is not held
    // back by this, so the contents and times are compared as well.
    fs::permissions(path("R.DBF"), fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(path("R.DBT"), fs::perms::owner_read | fs::perms::group_read);
    // The time of the last change, down to the nanosecond. It also shows a write that puts the
    // same bytes back, which a comparison of contents would miss.
    const auto stamp = [&](const std::string& name) {
        struct stat info {};
        EXPECT_EQ(::stat(path(name).c_str(), &info), 0);
        return std::make_pair(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    };
    const auto dbf = readFile("R.DBF");
    const auto dbt = readFile("R.DBT");
    const auto dbfStamp = stamp("R.DBF");
    const auto dbtStamp = stamp("R.DBT");
    const RunResult result = check({"R.DBF"});
    EXPECT_EQ(result.status, 1) << result.stderrText;
    EXPECT_EQ(readFile("R.DBF"), dbf);
    EXPECT_EQ(readFile("R.DBT"), dbt);
    EXPECT_EQ(stamp("R.DBF"), dbfStamp);
    EXPECT_EQ(stamp("R.DBT"), dbtStamp);
}

TEST_F(MemocheckTest, UsageErrorsAreStatusTwoAndHelpIsStatusZero) {
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // Each case has one mistake. The files named here do not exist, so a usage error has to be
    // found before any file is opened; otherwise the status would be 53.
    const Case cases[] = {
        {{}, "memocheck: no table given"},
        {{"A.DBF", "B.DBF"}, "memocheck: one table only, not also 'B.DBF'"},
        {{"A.DBF", "--verbose"}, "memocheck: unknown option '--verbose'"},
        {{"A.DBF", "--memo"}, "memocheck: option '--memo' needs a value"},
        {{"A.DBF", "--memo", "X", "--memo", "Y"}, "memocheck: option '--memo' is given twice"},
        {{"-"},
         "memocheck: '-' (standard input) cannot be a table or a memo file, which are read at offsets; ./- names a "
         "file called -"},
        {{"A.DBF", "--memo", "-"},
         "memocheck: '-' (standard input) cannot be a table or a memo file, which are read at offsets; ./- names a "
         "file called -"},
    };
    for (const Case& c : cases) {
        const RunResult result = check(c.arguments);
        EXPECT_EQ(result.status, 2);
        // The hint at --help ends every usage error, so the table above leaves it out.
        EXPECT_EQ(result.stderrText, std::string(c.says) + " (see memocheck --help)\n");
        EXPECT_EQ(result.stdoutText, "");
    }
    const RunResult help = check({"--help"});
    EXPECT_EQ(help.status, 0);
    // Only the first line of the help is fixed here; the text after it can change without breaking
    // the test.
    EXPECT_EQ(help.stdoutText.rfind("usage: memocheck TABLE.DBF [--memo FILE] [--json] [--repair OUT]\n", 0), 0u) << help.stdoutText;
    EXPECT_EQ(help.stderrText, "");
}

}  // namespace
}  // namespace memokit::test
