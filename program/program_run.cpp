#include "program/program_run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/failure.h"

namespace memokit {

void reportFailure(Console& console, int code) {
    const int pending = console.arithmetic().take();
    if (pending != 0) code = pending;
    ConsoleScreen& screen = console.screen();
    screen.setAttribute(7);  // light grey on black, whatever the program used
    screen.writeEndOfLine();
    screen.writeText("Error");
    screen.writeNumber(static_cast<float>(code));
    screen.writeText(" at pgm-ctr:");
    screen.writeNumber(static_cast<float>(console.location()));
    console.endProgram(code);
}

int runProgram(Console& console, const std::function<void()>& steps) {
    try {
        try {
            steps();
        } catch (const FailureStop& failure) {
            reportFailure(console, failure.code);
        }
        console.endProgram(0);
    } catch (const ProgramEnd& end) {
        return end.status;
    }
}

void closingSequence(Console& console) {
    // Every statement is a step: in memoshift's normal finish the trap is
    // still on, and an F1 at any of them starts the finish once more.
    console.step(LOC_CLOSING_CLEAR);
    console.clearScreen();
    console.step(LOC_CLOSING_MESSAGE);
    console.writeText("CLOSING OPEN FILES.....");
    console.writeEndOfLine();
    console.step(LOC_CLOSING_CLOSE);
    console.closeAllChannels();
    console.step(LOC_CLOSING_PAUSE);
    console.pause(2);
    console.step(LOC_CLOSING_COLORS);
    console.setColors(7, 0);
    console.step(LOC_CLOSING_KEY_LINE);
    console.showKeyLine();
    console.step(LOC_CLOSING_CLEAR_AGAIN);
    console.clearScreen();
    console.step(LOC_CLOSING_END);
    console.endProgram(0);
}

std::optional<std::string> startupRefusal(const std::string& programName) {
    if (!isatty(STDIN_FILENO)) return programName + ": standard input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return programName + ": standard output is not a terminal";
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col < 80 || ws.ws_row < 24) {
        return programName + ": the terminal must be at least 80 columns by 24 rows (it is " +
               std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) + ")";
    }
    return std::nullopt;
}

}  // namespace memokit
