#include "files/name_resolution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_test_support.h"
#include "support/case_names.h"

namespace memokit {
namespace {

using test::TempDir;

// A directory tree with entries that differ only in letter case.
class NameResolutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir((dir / "data").c_str(), 0755);
        ::mkdir((dir / "Sub").c_str(), 0755);
        test::writeFile(dir / "data/X.DBT", "x");
        test::writeFile(dir / "MEMO.DBT", "upper");
        test::writeFile(dir / "both.dbt", "lower");
        test::writeFile(dir / "BOTH.DBT", "upper");
        test::writeFile(dir / "Mixed.Dbt", "mixed");
        test::writeFile(dir / "mixed.DBT", "mixed2");
        test::writeFile(dir / "MIXED.DBT", "upper");
        test::writeFile(dir / "lower.dbt", "lower");
        test::writeFile(dir / "file.txt", "");
        test::writeFile(dir / "SUB", "a file named like the directory");
        test::writeFile(dir / "caf\xc3\xa9.dbt", "accent");
    }
    TempDir dir;
};

struct ResolveCase {
    const char* typed;     // below the temporary directory
    const char* expected;  // below the temporary directory
    bool exists;
};

class NameResolutionCaseTest : public NameResolutionTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(NameResolutionCaseTest, FindsTheEntryOrTheUpperCaseNameToCreate) {
    const ResolveCase& c = GetParam();
    const ResolvedName resolved = resolveFileName(dir / c.typed);
    EXPECT_EQ(resolved.path, dir / c.expected);
    EXPECT_EQ(resolved.exists, c.exists);
}

INSTANTIATE_TEST_SUITE_P(Names, NameResolutionCaseTest,
                         ::testing::Values(
                             // memo.dbt finds MEMO.DBT; /Data/x.dbt finds /data/X.DBT.
                             ResolveCase{"memo.dbt", "MEMO.DBT", true}, ResolveCase{"Data/x.dbt", "data/X.DBT", true},
                             // An exact match wins over every other spelling.
                             ResolveCase{"both.dbt", "both.dbt", true}, ResolveCase{"BOTH.DBT", "BOTH.DBT", true},
                             // Upper-casing never loses a file that exists under its typed name.
                             ResolveCase{"lower.dbt", "lower.dbt", true},
                             // Among case-only matches the upper-case spelling wins.
                             ResolveCase{"mIxEd.dbt", "MIXED.DBT", true}, ResolveCase{"Both.dbt", "BOTH.DBT", true},
                             // A directory of the path matches a directory only (SUB is a file).
                             ResolveCase{"sub/new.dbt", "Sub/NEW.DBT", false},
                             // A missing file gets the upper-case name in the directory as found.
                             ResolveCase{"new.dbt", "NEW.DBT", false}, ResolveCase{"DATA/y.dbt", "data/Y.DBT", false},
                             // A missing directory keeps its spelling: nothing is created there.
                             ResolveCase{"nodir/memo.dbt", "nodir/MEMO.DBT", false},
                             // Only a to z change case: the accented name is no match for CAFé.
                             ResolveCase{"caf\xc3\xa9.dbt", "caf\xc3\xa9.dbt", true},
                             ResolveCase{"CAF\xc3\x89.DBT", "CAF\xc3\x89.DBT", false},
                             // A file where a directory is expected is taken as it stands.
                             ResolveCase{"file.txt/memo.dbt", "file.txt/MEMO.DBT", false},
                             // . and .. are exact entries of every directory.
                             ResolveCase{"./data/../memo.dbt", "./data/../MEMO.DBT", true}),
                         [](const auto& info) { return test::caseName(info.param.typed); });

TEST_F(NameResolutionTest, ResolvesRelativeNamesInTheCurrentDirectory) {
    test::ScopedCurrentDir here(dir.path());
    EXPECT_EQ(resolveFileName("memo.dbt").path, "MEMO.DBT");
    EXPECT_EQ(resolveFileName("newmemo.dbt").path, "NEWMEMO.DBT");
    EXPECT_EQ(resolveFileName("data/x.dbt").path, "data/X.DBT");
}

TEST_F(NameResolutionTest, StopsTheNameAtItsFirstNulByte) {
    const std::string typed = (dir / "memo.dbt") + std::string("\0tail", 5);
    EXPECT_EQ(resolveFileName(typed).path, dir / "MEMO.DBT");
}

TEST_F(NameResolutionTest, KeepsANameWithATrailingSlashAsTyped) {
    const ResolvedName resolved = resolveFileName(dir / "data/");
    EXPECT_EQ(resolved.path, dir / "data/");
    EXPECT_TRUE(resolved.exists);
}

}  // namespace
}  // namespace memokit
