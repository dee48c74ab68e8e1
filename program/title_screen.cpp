/*
 * Draws the opening screen through the program's console, giving each action its own location
 * number before it runs.
 */
#include "program/title_screen.h"

namespace memokit {

void showTitleScreen(MemoProgram& p, std::string_view title, std::function<void()> abortAction) {
    Console& con = p.console;
    p.step(LOC_SET_COLORS);
    // The colours come before the clear, which fills the rows with them.
    con.setColors(3, 1);
    p.step(LOC_HIDE_KEY_LINE);
    con.hideKeyLine();
    p.step(LOC_ARM_TRAP);
    // The action goes in before the trap takes presses.
    con.trap().setAction(std::move(abortAction));
    con.trap().switchOn();
    p.step(LOC_CLEAR_SCREEN);
    con.clearScreen();
    p.step(LOC_TITLE_AT);
    con.moveCursor(3, DIALOGUE_COLUMN);
    p.step(LOC_TITLE);
    con.writeText(title);
    con.writeEndOfLine();
    p.step(LOC_F1_NOTE_AT);
    con.moveCursor(8, DIALOGUE_COLUMN);
    p.step(LOC_F1_NOTE);
    con.writeText("F1 to close files and abort at any time.");
    con.writeEndOfLine();
}

}  // namespace memokit
