/*
 * Reads one typed line, echoing keys into the screen model until Enter, and turns its first item
 * into a text or a number. Nothing here draws on the terminal: the echo appears when the key
 * source does so, as Console::readKey does by flushing before it waits.
 */
#include "terminal/answer_line.h"

#include "core/answer_items.h"

namespace memokit {

std::string readAnswerLine(ConsoleScreen& screen, KeySource& keys) {
    screen.putCharacter('?');
    screen.putCharacter(' ');
    screen.setTextCursorVisible(true);
    std::string line;
    for (;;) {
        const Key key = keys.readKey();
        if (key.kind == KeyKind::Enter) break;
        switch (key.kind) {
            case KeyKind::Character:
                // At the limit a further character is neither stored nor echoed, so line and
                // screen stay in step.
                if (line.size() < ANSWER_LINE_LIMIT) {
                    line.push_back(key.ch);
                    screen.putCharacter(static_cast<std::uint8_t>(key.ch));
                }
                break;
            case KeyKind::Backspace:
            case KeyKind::Left:
                // An empty line erases nothing, which keeps the "? " in place.
                if (!line.empty()) {
                    line.pop_back();
                    screen.eraseBack();
                }
                break;
            case KeyKind::Escape:
                while (!line.empty()) {
                    line.pop_back();
                    screen.eraseBack();
                }
                break;
            default: break;  // every other key, F1 included, leaves the line alone
        }
    }
    screen.setTextCursorVisible(false);
    screen.writeEndOfLine();
    return line;
}

std::string askText(ConsoleScreen& screen, KeySource& keys) { return parseTextItem(readAnswerLine(screen, keys)); }

float askNumber(ConsoleScreen& screen, KeySource& keys) {
    return storeSingle(parseNumberItem(readAnswerLine(screen, keys)));
}

std::int16_t askInteger(ConsoleScreen& screen, KeySource& keys) {
    return roundToInteger(parseNumberItem(readAnswerLine(screen, keys)));
}

}  // namespace memokit
