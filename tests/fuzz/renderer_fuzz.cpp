// The renderer: a screen model driven by fuzzed operations (text with every
// byte, colours, attributes, clears, cursor moves, the key line, scrolls,
// erases), a frame now and then. Every frame is well formed: it opens and
// closes the synchronized update, each escape sequence is a complete CSI,
// a line feed comes only inside the scroll replay, no other control byte
// gets through from a cell, and the text is valid in the terminal's
// charset. Fed into libvterm, the frames give the model's cells, colours,
// cursor and cursor visibility; after invalidate() even when another
// program drew on the terminal in between.
//
// libvterm has no Latin-1 mode (it strips the high bit), so a Latin-1 frame
// reaches it transcoded to UTF-8, byte for byte, as a Latin-1 terminal
// would read it.
#include <fuzzer/FuzzedDataProvider.h>
#include <vterm.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/failure.h"
#include "terminal/console_screen.h"
#include "terminal/cp437.h"
#include "terminal/renderer.h"
#include "tests/support/emulated_terminal.h"

namespace {

using memokit::Charset;
using memokit::ConsoleScreen;
using memokit::EmulatedTerminal;

[[noreturn]] void fail(const char* what, const std::string& frame, std::size_t at = 0) {
    std::fprintf(stderr, "renderer property broken: %s (frame byte %zu of %zu)\n", what, at, frame.size());
    std::abort();
}

// Length of the UTF-8 character at s[i], 0 when it is not valid or is a C1 control.
std::size_t utf8Length(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 && b < 0xe0 ? 2 : 0;
    if (n == 0 || b > 0xf4 || i + n > s.size()) return 0;
    char32_t cp = b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3f);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp < 0xa0) return 0;
    return n;
}

void checkWellFormed(const std::string& frame, Charset charset) {
    const std::string open = "\x1b[?2026h";
    const std::string close = "\x1b[?2026l";
    if (frame.compare(0, open.size(), open) != 0) fail("the frame does not open the synchronized update", frame);
    if (frame.size() < close.size() || frame.compare(frame.size() - close.size(), close.size(), close) != 0) {
        fail("the frame does not close the synchronized update", frame);
    }
    bool scrollRegion = false;
    for (std::size_t i = 0; i < frame.size();) {
        const auto b = static_cast<unsigned char>(frame[i]);
        if (b == 0x1b) {
            if (i + 1 >= frame.size() || frame[i + 1] != '[') fail("an escape that is no CSI", frame, i);
            std::size_t k = i + 2;
            while (k < frame.size() && frame[k] >= 0x30 && frame[k] <= 0x3f)
                ++k;
            const std::string params = frame.substr(i + 2, k - (i + 2));
            while (k < frame.size() && frame[k] >= 0x20 && frame[k] <= 0x2f)
                ++k;
            if (k >= frame.size()) fail("an escape sequence cut off", frame, i);
            if (frame[k] < 0x40 || frame[k] > 0x7e) fail("an escape sequence with a bad final byte", frame, k);
            if (frame[k] == 'r') scrollRegion = !params.empty();
            i = k + 1;
        } else if (b == '\n') {
            if (!scrollRegion) fail("a line feed outside the scroll replay", frame, i);
            ++i;
        } else if (b < 0x20 || b == 0x7f) {
            fail("a control byte in the text", frame, i);
        } else if (b < 0x80) {
            ++i;
        } else if (charset == Charset::Utf8) {
            const std::size_t n = utf8Length(frame, i);
            if (n == 0) fail("text that is no UTF-8 or a C1 control", frame, i);
            i += n;
        } else if (charset == Charset::Latin1 && b >= 0xa0) {
            ++i;
        } else {
            fail("a byte the charset does not show", frame, i);
        }
    }
    if (scrollRegion) fail("the frame leaves a scroll region set", frame);
}

std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xc0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3f));
        }
    }
    return out;
}

// The code point the terminal shows for a cell's character.
char32_t shownAs(std::uint8_t ch, Charset charset) {
    if (charset == Charset::Utf8) return memokit::cp437CodePoint(ch);
    return static_cast<unsigned char>(memokit::cp437Glyph(ch, charset)[0]);
}

