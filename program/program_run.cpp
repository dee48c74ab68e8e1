#include "program/program_run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string_view>

#include "core/failure.h"
#include "core/failure_text.h"
#include "core/shell_quoting.h"

namespace memokit {

void reportFailure(MemoProgram& p, int code, std::string file) {
    p.failure = {code, p.location(), std::move(file)};
    Console& con = p.console;
    con.setAttribute(7);  // light grey on black, whatever the program used
    con.writeEndOfLine();
    con.writeText("Error");
    con.writeNumber(static_cast<float>(code));
    con.writeText(" at pgm-ctr:");
    con.writeNumber(static_cast<float>(p.location()));
    p.endProgram(code);
}

int runProgram(MemoProgram& p, const std::function<void()>& steps) {
    try {
        try {
            steps();
        } catch (const FailureStop& failure) {
            reportFailure(p, failure.code, failure.file);
        } catch (const std::bad_alloc&) {
            // Out of memory anywhere in a step: one failure like any other.
            reportFailure(p, FAIL_OUT_OF_MEMORY);
        }
        p.endProgram(0);
    } catch (const ProgramEnd& end) {
        return end.status;
    }
}

void closingSequence(MemoProgram& p) {
    // Every statement is a step: in memoshift's normal finish the trap is
    // still on, and an F1 at any of them starts the finish once more.
    Console& con = p.console;
    p.step(LOC_CLOSING_CLEAR);
    con.clearScreen();
    p.step(LOC_CLOSING_MESSAGE);
    con.writeText("CLOSING OPEN FILES.....");
    con.writeEndOfLine();
    p.step(LOC_CLOSING_CLOSE);
    p.closeFiles();
    p.step(LOC_CLOSING_PAUSE);
    con.pause(2);
    p.step(LOC_CLOSING_COLORS);
    con.setColors(7, 0);
    p.step(LOC_CLOSING_KEY_LINE);
    con.showKeyLine();
    p.step(LOC_CLOSING_CLEAR_AGAIN);
    con.clearScreen();
    p.step(LOC_CLOSING_END);
    p.endProgram(0);
}

std::string failureLineFor(const std::string& programName, const MemoProgram& p) {
    std::string file = p.failure.file.empty() ? "" : shellEscaped(p.failure.file);
    // A printer that could not be had: what lp said, or why the printer's
    // path could not be opened, its control bytes escaped.
    const std::string said = escapedText(p.printer.failureMessage());
    if (file.empty() && p.failure.code == FAIL_PRINTER_TIMEOUT && !said.empty()) file = said;
    return failureLine(programName, p.failure.code, p.failure.location, file);
}

std::optional<std::string> startupRefusal(const std::string& programName) {
    if (!isatty(STDIN_FILENO)) return programName + ": standard input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return programName + ": standard output is not a terminal";
    // A terminal that says it can place no cursor and show no colour would
    // show the screen as a jumble of escape sequences.
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        return programName + ": TERM is not set: the screen needs a terminal that places the cursor and shows colours";
    }
    if (std::string_view(term) == "dumb") {
        return programName +
               ": the terminal is dumb (TERM=dumb): the screen needs one that places the cursor and "
               "shows colours";
    }
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col < 80 || ws.ws_row < 24) {
        return programName + ": the terminal must be at least 80 columns by 24 rows (it is " +
               std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) + ")";
    }
    return std::nullopt;
}

}  // namespace memokit
