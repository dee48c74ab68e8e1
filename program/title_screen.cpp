#include "program/title_screen.h"

namespace memokit {

void showTitleScreen(Console& con, std::string_view title, std::function<void()> abortAction) {
    con.step(LOC_SET_COLORS);
    con.setColors(3, 1);
    con.step(LOC_HIDE_KEY_LINE);
    con.hideKeyLine();
    con.step(LOC_ARM_TRAP);
    con.trap().setAction(std::move(abortAction));
    con.trap().switchOn();
    con.step(LOC_CLEAR_SCREEN);
    con.clearScreen();
    con.step(LOC_TITLE_AT);
    con.moveCursor(3, DIALOGUE_COLUMN);
    con.step(LOC_TITLE);
    con.writeText(title);
    con.writeEndOfLine();
    con.step(LOC_F1_NOTE_AT);
    con.moveCursor(8, DIALOGUE_COLUMN);
    con.step(LOC_F1_NOTE);
    con.writeText("F1 to close files and abort at any time.");
    con.writeEndOfLine();
}

}  // namespace memokit
