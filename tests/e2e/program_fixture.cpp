/*
 * Gives each end-to-end test a fresh temporary directory and the helpers to drive a program in it.
 * Sessions start there and the file helpers resolve names against it, so a test can write a file,
 * run a program over it and read back the result. The screen checks count rows and columns from 1.
 */
#include "e2e/program_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace memokit::test {

void ProgramTest::SetUp() {
    std::string templ = (std::filesystem::temp_directory_path() / "memokit-e2e-XXXXXX").string();
    // mkdtemp fills in the X's in place, so templ holds the real name only afterwards. On failure
    // the ASSERT leaves SetUp with dir_ still empty.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
}

void ProgramTest::TearDown() {
    // With an error code, remove_all reports a failed cleanup here instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::unique_ptr<PtySession> ProgramTest::start(const char* program, std::vector<std::string> env, int rows, int cols) {
    PtySession::Options opts;
    opts.rows = rows;
    opts.cols = cols;
    opts.cwd = dir_.string();
    opts.env = std::move(env);
    opts.captureStderr = true;  // the line after a failure report, kept off the screen
    return std::make_unique<PtySession>(std::vector<std::string>{program}, opts);
}

std::unique_ptr<PtySession> ProgramTest::startCommand(std::vector<std::string> argv, PtySession::Options opts) {
    // Replaces whatever cwd the caller put in opts; the other options, apart from captureStderr,
    // pass through.
    opts.cwd = dir_.string();
    opts.captureStderr = true;
    return std::make_unique<PtySession>(std::move(argv), opts);
}

void ProgramTest::answer(PtySession& s, const std::string& text) { s.type(text + "\r"); }

void ProgramTest::expectText(PtySession& s, int row, const std::string& text, int timeoutMs) {
    EXPECT_TRUE(s.waitForText(row, text, timeoutMs)) << "row " << row << " never showed \"" << text << "\"\n"
                                                     << s.screenText();
}

void ProgramTest::expectExit(PtySession& s, int status, int timeoutMs) {
    const auto got = s.waitExit(timeoutMs);
    // A failed ASSERT returns from this helper only, which keeps the dereference below valid; the
    // calling test runs on.
    ASSERT_TRUE(got.has_value()) << "still running\n" << s.screenText();
    EXPECT_EQ(*got, status) << s.screenText();
    // A normal end and F1 leave nothing on standard error.
    if (status == 0) {
        EXPECT_EQ(s.capturedStderr(), "");
    }
}

void ProgramTest::writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ProgramTest::readFile(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string padded(const std::string& text) {
    std::string s = text;
    // "abc" gains 77 blanks; text of 80 bytes or more stays uncut.
    if (s.size() < 80) s.append(80 - s.size(), ' ');
    return s;
}

void expectBlankWhiteOnBlack(const PtySession& s) {
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(s.rowText(row), padded("")) << "row " << row << "\n" << s.screenText();
        expectRowColours(s, row, 7, 0);
    }
}

void expectRowColours(const PtySession& s, int row, int fg, int bg) {
    for (int col = 1; col <= 80; ++col) {
        const CellInfo c = s.cell(row, col);
        if (c.fg != fg || c.bg != bg) {
            ADD_FAILURE() << "row " << row << " col " << col << ": colours " << c.fg << " on " << c.bg << ", expected "
                          << fg << " on " << bg;
            // One failure per row is enough: a wholly wrong row would otherwise report 80.
            return;
        }
    }
}

}  // namespace memokit::test
