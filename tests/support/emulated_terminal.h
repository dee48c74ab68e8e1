// A real terminal emulator (libvterm) fed with the renderer's frames, read
// back cell by cell: what a user's terminal would show.
#pragma once

#include <vterm.h>

#include <memory>
#include <string>

#include "terminal/colour_order.h"
#include "terminal/console_screen.h"

namespace memokit {

// The PC colour of an indexed colour the terminal shows.
inline int pcColour(const VTermColor& c) { return swapColourOrder(c.indexed.idx); }

// A terminal of the renderer's rows, reading UTF-8; it counts the bells and
// follows the cursor's visibility.
class EmulatedTerminal {
public:
    explicit EmulatedTerminal(int rows = ConsoleScreen::ROWS) : vt_(vterm_new(rows, ConsoleScreen::COLS), vterm_free) {
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        callbacks_.settermprop = &EmulatedTerminal::onTermProp;
        callbacks_.bell = &EmulatedTerminal::onBell;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    void feed(const std::string& bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
        return c;
    }
    VTermPos cursor() const {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &p);
        return p;
    }
    bool cursorVisible = true;
    int bells = 0;

private:
    static int onTermProp(VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<EmulatedTerminal*>(user)->cursorVisible = val->boolean != 0;
        return 1;
    }
    static int onBell(void* user) {
        ++static_cast<EmulatedTerminal*>(user)->bells;
        return 1;
    }

    std::unique_ptr<VTerm, decltype(&vterm_free)> vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
};

}  // namespace memokit
