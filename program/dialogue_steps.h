// An engine's steps in the dialogue: each one is the program's step (its
// location, and a pending F1 press fires there); the F1 trap is suspended
// while the engine holds an abort, and at the step a failure stops at.
#pragma once

#include "core/steps.h"
#include "program/memo_program.h"

namespace memokit {

class DialogueSteps final : public RunSteps {
public:
    // A long copy shows nothing while it runs: its steps draw a frame when
    // one is due. A scan draws its frames itself, between whole blocks.
    enum class Frames { AtSteps, ByTheEngine };

    DialogueSteps(MemoProgram& p, Frames frames) : p_(p), frames_(frames) {}
    void step(int location) override {
        p_.step(location);
        if (frames_ == Frames::AtSteps) p_.console.flushIfDue();
    }
    void failingAt(int location) override {
        p_.console.trap().suspend();
        p_.step(location);
    }
    void holdAbort() override { p_.console.trap().suspend(); }
    void releaseAbort() override { p_.console.trap().switchOn(); }

private:
    MemoProgram& p_;
    Frames frames_;
};

}  // namespace memokit
