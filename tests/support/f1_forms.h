// The byte sequences that terminals send for F1, with and without Shift,
// Ctrl and Alt: the one list that the key decoder's test, its fuzz target and
// the F1 trap's end-to-end test all hold the programs to.
#pragma once

namespace memokit::test {

struct F1Form {
    const char* sentBy;
    const char* bytes;
};

inline constexpr F1Form F1_FORMS[] = {
    {"F1 in xterm, VTE, kitty, tmux", "\x1bOP"},
    {"Shift-F1", "\x1b[1;2P"},
    {"Ctrl-F1", "\x1b[1;5P"},
    {"Alt-F1", "\x1b[1;3P"},
    {"Shift-Ctrl-Alt-F1", "\x1b[1;8P"},
    {"Shift-F1 with modifyFunctionKeys 0, Konsole", "\x1bO2P"},
    {"Ctrl-F1 in old gnome-terminal", "\x1bO1;5P"},
    {"Shift-F1 with modifyFunctionKeys 3", "\x1b[>1;2P"},
    {"F1 in rxvt, PuTTY, X11R6 xterm", "\x1b[11~"},
    {"Ctrl-F1 in rxvt", "\x1b[11^"},
    {"Ctrl-Shift-F1 in rxvt", "\x1b[11@"},
    {"Shift-F1 in rxvt", "\x1b[11$"},
    {"Alt-F1 in rxvt", "\x1b\x1b[11~"},
    {"Alt-F1 as an ESC prefix (tmux)", "\x1b\x1bOP"},
    {"F1 on the Linux console", "\x1b[[A"},
    {"F1 as CSI P", "\x1b[P"},
};

}  // namespace memokit::test
