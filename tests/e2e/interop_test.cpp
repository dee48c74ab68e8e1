// memoscan against other xBase software: a table written by Perl's XBase
// module, its memo file full of garbage behind the memo ends, is cleansed over
// all its blocks and read back by dbfread and by Perl's XBase. Every memo must
// read as before, and the garbage must be gone.
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "e2e/program_fixture.h"
#include "support/shell_command.h"

namespace memokit::test {
namespace {

constexpr std::size_t BLOCK = 512;
constexpr char EOM = '\x1a';

const std::string SCRIPTS = INTEROP_DIR;

// dbfread comes as a Debian package for Debian's own Python; a python3 found
// earlier in PATH (a virtual environment, pyenv) need not have it.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// The readers' lines, "NAME <tab> deleted <tab> memo in hex", by name.
std::map<std::string, std::string> byName(const std::string& listing) {
    std::map<std::string, std::string> records;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        records[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    return records;
}

// The memo's length in bytes from its line's hex; 0 for none.
std::size_t memoLength(const std::string& fields) {
    const std::string hex = fields.substr(fields.find('\t') + 1);
    return hex == "-" ? 0 : hex.size() / 2;
}

// A block as cleansing leaves it: behind its first 26 a second 26 and zeros
// to its end, unless that first 26 is its last byte; without a 26 as it was.
std::string cleansed(std::string block) {
    const std::size_t end = block.find(EOM);
    if (end != std::string::npos && end + 1 < block.size()) {
        block[end + 1] = EOM;
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(end) + 2, block.end(), '\0');
    }
    return block;
}

// Where two blocks first differ, for a failure message.
std::string firstDifference(const std::string& is, const std::string& want) {
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (is[i] != want[i]) {
            std::ostringstream out;
            out << "byte " << i << " is " << int(static_cast<unsigned char>(is[i])) << ", should be "
                << int(static_cast<unsigned char>(want[i]));
            return out.str();
        }
    }
    return "";
}

class InteropTest : public ProgramTest {};

TEST_F(InteropTest, CleansedMemoFileReadsTheSameInDbfreadAndPerlXBase) {
    if (!succeeds("perl -MXBase -e 1")) GTEST_SKIP() << "Perl's XBase module (libdbd-xbase-perl) is missing";
    if (!succeeds(python() + " -c 'import dbfread'")) GTEST_SKIP() << "dbfread (python3-dbfread) is missing";

    const std::string table = quoted(path("PEOPLE.DBF").string());
    const std::string readWithDbfread = python() + " " + quoted(SCRIPTS + "/read_memos.py") + " " + table;
    const std::string readWithPerl = "perl " + quoted(SCRIPTS + "/read_memos.pl") + " " + table;

    // The writer's own account of the memos it left in the table.
    const auto written = output("perl " + quoted(SCRIPTS + "/make_table.pl") + " " + quoted(dir_.string()));
    ASSERT_TRUE(written.has_value()) << "make_table.pl failed";
    const auto dbfreadBefore = output(readWithDbfread);
    const auto perlBefore = output(readWithPerl);
    ASSERT_TRUE(dbfreadBefore.has_value()) << "read_memos.py failed";
    ASSERT_TRUE(perlBefore.has_value()) << "read_memos.pl failed";
    ASSERT_EQ(*dbfreadBefore, *written) << "dbfread reads the table as it was written";

    const std::string before = readFile("PEOPLE.DBT");
    ASSERT_EQ(before.size() % BLOCK, 0u);
    const std::size_t blocks = before.size() / BLOCK;
    // The header's next free block is 26, the end-of-memo byte itself, and
    // the header's unused bytes hold one more: cleansing block 0 in any way
    // would change it.
    ASSERT_EQ(before[0], EOM);
    ASSERT_NE(before.substr(4, BLOCK - 4).find(EOM), std::string::npos);
    std::size_t dirty = 0;
    for (std::size_t k = 1; k < blocks; ++k) {
        const std::string block = before.substr(k * BLOCK, BLOCK);
        if (cleansed(block) != block) ++dirty;
    }
    ASSERT_GT(dirty, 0u) << "the memo file has garbage to erase";

    auto s = start(MEMOSCAN);
    expectText(*s, 10, "    Enter filename with extension (filename.dbt)? ");
    answer(*s, "PEOPLE.DBT");
    expectText(
        *s, 12,
        "    This file contains " + std::to_string(blocks) + " blocks ( 0 to " + std::to_string(blocks - 1) + " )");
    expectText(*s, 14, "    Enter block start number (dec.)? ");
    answer(*s, "0");
    expectText(*s, 16, "    Enter block finish number (dec.)? ");
    answer(*s, std::to_string(blocks - 1));
    expectText(*s, 18, "    Do you want to erase garbage data from the file? ");
    answer(*s, "y");
    expectText(*s, 20, "    Do you want the file printed (Y/N)? ");
    answer(*s, "n");
    expectExit(*s, 0, 60000);

    const std::string after = readFile("PEOPLE.DBT");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(firstDifference(after.substr(0, BLOCK), before.substr(0, BLOCK)), "") << "header block";
    for (std::size_t k = 1; k < blocks; ++k) {
        EXPECT_EQ(firstDifference(after.substr(k * BLOCK, BLOCK), cleansed(before.substr(k * BLOCK, BLOCK))), "")
            << "block " << k;
    }

    const auto dbfreadAfter = output(readWithDbfread);
    const auto perlAfter = output(readWithPerl);
    ASSERT_TRUE(dbfreadAfter.has_value()) << "read_memos.py failed on the cleansed table";
    ASSERT_TRUE(perlAfter.has_value()) << "read_memos.pl failed on the cleansed table";
    EXPECT_EQ(*dbfreadAfter, *dbfreadBefore);

    // Perl's XBase looks for the two end bytes within one block. A memo of
    // 511 bytes plus 512 times any count has them in two blocks; XBase reads
    // on into whatever follows, garbage that the cleansing changes, so that
    // memo is left to dbfread. Every other one must read as written, before
    // and after.
    const auto writtenByName = byName(*written);
    const auto perlBeforeByName = byName(*perlBefore);
    const auto perlAfterByName = byName(*perlAfter);
    ASSERT_EQ(perlBeforeByName.size(), writtenByName.size());
    ASSERT_EQ(perlAfterByName.size(), writtenByName.size());
    std::size_t compared = 0;
    for (const auto& [name, fields] : writtenByName) {
        ASSERT_TRUE(perlBeforeByName.count(name) && perlAfterByName.count(name)) << name;
        if (memoLength(fields) % BLOCK == BLOCK - 1) continue;
        EXPECT_EQ(perlBeforeByName.at(name), fields) << name << " before cleansing";
        EXPECT_EQ(perlAfterByName.at(name), fields) << name << " after cleansing";
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace memokit::test
