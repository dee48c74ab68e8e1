// The set-up both programs share: cyan on blue, the key line hidden, the F1
// trap armed, the title at row 3 and the F1 note at row 8.
#pragma once

#include <functional>
#include <string_view>

#include "program/memo_program.h"

namespace memokit {

// Location numbers of the set-up's steps, apart from those of the programs'
// own steps.
enum TitleLocation : int {
    LOC_SET_COLORS = 100,
    LOC_HIDE_KEY_LINE = 110,
    LOC_ARM_TRAP = 120,
    LOC_CLEAR_SCREEN = 130,
    LOC_TITLE_AT = 140,
    LOC_TITLE = 150,
    LOC_F1_NOTE_AT = 160,
    LOC_F1_NOTE = 170,
};

// The questions and the title stand at this column.
inline constexpr int DIALOGUE_COLUMN = 5;

// `abortAction` is what F1 does from the trap's arming on.
void showTitleScreen(MemoProgram& program, std::string_view title, std::function<void()> abortAction);

}  // namespace memokit
