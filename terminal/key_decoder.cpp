#include "terminal/key_decoder.h"

#include <string_view>

namespace memokit {

namespace {
constexpr std::uint8_t ESC = 0x1b;

bool isParam(std::uint8_t b) { return b >= 0x30 && b <= 0x3f; }
bool isIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2f; }
bool isFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7e; }
bool isDigits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// F1 in its CSI forms: CSI P, CSI 1P, CSI 1;mP (also with the '>' of
// modifyFunctionKeys 3), and rxvt's CSI 11~, CSI 11^, CSI 11@, CSI 11$.
bool isCsiF1(std::string_view params, std::uint8_t final) {
    if (final == 'P') {
        if (!params.empty() && params.front() == '>') params.remove_prefix(1);
        if (params.empty() || params == "1") return true;
        return params.substr(0, 2) == "1;" && isDigits(params.substr(2));
    }
    if (final == '~' || final == '^' || final == '@' || final == '$') {
        std::string_view first = params.substr(0, params.find(';'));
        return first == "11" && (first.size() == params.size() || isDigits(params.substr(3)));
    }
    return false;
}
// Left arrow, also with modifiers: CSI D, CSI 1;mD, and rxvt's Shift-Left CSI d.
bool isLeftArrow(std::string_view params, std::uint8_t final) {
    if (final == 'd') return params.empty();
    if (final != 'D') return false;
    return params.empty() || (params.substr(0, 2) == "1;" && params.size() > 2 && isDigits(params.substr(2)));
}
}  // namespace

Key KeyDecoder::singleByte(std::uint8_t b) const {
    if (b >= 0x20 && b <= 0x7e) return Key{KeyKind::Character, static_cast<char>(b)};
    if (b == 0x7f || b == 0x08 || (eraseChar_ >= 0 && b == eraseChar_ && (b < 0x20 || b == 0x7f))) {
        return Key{KeyKind::Backspace};
    }
    // Only Enter (CR, also Ctrl-M) ends a line; Ctrl-J (LF) is one of the
    // other control codes.
    if (b == 0x0d) return Key{KeyKind::Enter};
    return Key{KeyKind::Other};
}

