/*
 * Checks two kinds of one-line text as plain strings: the progress line made from bytes done,
 * total, seconds and terminal width, and the failure line of the programs. Nothing is drawn on a
 * terminal.
 */
#include "program/progress_bar.h"

#include <gtest/gtest.h>

#include "core/failure_text.h"

namespace memokit {
namespace {

TEST(ProgressBarTest, LineShowsPercentBarRateAndTimeLeft) {
    // 50 MiB in 2 seconds is 25 MiB/s, so the other 50 MiB need 2 seconds more; half of the bar is
    // filled.
    const std::string line = ProgressBar::formatLine("MEMO.DBT", 50 << 20, 100 << 20, 2.0, 80);
    EXPECT_EQ(line, "MEMO.DBT  50% [###############               ] 25.0 MiB/s 0:02 left");
}

TEST(ProgressBarTest, NarrowTerminalsDropTheLabelThenTheBarNeverTheNumbers) {
    for (int width : {60, 40, 30, 20}) {
        const std::string line =
            ProgressBar::formatLine("/a/very/long/directory/name/MEMO.DBT", 1 << 20, 4 << 20, 1.0, width);
        // Strictly less: the last column stays free.
        EXPECT_LT(static_cast<int>(line.size()), width) << line;
        EXPECT_NE(line.find("25%"), std::string::npos) << line;
    }
    EXPECT_EQ(ProgressBar::formatLine("/a/very/long/directory/name/MEMO.DBT", 1, 2, 1.0, 60).substr(0, 3), "...");
}

TEST(ProgressBarTest, FinishedWorkHasNoTimeLeft) {
    const std::string line = ProgressBar::formatLine("X", 10, 10, 1.0, 80);
    EXPECT_NE(line.find("100%"), std::string::npos);
    EXPECT_EQ(line.find("left"), std::string::npos);
}

TEST(FailureTextTest, LineNamesProgramCodeMeaningStepAndFile) {
    EXPECT_EQ(failureLine("memoscan", 75, 230, "/data/MEMO.DBT"),
              "memoscan: error 75 (access denied) at step 230: /data/MEMO.DBT");
    // Step 0 and an empty file name leave their parts out of the line.
    EXPECT_EQ(failureLine("memoshift", 61, 0, ""), "memoshift: error 61 (disk full or file size limit)");
    EXPECT_EQ(failureMeaning(200), "failure");
}

}  // namespace
}  // namespace memokit
