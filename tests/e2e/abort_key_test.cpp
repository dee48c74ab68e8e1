// F1 and its modified forms end either program through the closing sequence.
#include <chrono>
#include <vector>

#include "e2e/program_fixture.h"
#include "support/f1_forms.h"

namespace memokit::test {
namespace {

class AbortKeyTest : public ProgramTest {};

using Clock = std::chrono::steady_clock;

TEST_F(AbortKeyTest, EveryFormOfF1DuringTheFirstQuestionClosesAfterEnter) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* program;
    };
    // Every form, the two programs taking turns.
    std::vector<Case> cases;
    for (const F1Form& form : F1_FORMS)
        cases.push_back({form.sentBy, form.bytes, cases.size() % 2 == 0 ? MEMOSCAN : MEMOSHIFT});
    // The closing sequence takes two seconds: run all cases side by side.
    std::vector<std::unique_ptr<PtySession>> sessions;
    for (const Case& c : cases) {
        sessions.push_back(start(c.program));
        PtySession& s = *sessions.back();
        expectText(s, 10, "Enter filename with extension (filename.dbt)? ");
        s.type("memo");
        s.type(c.bytes);
        s.type(".dbt");
        // Nothing happens while the line is typed; the key reaches no answer line.
        expectText(s, 10, "(filename.dbt)? memo.dbt");
    }
    std::vector<Clock::time_point> closingSeen;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        answer(*sessions[i], "");
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        PtySession& s = *sessions[i];
        SCOPED_TRACE(cases[i].name);
        expectText(s, 1, "CLOSING OPEN FILES.....");
        EXPECT_EQ(s.rowText(1), padded("CLOSING OPEN FILES....."));
        closingSeen.push_back(Clock::now());
        expectRowColours(s, 1, 3, 1);
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        PtySession& s = *sessions[i];
        SCOPED_TRACE(cases[i].name);
        expectExit(s, 0);
        const auto elapsed = Clock::now() - closingSeen[i];
        EXPECT_GT(elapsed, std::chrono::milliseconds(1500)) << "the two-second pause";
        expectBlankWhiteOnBlack(s);
        EXPECT_EQ(s.cursor(), std::make_pair(1, 1));
    }
    // The trap fired before the name was opened: nothing was created.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(AbortKeyTest, F1TypedBeforeTheTrapIsArmedIsAnOrdinaryKey) {
    // The key waits in the terminal before the program starts.
    PtySession::Options opts;
    opts.cwd = dir_.string();
    PtySession s({"/bin/sh", "-c", std::string("sleep 1; exec ") + MEMOSCAN}, opts);
    s.type(F1);
    expectText(s, 10, "Enter filename with extension (filename.dbt)? ");
    answer(s, "abc");
    expectText(s, 12, "This file contains 0 blocks ( 0 to-1 )");
    EXPECT_EQ(s.rowText(10), padded("    Enter filename with extension (filename.dbt)? abc"));
    EXPECT_EQ(s.rowText(1), padded(""));
    EXPECT_TRUE(std::filesystem::exists(path("ABC")));
    // The trap is armed now: F1 closes after the next answer.
    s.type(F1);
    answer(s, "1");
    expectText(s, 1, "CLOSING OPEN FILES.....");
    expectExit(s, 0);
}

TEST_F(AbortKeyTest, RepeatedF1DuringTheClosingSequenceChangesNothing) {
    auto s = start(MEMOSCAN);
    expectText(*s, 10, "Enter filename with extension (filename.dbt)? ");
    s->type(F1);
    answer(*s, "x");
    expectText(*s, 1, "CLOSING OPEN FILES.....");
    const auto seen = Clock::now();
    for (int i = 0; i < 5; ++i) {
        s->type(F1);
        s->pump(100);
    }
    expectExit(*s, 0);
    EXPECT_LT(Clock::now() - seen, std::chrono::milliseconds(3500)) << "one pause only";
    expectBlankWhiteOnBlack(*s);
}

}  // namespace
}  // namespace memokit::test
