// What the three programs' command lines share, run from their one host:
// the form of a usage error, and --help and --version on a standard output
// that cannot take them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "support/command_run.h"

namespace memokit::test {
namespace {

// Runs every program in one table through the same checks, comparing exit status and the whole of
// standard error, so a stray extra line fails too. The path is what gets run; the name is what its
// messages must begin with.
struct Program {
    const char* name;
    const char* path;
};

const Program PROGRAMS[] = {{"memoscan", MEMOSCAN}, {"memoshift", MEMOSHIFT}, {"memocheck", MEMOCHECK}};

TEST(CommandHostTest, EveryProgramSaysAUsageErrorTheSameWay) {
    for (const Program& program : PROGRAMS) {
        SCOPED_TRACE(program.name);
        const std::string see = std::string(" (see ") + program.name + " --help)\n";
        const struct {
            std::vector<std::string> args;
            std::string says;
        } cases[] = {
            {{"X.DBT", "--bogus"}, "unknown option '--bogus'"},
            {{"X.DBT", "-Z"}, "unknown option '-Z'"},
            {{"X.DBT", "--help=1"}, "option '--help' takes no value"},
        };
        for (const auto& c : cases) {
            std::vector<std::string> argv{program.path};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const CommandResult r = runCommand(argv);
            EXPECT_EQ(r.status, 2);
            // For memoscan and -Z this is "memoscan: unknown option '-Z' (see memoscan --help)"
            // and a newline.
            EXPECT_EQ(r.err, std::string(program.name) + ": " + c.says + see);
            // Even --help=1 must not print the help text.
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(CommandHostTest, HelpAndVersionOnAFullDiskStopWithCode61) {
    for (const Program& program : PROGRAMS) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(program.name) + " " + option);
            CommandSetup setup;
            // On Linux /dev/full opens normally and fails writes with ENOSPC, so the error shows
            // up only when output is written or flushed.
            setup.stdoutFile = "/dev/full";
            const CommandResult r = runCommand({program.path, option}, setup);
            EXPECT_EQ(r.status, 61);
            EXPECT_EQ(r.err,
                      std::string(program.name) + ": standard output: disk full or file size limit (error 61)\n");
        }
    }
}

}  // namespace
}  // namespace memokit::test
