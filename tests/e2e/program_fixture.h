// Running memoscan, memoshift and memocheck in an 80x25 pseudo-terminal in a fresh
// temporary directory, and reading their screens and files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace memokit::test {

inline const char* const MEMOSCAN = MEMOSCAN_PATH;
inline const char* const MEMOSHIFT = MEMOSHIFT_PATH;
inline const char* const MEMOCHECK = MEMOCHECK_PATH;

// F1 in the forms of xterm, and with Shift, Ctrl and Alt.
inline const char* const F1 = "\x1bOP";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Standard error is captured (capturedStderr()).
    std::unique_ptr<PtySession> start(const char* program, std::vector<std::string> env = {}, int rows = 25,
                                      int cols = 80);
    // Any command line (a program under prlimit or setpriv), with the test's
    // directory as the working directory and standard error captured.
    std::unique_ptr<PtySession> startCommand(std::vector<std::string> argv, PtySession::Options opts = {});
    // Types the answer and Enter.
    static void answer(PtySession& s, const std::string& text);
    // Waits for the text in the row; fails the test with the screen if it never comes.
    static void expectText(PtySession& s, int row, const std::string& text, int timeoutMs = 5000);
    static void expectExit(PtySession& s, int status, int timeoutMs = 10000);

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    void writeFile(const std::string& name, const std::string& bytes) const;
    std::string readFile(const std::string& name) const;

    std::filesystem::path dir_;
};

// A row as the screen shows it: the text at column 1, blanks to column 80.
std::string padded(const std::string& text);
// The blank screen that the closing sequence leaves.
void expectBlankWhiteOnBlack(const PtySession& s);
// Every cell of the row in the given PC colours.
void expectRowColours(const PtySession& s, int row, int fg, int bg);

}  // namespace memokit::test