KeyDecoder::Parse KeyDecoder::parseEscape(std::size_t s, Key& key, std::size_t& used) const {
    const std::size_t size = buffer_.size();
    if (size <= s + 1) return Parse::Incomplete;
    const std::uint8_t b1 = buffer_[s + 1];

    if (b1 == '[') {
        std::size_t i = s + 2;
        if (i >= size) return Parse::Incomplete;
        if (buffer_[i] == '[') {  // Linux console F1-F5: CSI [ A to CSI [ E
            if (i + 1 >= size) return Parse::Incomplete;
            used = i + 2;
            key = Key{buffer_[i + 1] == 'A' ? KeyKind::F1 : KeyKind::Other};
            return Parse::Done;
        }
        while (i < size && isParam(buffer_[i]))
            ++i;
        const std::size_t paramsEnd = i;
        const std::string_view params(reinterpret_cast<const char*>(buffer_.data()) + s + 2, paramsEnd - (s + 2));
        bool dollarFinal = false;
        while (i < size && isIntermediate(buffer_[i])) {
            // rxvt ends shifted keys with '$' right after numeric parameters.
            if (buffer_[i] == '$' && i == paramsEnd && !params.empty() && params[0] >= '0' && params[0] <= '9') {
                dollarFinal = true;
                break;
            }
            ++i;
        }
        if (i >= size) return Parse::Incomplete;
        const std::uint8_t final = buffer_[i];
        if (!dollarFinal && !isFinal(final)) {
            used = i;  // malformed: drop what came so far, parse this byte anew
            key = Key{KeyKind::Other};
            return Parse::Done;
        }
        if (final == 'M' && paramsEnd == s + 2 && i == paramsEnd) {  // X10 mouse report
            if (i + 3 >= size) return Parse::Incomplete;
            used = i + 4;
            key = Key{KeyKind::Other};
            return Parse::Done;
        }
        used = i + 1;
        if (i == paramsEnd && isCsiF1(params, final)) {
            key = Key{KeyKind::F1};
        } else if (dollarFinal && isCsiF1(params, '$')) {
            key = Key{KeyKind::F1};
        } else if (i == paramsEnd && isLeftArrow(params, final)) {
            key = Key{KeyKind::Left};
        } else {
            key = Key{KeyKind::Other};
        }
        return Parse::Done;
    }

    if (b1 == 'O') {  // SS3, with the modifier forms SS3 2P and SS3 1;2P
        std::size_t i = s + 2;
        while (i < size && ((buffer_[i] >= '0' && buffer_[i] <= '9') || buffer_[i] == ';'))
            ++i;
        if (i >= size) return Parse::Incomplete;
        const bool plain = i == s + 2;
        const std::uint8_t final = buffer_[i];
        used = i + 1;
        if (final == 'P') {
            key = Key{KeyKind::F1};
        } else if (final == 'D' || (final == 'd' && plain)) {
            key = Key{KeyKind::Left};  // also SS3 5D (modifiers) and rxvt's Ctrl-Left SS3 d
        } else if (final == 'M' && plain) {
            key = Key{KeyKind::Enter};  // keypad Enter in application mode
        } else {
            key = Key{KeyKind::Other};
        }
        return Parse::Done;
    }

    if (b1 == ESC) {  // Alt sent as an ESC prefix: Alt-F1 is F1, all else ignored
        Key inner;
        std::size_t innerUsed = 0;
        if (parseEscape(s + 1, inner, innerUsed) == Parse::Incomplete) return Parse::Incomplete;
        used = innerUsed;
        key = Key{inner.kind == KeyKind::F1 ? KeyKind::F1 : KeyKind::Other};
        return Parse::Done;
    }

    used = s + 2;  // ESC and one byte: an Alt key
    key = Key{KeyKind::Other};
    return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::parseOne(Key& key, std::size_t& used) const {
    const std::uint8_t b0 = buffer_[0];
    if (b0 == ESC) return parseEscape(0, key, used);
    if (b0 >= 0xc2 && b0 <= 0xf4) {
        // A typed UTF-8 character: one ignored key. Only real continuation
        // bytes are taken, so a lone Latin-1 byte cannot eat the next letters.
        const std::size_t need = b0 < 0xe0 ? 1 : b0 < 0xf0 ? 2 : 3;
        for (std::size_t i = 1; i <= need; ++i) {
            if (i >= buffer_.size()) return Parse::Incomplete;
            if ((buffer_[i] & 0xc0) != 0x80) {
                used = i;
                key = Key{KeyKind::Other};
                return Parse::Done;
            }
        }
        used = need + 1;
        key = Key{KeyKind::Other};
        return Parse::Done;
    }
    used = 1;
    key = singleByte(b0);
    return Parse::Done;
}

std::vector<Key> KeyDecoder::feed(const std::uint8_t* bytes, std::size_t count) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    std::vector<Key> keys;
    while (!buffer_.empty()) {
        Key key;
        std::size_t used = 0;
        if (parseOne(key, used) == Parse::Incomplete) break;
        keys.push_back(key);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(used));
    }
    return keys;
}

std::vector<Key> KeyDecoder::expire() {
    std::vector<Key> keys;
    // A lone ESC (or Alt-Esc) is the Esc key; any other unfinished sequence is dropped.
    const bool loneEscape =
        (buffer_.size() == 1 && buffer_[0] == ESC) || (buffer_.size() == 2 && buffer_[0] == ESC && buffer_[1] == ESC);
    if (loneEscape) keys.push_back(Key{KeyKind::Escape});
    buffer_.clear();
    return keys;
}

}  // namespace memokit