void checkShown(const ConsoleScreen& model, const EmulatedTerminal& term, int rows, Charset charset,
                const std::string& frame) {
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= ConsoleScreen::COLS; ++c) {
            const memokit::Cell want = model.cell(r, c);
            const VTermScreenCell got = term.cell(r, c);
            if (got.chars[0] != shownAs(want.ch, charset) || got.chars[1] != 0)
                fail("a cell shows another character", frame);
            if (got.width != 1) fail("a cell that is not one column wide", frame);
            if (!VTERM_COLOR_IS_INDEXED(&got.fg) || !VTERM_COLOR_IS_INDEXED(&got.bg))
                fail("a colour not from the palette", frame);
            if (memokit::pcColour(got.fg) != (want.attribute & 0x0f) ||
                memokit::pcColour(got.bg) != ((want.attribute >> 4) & 7) ||
                (got.attrs.blink != 0) != ((want.attribute & 0x80) != 0)) {
                fail("a cell in other colours", frame);
            }
            if (got.attrs.bold || got.attrs.underline || got.attrs.reverse || got.attrs.italic) {
                fail("a cell with an attribute the model does not have", frame);
            }
        }
    }
    const VTermPos p = term.cursor();
    if (p.row + 1 != std::min(model.cursorRow(), rows) || p.col + 1 != model.cursorCol())
        fail("the cursor elsewhere", frame);
    if (term.cursorVisible != model.textCursorVisible()) fail("the cursor's visibility differs", frame);
    if (term.bells != 0) fail("a frame rang the bell", frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const Charset charset = in.PickValueInArray({Charset::Utf8, Charset::Latin1, Charset::Ascii});
    const int rows = in.ConsumeBool() ? 24 : 25;
    ConsoleScreen model;
    memokit::Renderer renderer(rows, charset);
    EmulatedTerminal term(rows);

    const auto drawFrame = [&] {
        const std::string frame = renderer.frame(model, model.takeScrolledRows());
        checkWellFormed(frame, charset);
        term.feed(charset == Charset::Latin1 ? latin1ToUtf8(frame) : frame);
        checkShown(model, term, rows, charset, frame);
    };

    for (int ops = 0; ops < 2000 && in.remaining_bytes() > 0; ++ops) {
        switch (in.ConsumeIntegralInRange(0, 13)) {
            case 0: model.setColors(in.ConsumeIntegralInRange(0, 31), in.ConsumeIntegralInRange(0, 15)); break;
            case 1: model.setAttribute(in.ConsumeIntegral<std::uint8_t>()); break;
            case 2: model.clearScreen(); break;
            case 3:
                try {
                    model.moveCursor(in.ConsumeIntegralInRange(1, ConsoleScreen::ROWS),
                                     in.ConsumeIntegralInRange(1, ConsoleScreen::COLS));
                } catch (const memokit::FailureStop& stop) {
                    // Row 25 while the key line holds it.
                    if (stop.code != memokit::FAIL_ILLEGAL_ARGUMENT || !model.keyLineShown()) {
                        fail("moveCursor refused a place on the screen", "");
                    }
                }
                break;
            case 4: model.hideKeyLine(); break;
            case 5: model.showKeyLine(); break;
            case 6: model.writeText(in.ConsumeRandomLengthString(200)); break;
            case 7: {
                const float value = in.ConsumeFloatingPoint<float>();
                if (std::isfinite(value)) model.writeNumber(value);
                break;
            }
            case 8: model.writeEndOfLine(); break;
            case 9: model.putCharacter(in.ConsumeIntegral<std::uint8_t>()); break;
            case 10: model.eraseBack(); break;
            case 11: model.setTextCursorVisible(in.ConsumeBool()); break;
            case 12: drawFrame(); break;
            default:
                // Another program drew on the terminal; the renderer is told.
                term.feed("\x1b[0;1;4;31;42m\x1b[H\x1b[2Jsomething else\x1b[7;9H\x1b[0m");
                renderer.invalidate();
                break;
        }
    }
    drawFrame();
    return 0;
}
